import { describe, expect, it } from "vitest";
import {
  longestWaitMs,
  nextLook,
  readReminder,
  reminderDue,
  stepTime,
  type ReminderDay,
} from "../../src/desk/reminder";

// Local times: the tables run in several time zones.
const at = (day: number, hours: number, minutes = 0) => new Date(2025, 2, day, hours, minutes);
const on = (time = "20:00") => ({ on: true, time });
const minute = 60_000;
// A reminder on at 20:00, never given, on a day with no page yet.
const day = (over: Partial<ReminderDay> = {}): ReminderDay => ({
  setting: on(),
  givenOn: null,
  pageToday: false,
  ...over,
});

describe("reminderDue", () => {
  it.each([
    ["off: never", at(10, 21), day({ setting: { on: false, time: "20:00" } }), false],
    ["before its time", at(10, 19, 59), day(), false],
    ["at its time, no page yet", at(10, 20), day(), true],
    ["awake again late that evening, no page yet", at(10, 23, 59), day(), true],
    ["a page today", at(10, 21), day({ pageToday: true }), false],
    ["the desk does not know yet", at(10, 21), day({ pageToday: null }), false],
    ["given today already", at(10, 21), day({ givenOn: "2025-03-10" }), false],
    ["given yesterday", at(10, 21), day({ givenOn: "2025-03-09" }), true],
    // Asleep through its time: given on waking that evening, not the next day.
    ["awake the next morning after sleeping through it: not owed", at(11, 6), day({ givenOn: "2025-03-09" }), false],
    ["missed while the app was not running", at(10, 22), day({ givenOn: "2025-03-08" }), true],
    ["just after midnight, the day before's is not owed", at(11, 0, 5), day(), false],
  ])("%s", (_, now, reminder, due) => {
    expect(reminderDue(now, reminder)).toBe(due);
  });
});

describe("nextLook", () => {
  it.each([
    ["off: no look at all", at(10, 19), day({ setting: { on: false, time: "20:00" } }), null],
    ["a minute before: at its time", at(10, 19, 59), day(), minute],
    ["hours before: no longer than the longest wait", at(10, 8), day(), longestWaitMs],
    [
      "given today: tomorrow's, no sooner than the longest wait",
      at(10, 20, 1),
      day({ givenOn: "2025-03-10" }),
      longestWaitMs,
    ],
    [
      "given today, four minutes to midnight: the longest wait",
      at(10, 23, 56),
      day({ setting: on("00:00"), givenOn: "2025-03-10" }),
      4 * minute,
    ],
    [
      "past its time with a page: tomorrow's",
      at(10, 23, 58),
      day({ setting: on("00:00"), pageToday: true }),
      2 * minute,
    ],
  ])("%s", (_, now, reminder, wait) => {
    expect(nextLook(now, reminder)).toBe(wait);
  });
});

describe("readReminder", () => {
  it.each([
    [null, { on: false, time: "20:00" }],
    ['{"on":true,"time":"07:30"}', { on: true, time: "07:30" }],
    ['{"on":true,"time":"24:00"}', { on: true, time: "20:00" }],
    ['{"on":"yes","time":"7:30"}', { on: false, time: "20:00" }],
    ["not json", { on: false, time: "20:00" }],
    ["null", { on: false, time: "20:00" }],
  ])("%s", (text, setting) => {
    expect(readReminder(text)).toEqual(setting);
  });
});

describe("stepTime", () => {
  it.each([
    ["20:00", 1, "20:30"],
    ["20:00", -1, "19:30"],
    ["20:10", 1, "20:30"],
    ["20:10", -1, "20:00"],
    ["23:30", 1, "00:00"],
    ["00:00", -1, "23:30"],
  ] as const)("%s by %d gives %s", (time, direction, stepped) => {
    expect(stepTime(time, direction)).toBe(stepped);
  });
});
