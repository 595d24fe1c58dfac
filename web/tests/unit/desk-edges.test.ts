// Odd input the desk meets: stored sizes that are not plain decimals, day
// keys in the first century, names that are not text, and a wall clock that
// steps back behind an event.
import { describe, expect, it } from "vitest";
import { cast, type CastId } from "../../src/desk/cast";
import { nameShown } from "../../src/desk/lines";
import { daysBetween, presenceFor, type EventKind, type PresenceState } from "../../src/desk/presence";
import { delayToChange, drawingAt, eventAsOf, type PlayerInput } from "../../src/desk/schedule";
import { readSpritePx } from "../../src/desk/sizing";
import { descriptors } from "../../src/desk/sprites";
import type { DeskState } from "../../src/shared/client";

describe("the stored size is plain decimal text", () => {
  it.each([
    ["144", 144],
    [" 144 ", 144],
    ["95.5", 96],
    ["+168", 168],
    ["-3", 96],
    [".5", 96],
    ["500", 192],
    // What Number() reads but a decimal text is not.
    ["0x90", 120],
    ["1e2", 120],
    ["0b11", 120],
    ["0o7", 120],
    ["Infinity", 120],
    ["1_000", 120],
    ["144px", 120],
    [".", 120],
  ])("%j gives %i", (text, size) => {
    expect(readSpritePx(text)).toBe(size);
  });
});

describe("day keys of years 0 to 99 are days of those years", () => {
  it.each([
    ["0099-12-31", "0100-01-01", 1],
    ["0000-02-28", "0000-03-01", 2], // year 0 is a leap year; 1900 was not
    ["0004-02-28", "0004-03-01", 2],
    ["0001-01-01", "0002-01-01", 365],
    ["0099-03-10", "2025-03-10", 703_457],
  ])("%s to %s is %i", (from, to, days) => {
    expect(daysBetween(from, to)).toBe(days);
  });

  it("a page written on the last day of year 99 is a day old on the first of year 100", () => {
    expect(presenceFor("0099-12-31", "0100-01-01")).toEqual({ state: "waiting", daysSilent: 1, absenceEvent: null });
  });
});

describe("a banana name that is not text counts as missing", () => {
  it.each([
    ["lou", "lou"],
    ["", "kit"],
    [null, "kit"],
    [undefined, "kit"],
    [42, "kit"],
    [true, "kit"],
    [{ name: "lou" }, "kit"],
    [["lou"], "kit"],
  ])("%j shows %j", (name, shown) => {
    expect(nameShown({ banana_id: "kit", banana_name: name } as unknown as DeskState)).toBe(shown);
  });
});

describe("an event stamped in the future", () => {
  const now = 1_741_600_000_000;
  const ids = cast.map((member) => member.id as CastId);
  const states: PresenceState[] = ["here", "waiting", "restless", "rogue", "gone"];
  const kinds: EventKind[] = ["save", "tap", "leave", "return"];

  // The player's own steps: rebase the event, draw, sleep until the picture changes.
  function wakes(input: PlayerInput, from: number, until: number): number[] {
    const times: number[] = [];
    for (let time = from; time <= until;) {
      input.event = eventAsOf(input.event, time);
      drawingAt(input, time);
      times.push(time);
      const delay = delayToChange(input, time);
      if (delay === null) break;
      time += delay;
    }
    return times;
  }

  it.each([10_000, 3_600_000])("stamped %i ms ahead, starts now and the banana keeps moving", (ahead) => {
    for (const id of ids) {
      for (const state of states.filter((s) => s !== "gone")) {
        for (const kind of kinds) {
          const input: PlayerInput = {
            descriptor: descriptors[id],
            state,
            event: { kind, at: now + ahead },
            reduceMotion: false,
          };
          const times = wakes(input, now, now + 60_000);
          expect(input.event?.at, `${id} ${state} ${kind}`).toBe(now);
          // Still waking at the end of the minute: idle loops change every few seconds at most.
          expect(times.at(-1)!, `${id} ${state} ${kind}`).toBeGreaterThan(now + 50_000);
        }
      }
    }
  });

  it("an event in the past or now is kept as it is", () => {
    const event = { kind: "tap" as const, at: now - 5 };
    expect(eventAsOf(event, now)).toBe(event);
    expect(eventAsOf({ kind: "tap", at: now }, now)).toEqual({ kind: "tap", at: now });
    expect(eventAsOf(null, now)).toBeNull();
  });
});
