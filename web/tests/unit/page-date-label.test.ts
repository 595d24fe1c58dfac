import { describe, expect, test } from "vitest";
import { dateLabel, utcDayKey } from "../../src/page/date-label";

describe("date label of a day key", () => {
  // This file runs once in each of several time zones (vite.config.ts).
  test("runs in the time zone it was given", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(process.env.TZ);
  });

  test.each([
    ["2025-02-03", "mon 3 feb"],
    ["2024-12-31", "tue 31 dec"],
    ["2025-01-01", "wed 1 jan"],
    ["2024-02-29", "thu 29 feb"],
    ["2000-02-29", "tue 29 feb"],
    ["1999-12-31", "fri 31 dec"],
    ["2100-03-01", "mon 1 mar"],
    ["0001-01-01", "mon 1 jan"],
    // Year 0, leap in the proleptic calendar; before March it counts from year -1.
    ["0000-01-01", "sat 1 jan"],
    ["0000-02-29", "tue 29 feb"],
    ["0000-03-01", "wed 1 mar"],
    ["0099-07-04", "sat 4 jul"],
    ["9999-12-31", "fri 31 dec"],
  ])("%s reads %s", (key, label) => {
    expect(dateLabel(key)).toBe(label);
  });

  test.each([
    ["2023-02-29", "no leap day in a common year"],
    ["2100-02-29", "no leap day in a century year"],
    ["2025-13-01", "month 13"],
    ["2025-00-10", "month 0"],
    ["2025-04-31", "april 31"],
    ["2025-2-3", "digits missing"],
    ["2025-02-03T00:00", "a time after the date"],
    ["", "empty"],
    [undefined, "absent"],
    [20250203, "a number"],
  ])("%s names no date (%s)", (key, _why) => {
    expect(dateLabel(key)).toBeNull();
  });

  test("does not depend on the local time zone", () => {
    const before = process.env.TZ;
    try {
      for (const zone of ["Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC"]) {
        process.env.TZ = zone;
        expect(dateLabel("2025-02-03")).toBe("mon 3 feb");
      }
    } finally {
      if (before === undefined) delete process.env.TZ;
      else process.env.TZ = before;
    }
  });
});

describe("the UTC day key of a moment", () => {
  test.each([
    // Shortly after midnight in Tokyo it is still the day before in UTC.
    ["2025-03-01T00:30:00+09:00", "2025-02-28"],
    ["2024-12-31T23:59:59Z", "2024-12-31"],
    ["2025-01-01T00:00:00Z", "2025-01-01"],
    ["2024-02-29T12:00:00-11:00", "2024-02-29"],
    ["2024-02-29T15:00:00-11:00", "2024-03-01"],
  ])("%s is %s", (moment, key) => {
    expect(utcDayKey(new Date(moment))).toBe(key);
  });
});
