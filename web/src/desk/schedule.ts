// When a player wakes. The plain rule ticks on every frame boundary; a
// banana mostly holds one pose for many frames, so the player instead sleeps
// until the first of those ticks that would draw a different picture. What
// is on screen at every moment stays the same as under the plain rule.
import { entryParts, frameAt } from "./frames";
import type { OneShotEvent, PresenceState } from "./presence";
import type { AtlasDescriptor } from "./sprites";

export interface PlayerInput {
  descriptor: AtlasDescriptor;
  state: PresenceState;
  event: OneShotEvent | null;
  reduceMotion: boolean;
}

/** What one drawing puts on the canvas: the peel, or a cell at an offset. */
export interface Picture {
  peel: boolean;
  x: number;
  y: number;
  dx: number;
  dy: number;
}

export interface Drawing {
  picture: Picture;
  done: boolean;
  /** Milliseconds per frame of the animation drawn (1000 for the peel). */
  period: number;
}

const timerFloorMs = 16;

/**
 * An event stamped after `now` (the wall clock stepped back since) counts as
 * starting now; held at its stamp it would show its first frame until then.
 */
export function eventAsOf(event: OneShotEvent | null, now: number): OneShotEvent | null {
  return event && event.at > now ? { kind: event.kind, at: now } : event;
}

export function drawingAt({ descriptor, state, event, reduceMotion }: PlayerInput, now: number): Drawing {
  const choice = frameAt(descriptor, state, reduceMotion ? null : event, now);
  if (state === "gone" && (reduceMotion || choice.done)) {
    return { picture: { peel: true, x: 0, y: 0, dx: 0, dy: 0 }, done: true, period: 1000 };
  }
  const index = reduceMotion ? choice.anim.still : choice.index;
  const [x, y, dx, dy] = entryParts(choice.anim.frames[index]);
  return { picture: { peel: false, x, y, dx, dy }, done: choice.done, period: 1000 / choice.anim.fps };
}

export const samePicture = (a: Picture, b: Picture) =>
  a.peel === b.peel && (a.peel || (a.x === b.x && a.y === b.y && a.dx === b.dx && a.dy === b.dy));

/**
 * The plain rule's delay after drawing at `now`: the next boundary of the
 * wall-clock grid while idle, one period while an event runs, never under
 * 16 ms; null when it schedules nothing (reduced motion, a settled peel).
 */
export function plainDelay(input: PlayerInput, now: number, drawing: Drawing = drawingAt(input, now)): number | null {
  if (input.reduceMotion) return null;
  if (input.state === "gone" && drawing.done) return null;
  const p = drawing.period;
  const delay = drawing.done ? p - (((now % p) + p) % p) : p;
  return Math.max(timerFloorMs, delay);
}

/**
 * How long to sleep after drawing at `now`: until the first tick of the
 * plain rule that changes the picture, or null when no tick ever will
 * (until a new event arrives).
 */
export function delayToChange(input: PlayerInput, now: number): number | null {
  const shown = drawingAt(input, now);
  // An event runs out within its frames, then a loop repeats: one event plus
  // one whole loop (and a spare tick for the floor) covers every change.
  const eventFrames = Math.max(
    0,
    ...Object.values(input.descriptor.animations).map((a) => (a.loop ? 0 : a.frames.length)),
  );
  const loopFrames = Math.max(
    0,
    ...Object.values(input.descriptor.animations).map((a) => (a.loop ? a.frames.length : 0)),
  );
  let time = now;
  let drawing = shown;
  for (let ticks = eventFrames + loopFrames + 4; ticks > 0; ticks--) {
    const delay = plainDelay(input, time, drawing);
    if (delay === null) return null;
    time += delay;
    drawing = drawingAt(input, time);
    if (!samePicture(drawing.picture, shown.picture)) return time - now;
  }
  return null;
}
