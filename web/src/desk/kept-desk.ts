// The last desk state the service gave, kept so the banana shows at once at
// the next start, offline too. Pure: the clock comes in as an argument.
import type { DeskState } from "../shared/client";
import { daysBetween } from "./presence";

/** The stored form; `day` is the local calendar day the state arrived. */
interface KeptDesk {
  v: 1;
  desk: DeskState;
  day: string;
  at: number;
}

const dayKeyPattern = /^\d{4}-\d{2}-\d{2}$/;
const textMembers = ["banana_id", "banana_name", "look", "mood"] as const;

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/** The local calendar day of `now` as a day key. */
export function localDayKey(now: Date): string {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1, 2)}-${pad(now.getDate(), 2)}`;
}

// A key that names a real date: it reads back the same once moved by no days.
const isDayKey = (key: unknown): key is string =>
  typeof key === "string" && dayKeyPattern.test(key) && addDays(key, 0) === key;

/** A desk state whose every member is what a rendered one holds, or null. */
function wholeDesk(value: unknown): DeskState | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const desk = value as Record<string, unknown>;
  if (!isDayKey(desk.today_key)) return null;
  const last = desk.last_saved_day_key ?? null;
  if (last !== null && !isDayKey(last)) return null;
  const count = desk.day_count;
  if (count !== undefined && (typeof count !== "number" || !Number.isInteger(count) || count < 0)) return null;
  if (!textMembers.every((m) => desk[m] === undefined || typeof desk[m] === "string")) return null;
  const kept: DeskState = { today_key: desk.today_key, last_saved_day_key: last };
  if (count !== undefined) kept.day_count = count;
  for (const m of textMembers) if (typeof desk[m] === "string") kept[m] = desk[m] as string;
  return kept;
}

/** The text kept for a desk state that arrived at `now`; null when it is not one to keep. */
export function keptDeskText(desk: DeskState, now: Date): string | null {
  const whole = wholeDesk(desk);
  if (!whole) return null;
  const kept: KeptDesk = { v: 1, desk: whole, day: localDayKey(now), at: now.getTime() };
  return JSON.stringify(kept);
}

/** `key` moved on by `days` calendar days. */
export function addDays(key: string, days: number): string {
  const [year, month, day] = key.split("-").map(Number);
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day + days);
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

/**
 * The kept desk state as it reads at `now`: its today moved on by the local
 * calendar days since it arrived (never back, if the clock was set back), its
 * last saved day as it was. Null for anything that is not a whole kept state.
 */
export function readKeptDesk(text: string | null, now: Date): DeskState | null {
  if (!text) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const kept = parsed as Partial<KeptDesk>;
  if (kept.v !== 1 || !isDayKey(kept.day)) return null;
  const desk = wholeDesk(kept.desk);
  if (!desk) return null;
  const days = Math.max(0, daysBetween(kept.day, localDayKey(now)));
  return { ...desk, today_key: addDays(desk.today_key as string, days) };
}
