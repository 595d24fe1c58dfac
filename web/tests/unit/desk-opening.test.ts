import { describe, expect, test } from "vitest";
import type { SpriteFrame } from "../../src/shared/commands";
import { openingText } from "../../src/desk/opening";

// The frame as the player hands it to the window, mid-slide.
const frame: SpriteFrame = {
  cell: { x: 512, y: 0, width: 256, height: 256 },
  scale: 120 / 256,
  offset: { x: 0, y: 0 },
  box: { width: 120, height: 120 },
  mirrored: false,
  opacity: 1,
  right: 8,
  bottom: 6,
  size: { width: 120, height: 120 },
  shadow: { x: 0, y: 6, blur: 6, rgba: [20, 17, 11, 0.18] },
  enter: { from_x: 60, ms: 600, elapsed_ms: 230, ease: [0.2, 0.8, 0.2, 1] },
};
const slide = { from_x: 60, ms: 600, elapsed_ms: 17, ease: [0.2, 0.8, 0.2, 1] };
const desk = { banana_id: "kit", last_saved_day_key: "2026-03-07", today_key: "2026-03-07" };
// Local noon: the same day in every zone this file runs in.
const now = new Date(2026, 2, 7, 12);
const input = { frame, sheet: "/assets/kit-1a2b.png", id: "kit" as const, desk, enter: slide, dimOpacity: 0.85, now };

describe("the window's picture kept for the next starts", () => {
  test("each coming local day has the look its aged state gives, until the banana has gone", () => {
    const opening = JSON.parse(openingText(input)!);
    // Written today: here, waiting, restless twice, rogue; then gone (the page's peel).
    expect(Object.keys(opening.days)).toEqual(["2026-03-07", "2026-03-08", "2026-03-09", "2026-03-10", "2026-03-11"]);
    const looks = Object.values(opening.days) as { mirrored: boolean; opacity: number; cell: { x: number } }[];
    expect(looks.map((l) => l.mirrored)).toEqual([false, false, false, false, true]);
    expect(looks.map((l) => l.opacity)).toEqual([1, 1, 0.85 * 0.85, 0.85 * 0.85, 0.85 * 0.85]);
    // Each state its own still picture.
    expect(new Set(looks.map((l) => l.cell.x)).size).toBeGreaterThan(1);
    // The frame's place and size as handed; the slide from its start.
    expect(opening.frame.right).toBe(8);
    expect(opening.frame.size).toEqual({ width: 120, height: 120 });
    expect(opening.frame.enter).toEqual({ ...slide, elapsed_ms: 0 });
    expect(opening.sheet).toBe("/assets/kit-1a2b.png");
  });

  test("a state kept from days ago is aged from the day it shows", () => {
    // Shown today as three days silent: restless today and tomorrow, rogue after.
    const aged = { ...desk, today_key: "2026-03-10" };
    const opening = JSON.parse(openingText({ ...input, desk: aged })!);
    expect(Object.keys(opening.days)).toEqual(["2026-03-07", "2026-03-08"]);
    expect(opening.days["2026-03-08"].mirrored).toBe(true);
  });

  test.each([
    ["reduced motion: no slide", { enter: null }, (o: { frame: SpriteFrame }) => expect(o.frame.enter).toBeUndefined()],
    [
      "never written: waiting every day",
      { desk: { today_key: "2026-03-07", last_saved_day_key: null } },
      (o: { days: object }) => expect(Object.keys(o.days)).toHaveLength(8),
    ],
  ])("%s", (_what, change, check) => {
    check(JSON.parse(openingText({ ...input, ...change })!));
  });

  test("nothing to keep once every day is the peel's", () => {
    expect(openingText({ ...input, desk: { ...desk, today_key: "2026-03-20" } })).toBeNull();
    expect(openingText({ ...input, desk: { ...desk, today_key: undefined } })).toBeNull();
  });
});
