import { describe, expect, it } from "vitest";
import { cast, castMember, growFactor } from "../../src/desk/cast";
import { dayCountOf, lineFor, nameLine, nameShown } from "../../src/desk/lines";
import {
  absenceEventFor,
  daysBetween,
  eventFor,
  presenceFor,
  statusTitle,
  type PresenceState,
} from "../../src/desk/presence";

describe("daysBetween counts UTC calendar days", () => {
  // This file runs once in each of several time zones (vite.config.ts).
  it("runs in the time zone it was given", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(process.env.TZ);
  });

  it.each([
    ["2025-03-10", "2025-03-10", 0],
    ["2024-02-28", "2024-03-01", 2], // leap day between
    ["2025-02-28", "2025-03-01", 1],
    ["2024-12-31", "2025-01-01", 1], // year end
    ["2025-03-30", "2025-03-31", 1], // a European clock change: 23 hours in Berlin
    ["2025-03-08", "2025-03-10", 2], // an American one: 47 hours in New York
    ["2025-11-01", "2025-11-03", 2], // and back: 49 hours
    ["2025-03-11", "2025-03-10", -1],
    ["2023-01-01", "2024-01-01", 365],
    ["2024-01-01", "2025-01-01", 366],
  ])("%s to %s is %i", (from, to, days) => {
    expect(daysBetween(from, to)).toBe(days);
  });

  it.each(["2025-03", "2025/03/10", "", "a-b-c", "2025-03-10-1", "2025--10", " 2025-03-10"])(
    "%j is no number of days",
    (bad) => {
      expect(daysBetween(bad, "2025-03-10")).toBeNaN();
      expect(daysBetween("2025-03-10", bad)).toBeNaN();
    },
  );
});

describe("presenceFor", () => {
  it.each([
    [null, "2025-03-10", "waiting", 0, null],
    [undefined, "2025-03-10", "waiting", 0, null],
    ["2025-03-10", "2025-03-10", "here", 0, null],
    ["2025-03-11", "2025-03-10", "here", 0, null], // a last saved day after today
    ["2025-03-09", "2025-03-10", "waiting", 1, null],
    ["2024-02-28", "2024-03-01", "restless", 2, null],
    ["2024-12-31", "2025-01-01", "waiting", 1, null],
    ["2025-03-07", "2025-03-10", "restless", 3, null],
    ["2025-03-06", "2025-03-10", "rogue", 4, null],
    ["2025-03-05", "2025-03-10", "gone", 5, "peel"],
    ["2025-03-05", "2025-03-11", "gone", 6, "desktop"],
    ["2025-03-05", "2025-03-12", "gone", 7, "empty"],
    ["2025-02-28", "2025-03-10", "gone", 10, "empty"],
    // Malformed keys pass no threshold: gone, with no story.
    ["2025-3", "2025-03-10", "gone", 0, null],
    ["2025-03-10", "today", "gone", 0, null],
    ["", "2025-03-10", "gone", 0, null],
  ])("last saved %j, today %s: %s", (last, today, state, daysSilent, absenceEvent) => {
    expect(presenceFor(last, today)).toEqual({ state, daysSilent, absenceEvent });
  });

  it("moves the absence event one place along the list each day", () => {
    const kinds = [10, 11, 12, 13, 14, 15].map((day) => presenceFor("2025-03-05", `2025-03-${day}`).absenceEvent);
    expect(kinds).toEqual(["peel", "desktop", "empty", "mum", "postcard", "peel"]);
    expect(absenceEventFor("2025-03-05", 5)).toBe("peel");
  });
});

