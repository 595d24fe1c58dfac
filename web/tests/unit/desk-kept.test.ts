import { describe, expect, test } from "vitest";
import { keptDeskText, localDayKey, readKeptDesk } from "../../src/desk/kept-desk";

// This file runs once in each of several time zones (vite.config.ts); times
// below are local wall-clock times, so each case means the same in every zone.
const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

const desk = {
  banana_id: "ned",
  banana_name: "ned",
  day_count: 12,
  last_saved_day_key: "2026-03-07",
  today_key: "2026-03-07",
  look: "moss",
  mood: "plain",
};

describe("a kept desk state aged by the local calendar", () => {
  test("runs in the time zone it was given", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(process.env.TZ);
  });

  test.each([
    ["read the same day", local(2026, 3, 7, 9), local(2026, 3, 7, 22), "2026-03-07"],
    ["one minute past midnight", local(2026, 3, 7, 23, 59), local(2026, 3, 8, 0, 1), "2026-03-08"],
    // New York moves its clocks on these nights: a 23-hour and a 25-hour day.
    ["across the spring night, same day", local(2026, 3, 8, 0, 30), local(2026, 3, 8, 23, 30), "2026-03-07"],
    ["across the autumn night, same day", local(2026, 11, 1, 0, 10), local(2026, 11, 1, 23, 50), "2026-03-07"],
    ["a week later", local(2026, 3, 7, 20), local(2026, 3, 14, 8), "2026-03-14"],
    ["across a year", local(2026, 12, 31, 23), local(2027, 1, 2, 1), "2026-03-09"],
    ["the clock set back", local(2026, 3, 9), local(2026, 3, 7), "2026-03-07"],
  ])("%s", (_what, arrived, now, today) => {
    const text = keptDeskText(desk, arrived)!;
    const read = readKeptDesk(text, now);
    expect(read?.today_key).toBe(today);
    // What was saved when stays as it was; the rest comes back whole.
    expect(read).toEqual({ ...desk, today_key: today });
  });

  test("the arrival day is the local one", () => {
    const late = local(2026, 3, 7, 23, 30);
    expect(JSON.parse(keptDeskText(desk, late)!).day).toBe("2026-03-07");
    expect(localDayKey(late)).toBe("2026-03-07");
  });

  test("a banana that never wrote stays waiting, its today moved on", () => {
    const never = { ...desk, last_saved_day_key: null };
    expect(readKeptDesk(keptDeskText(never, local(2026, 3, 7))!, local(2026, 3, 9))).toEqual({
      ...never,
      today_key: "2026-03-09",
    });
  });
});

describe("a kept value that is not a whole desk state is none", () => {
  const good = JSON.parse(keptDeskText(desk, local(2026, 3, 7))!);
  test.each([
    ["nothing", null],
    ["empty", ""],
    ["cut short", JSON.stringify(good).slice(0, 40)],
    ["not an object", "[1,2]"],
    ["another version", JSON.stringify({ ...good, v: 2 })],
    ["no version", JSON.stringify({ ...good, v: undefined })],
    ["no arrival day", JSON.stringify({ ...good, day: undefined })],
    ["an arrival day that is no date", JSON.stringify({ ...good, day: "2026-02-30" })],
    ["no desk", JSON.stringify({ ...good, desk: undefined })],
    ["a desk without today", JSON.stringify({ ...good, desk: { ...desk, today_key: undefined } })],
    ["today not a day key", JSON.stringify({ ...good, desk: { ...desk, today_key: "soon" } })],
    [
      "a last saved day that is no date",
      JSON.stringify({ ...good, desk: { ...desk, last_saved_day_key: "2026-13-01" } }),
    ],
    ["a day count as text", JSON.stringify({ ...good, desk: { ...desk, day_count: "12" } })],
    ["a negative day count", JSON.stringify({ ...good, desk: { ...desk, day_count: -1 } })],
    ["a name that is not text", JSON.stringify({ ...good, desk: { ...desk, banana_name: { html: "<b>" } } })],
  ])("%s", (_what, text) => {
    expect(readKeptDesk(text as string | null, local(2026, 3, 8))).toBeNull();
  });

  test("a desk state that could not be kept whole is not kept", () => {
    expect(keptDeskText({ ...desk, today_key: "2026-3-7" }, local(2026, 3, 7))).toBeNull();
  });
});
