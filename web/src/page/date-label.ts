// Day keys (YYYY-MM-DD) to labels like "mon 3 feb", on the proleptic
// Gregorian calendar, with no time zone involved.

const weekdays = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];
const months = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];

const isLeap = (y: number) => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
const daysIn = (y: number, m: number) => [31, isLeap(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];

/** The calendar date a day key names, or null when it names none. */
function parseDayKey(key: unknown): { year: number; month: number; day: number } | null {
  if (typeof key !== "string") return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null;
  return { year, month, day };
}

// Sakamoto's rule; Date.UTC is avoided because it maps years 0-99 to 1900-1999.
function weekday(year: number, month: number, day: number): number {
  const offsets = [0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4];
  const y = month < 3 ? year - 1 : year;
  const sum = y + Math.floor(y / 4) - Math.floor(y / 100) + Math.floor(y / 400) + offsets[month - 1] + day;
  // Year 0 before March counts from year -1: the sum can be negative.
  return ((sum % 7) + 7) % 7;
}

/** "mon 3 feb" for "2025-02-03"; null for a key that names no date. */
export function dateLabel(key: unknown): string | null {
  const date = parseDayKey(key);
  if (!date) return null;
  const { year, month, day } = date;
  return `${weekdays[weekday(year, month, day)]} ${day} ${months[month - 1]}`;
}

/** Today in UTC as a day key: the date when the service cannot be asked. */
export function utcDayKey(now: Date): string {
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return `${pad(now.getUTCFullYear(), 4)}-${pad(now.getUTCMonth() + 1, 2)}-${pad(now.getUTCDate(), 2)}`;
}