describe("lineFor", () => {
  it.each([
    // state, day count, days silent, absence event, sentence
    ["waiting", 4, 0, null, "i am here."],
    ["waiting", 0, 0, null, "no rush."],
    ["waiting", 1, 1, null, "whenever you are ready."],
    ["here", 12, 0, null, "good. day 12."],
    ["here", 13, 0, null, "day 13. noted."],
    ["here", 14, 0, null, "you wrote. we are fine."],
    ["restless", 0, 2, null, "i have started pacing."],
    ["restless", 0, 3, null, "i am fine. this is fine."],
    ["restless", 1, 3, null, "two days. i noticed."], // chosen by index, on the third day
    ["rogue", 12, 4, null, "i am packing."],
    ["rogue", 11, 4, null, "i have had enough."],
    ["rogue", 13, 4, null, "four days. i am leaving."],
    ["gone", 0, 5, "mum", "ned is not here. i am their mother. write."],
    ["gone", 0, 5, "postcard", "postcard from ned. it says: still gone."],
    ["gone", 0, 5, "desktop", "ned is on your desktop now. rent free."],
    ["gone", 0, 5, "peel", "ned left the peel. that is all."],
    ["gone", 0, 5, "empty", "ned left. this is on you."],
    ["gone", 0, 0, null, "ned left. this is on you."],
  ] as const)("%s, day %i, %i silent, %s: %j", (state, day, silent, absence, sentence) => {
    expect(lineFor(state, "ned", day, silent, absence)).toBe(sentence);
  });

  it("puts a name in as it is, even one that looks like a replacement pattern", () => {
    expect(lineFor("gone", "$& {day}", 3, 5, "peel")).toBe("$& {day} left the peel. that is all.");
  });
});

describe("names and the cast", () => {
  it.each([
    [{ banana_id: "ned", banana_name: "ned", day_count: 12 }, "ned", "ned · day 12"],
    [{ banana_id: "kit", banana_name: "", day_count: 0 }, "kit", "kit"],
    [{ banana_id: "zed", banana_name: "", day_count: 3 }, "ned", "ned · day 3"],
    [{ banana_id: "zed", banana_name: "pip", day_count: 1 }, "pip", "pip · day 1"],
    [{ banana_id: "", day_count: 2 }, "ned", "ned · day 2"],
    [{ banana_id: "moe", banana_name: "<b>x</b>" }, "<b>x</b>", "<b>x</b>"],
  ])("%j shows %j as %j", (desk, shown, line) => {
    expect(nameShown(desk)).toBe(shown);
    expect(nameLine(desk)).toBe(line);
  });

  it.each([[undefined], [-1], [2.5], ["4"]])("a day count of %j reads as 0", (count) => {
    expect(dayCountOf({ day_count: count as never })).toBe(0);
  });

  it("has ten members in catalogue order, ned the default", () => {
    expect(cast.map((m) => m.id)).toEqual([
      "coat",
      "dale",
      "sit",
      "husk",
      "brick",
      "post",
      "moe",
      "ned",
      "shush",
      "kit",
    ]);
    expect(castMember("zed").id).toBe("ned");
    expect(castMember("").id).toBe("ned");
    expect(castMember("post")).toEqual({ id: "post", name: "post", line: "carries the mail bag", group: "character" });
  });

  it.each([
    ["moe", 1.42],
    ["ned", 1],
    ["", 1],
    ["zed", 1],
    [undefined, 1],
    ["kit", 1],
  ])("growFactor(%j) is %d", (id, factor) => {
    expect(growFactor(id)).toBe(factor);
  });
});

describe("status title", () => {
  it.each([
    ["2025-03-10", "wrote today"],
    ["2025-03-09", "not yet"],
    [null, "not yet"],
    ["2025-03-07", "not yet"],
    ["2025-03-06", "not yet"],
    ["2025-03-05", "gone"],
    ["garbage", "gone"],
  ])("last saved %j: %j", (last, title) => {
    expect(statusTitle({ last_saved_day_key: last, today_key: "2025-03-10" })).toBe(title);
  });
});

describe("eventFor takes the first rule that matches", () => {
  const at = 1_700_000_000_000;
  it.each<[PresenceState | null, PresenceState, boolean, string | null]>([
    ["gone", "here", true, "save"], // a save beats a return
    ["here", "here", true, "save"],
    [null, "gone", true, "save"],
    ["waiting", "gone", false, "leave"], // slept for days with the view loaded
    ["rogue", "gone", false, "leave"],
    [null, "gone", false, null], // the first render shows gone at once
    ["gone", "gone", false, null],
    ["gone", "here", false, "return"],
    ["rogue", "here", false, "return"],
    ["restless", "here", false, "return"],
    ["waiting", "here", false, null],
    [null, "here", false, null],
    ["here", "waiting", false, null],
  ])("%s to %s, saved %s: %s", (previous, next, saved, kind) => {
    expect(eventFor(previous, next, saved, at)).toEqual(kind ? { kind, at } : null);
  });
});
