// Which frame shows at a moment: events from their own time stamp, idle
// loops from the wall clock alone, so every player agrees on the frame.
import type { OneShotEvent, PresenceState } from "./presence";
import {
  eventAnimation,
  stateAnimation,
  type Animation,
  type AnimationName,
  type AtlasDescriptor,
  type FrameEntry,
} from "./sprites";

export interface FrameChoice {
  anim: Animation;
  name: AnimationName;
  index: number;
  /** False while an event animation runs. */
  done: boolean;
}

/** The looping animation of a state; gone (and anything missing) falls back to here_idle. */
function stateAnimationOf(descriptor: AtlasDescriptor, state: PresenceState): { name: AnimationName; anim: Animation } {
  const wanted = state === "gone" ? undefined : stateAnimation[state];
  const name: AnimationName = wanted && descriptor.animations[wanted] ? wanted : "here_idle";
  return { name, anim: descriptor.animations[name]! };
}

export function frameAt(
  descriptor: AtlasDescriptor,
  state: PresenceState,
  event: OneShotEvent | null,
  time: number,
): FrameChoice {
  if (event) {
    const name = eventAnimation[event.kind];
    const anim = name ? descriptor.animations[name] : undefined;
    if (anim) {
      const index = Math.max(0, Math.floor(((time - event.at) * anim.fps) / 1000));
      if (index < anim.frames.length) return { anim, name, index, done: false };
    }
  }
  const { name, anim } = stateAnimationOf(descriptor, state);
  const index = Math.floor((time * anim.fps) / 1000) % anim.frames.length;
  return { anim, name, index, done: true };
}

/** x, y, dx, dy of a frame entry, the offsets 0 when absent. */
export function entryParts(entry: FrameEntry): [number, number, number, number] {
  return [entry[0], entry[1], entry[2] ?? 0, entry[3] ?? 0];
}
