// The player sleeps until the picture changes instead of waking on every
// frame boundary. Over a whole event and a whole loop of every animation,
// for every banana and state, what is on screen must match the plain timer
// at every moment.
import { describe, expect, it } from "vitest";
import type { CastId } from "../../src/desk/cast";
import type { EventKind, OneShotEvent, PresenceState } from "../../src/desk/presence";
import {
  delayToChange,
  drawingAt,
  plainDelay,
  samePicture,
  type Picture,
  type PlayerInput,
} from "../../src/desk/schedule";
import { descriptors } from "../../src/desk/sprites";

interface Draw {
  at: number;
  picture: Picture;
}

// Timers that fire exactly on time: the plain rule ticks on.
function plainRun(input: PlayerInput, start: number, end: number): Draw[] {
  const draws: Draw[] = [];
  for (let at = start; at <= end;) {
    const drawing = drawingAt(input, at);
    draws.push({ at, picture: drawing.picture });
    const delay = plainDelay(input, at, drawing);
    if (delay === null) break;
    expect(delay).toBeGreaterThanOrEqual(16);
    at += delay;
  }
  return draws;
}

function sleepyRun(input: PlayerInput, start: number, end: number): Draw[] {
  const draws: Draw[] = [];
  for (let at = start; at <= end;) {
    draws.push({ at, picture: drawingAt(input, at).picture });
    const delay = delayToChange(input, at);
    if (delay === null) break;
    at += delay;
  }
  return draws;
}

const shownAt = (draws: Draw[], time: number) => draws.filter((d) => d.at <= time).at(-1)!.picture;

const ids = Object.keys(descriptors) as CastId[];
const states: PresenceState[] = ["here", "waiting", "restless", "rogue", "gone"];
const kinds: EventKind[] = ["save", "tap", "leave", "return"];
const T = 1_000_000_000_000;
// Phases against the frame grids, including a few ms before a boundary
// (where the 16 ms floor pushes the tick past it) and fractions.
const starts = [T, T + 7, T + 245, T + 1_234.5, T + 166, T + 95];

function eventsFor(start: number): (OneShotEvent | null)[] {
  return [
    null,
    ...kinds.flatMap((kind) => [
      { kind, at: start },
      { kind, at: start - 333 }, // halfway through
      { kind, at: start + 420 }, // stamped in the future
    ]),
  ];
}

describe("waking only on a change shows what the plain timer shows", () => {
  for (const id of ids) {
    it(`${id}: every state, with and without events, from several phases`, () => {
      const descriptor = descriptors[id];
      let plainWakes = 0;
      let sleepyWakes = 0;
      for (const state of states) {
        for (const start of starts) {
          for (const event of eventsFor(start)) {
            for (const reduceMotion of [false, true]) {
              const input: PlayerInput = { descriptor, state, event, reduceMotion };
              // The longest event, then the longest loop, then a margin.
              const end = start + 1_500 + 10_500 + 1_000;
              const plain = plainRun(input, start, end);
              const sleepy = sleepyRun(input, start, end);
              for (const { at } of [...plain, ...sleepy]) {
                expect(shownAt(sleepy, at), `${state} ${JSON.stringify(event)} at +${at - start}`).toEqual(
                  shownAt(plain, at),
                );
              }
              // And it never wakes for nothing.
              for (let i = 1; i < sleepy.length; i++)
                expect(samePicture(sleepy[i].picture, sleepy[i - 1].picture)).toBe(false);
              if (reduceMotion) expect(sleepy).toHaveLength(1);
              plainWakes += plain.length;
              sleepyWakes += sleepy.length;
            }
          }
        }
      }
      expect(sleepyWakes).toBeLessThan(plainWakes);
    });
  }

  it("sleeps through a smile: here wakes only for the blink and back", () => {
    const input: PlayerInput = { descriptor: descriptors.ned, state: "here", event: null, reduceMotion: false };
    // Frame 10 of the loop at 1e12; the blink is frame 28, 18 frames on.
    expect(delayToChange(input, T)).toBe(18 * 250);
    expect(delayToChange(input, T + 18 * 250)).toBe(250);
    // Frame 29 smiles like frame 0: the next change is the next blink.
    expect(delayToChange(input, T + 19 * 250)).toBe(29 * 250);
    // The plain timer's next tick is the next 250 ms boundary.
    expect(plainDelay(input, T)).toBe(250);
    expect(plainDelay(input, T + 100)).toBe(150);
  });

  it("stops after a settled peel, and wakes for the peel after a leave", () => {
    const gone: PlayerInput = { descriptor: descriptors.ned, state: "gone", event: null, reduceMotion: false };
    expect(delayToChange(gone, T)).toBeNull();
    const leaving = { ...gone, event: { kind: "leave" as const, at: T } };
    const wakes = sleepyRun(leaving, T, T + 5_000);
    expect(wakes.at(-1)!.picture.peel).toBe(true);
    expect(wakes.at(-1)!.at).toBe(T + 1_400);
  });
});
