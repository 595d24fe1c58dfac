// The daily reminder's schedule. Pure: the clock comes in as an argument.
// A reminder is due once a local day, from its time on, while the day has
// no page; one missed while the machine slept or the app was not running
// is given when it next looks, once: a day that has passed is not owed.
import { localDayKey } from "./kept-desk";

export interface ReminderSetting {
  on: boolean;
  /** HH:MM, local. */
  time: string;
}

export const defaultReminder: ReminderSetting = { on: false, time: "20:00" };
/** While the desktop wants quiet, it looks again this much later. */
export const heldRetryMs = 60_000;
// Timers do not count a machine's sleep: it looks at least this often.
export const longestWaitMs = 300_000;
const halfHour = 30;

const timePattern = /^([01]\d|2[0-3]):[0-5]\d$/;

/** The stored JSON text read; anything else is off, a bad time the default one. */
export function readReminder(text: unknown): ReminderSetting {
  if (typeof text !== "string") return { ...defaultReminder };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ...defaultReminder };
  }
  if (typeof value !== "object" || value === null) return { ...defaultReminder };
  const { on, time } = value as Record<string, unknown>;
  return {
    on: typeof on === "boolean" ? on : false,
    time: typeof time === "string" && timePattern.test(time) ? time : defaultReminder.time,
  };
}

/** The moment of the reminder on the local day of `now`. */
export function momentOn(now: Date, time: string): Date {
  const [hours, minutes] = time.split(":").map(Number);
  return new Date(now.getFullYear(), now.getMonth(), now.getDate(), hours, minutes);
}

export interface ReminderDay {
  setting: ReminderSetting;
  /** The local day a reminder was last given, or null. */
  givenOn: string | null;
  /** Whether today has a page; null while the desk does not know. */
  pageToday: boolean | null;
}

/** Whether a reminder is due at `now`. */
export function reminderDue(now: Date, day: ReminderDay): boolean {
  return (
    day.setting.on &&
    day.pageToday === false &&
    day.givenOn !== localDayKey(now) &&
    now.getTime() >= momentOn(now, day.setting.time).getTime()
  );
}

/** How long until it should look again; null while the reminder is off. */
export function nextLook(now: Date, day: ReminderDay): number | null {
  if (!day.setting.on) return null;
  let moment = momentOn(now, day.setting.time);
  if (moment.getTime() <= now.getTime() || day.givenOn === localDayKey(now)) {
    moment = momentOn(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1), day.setting.time);
  }
  return Math.min(longestWaitMs, Math.max(0, moment.getTime() - now.getTime()));
}

/** The time half an hour earlier (-1) or later (+1), round the clock. */
export function stepTime(time: string, direction: -1 | 1): string {
  const [hours, minutes] = time.split(":").map(Number);
  const day = 24 * 60;
  // A time between steps goes to the step on that side.
  const at = hours * 60 + minutes;
  const stepped =
    direction > 0 ? Math.floor(at / halfHour) * halfHour + halfHour : Math.ceil(at / halfHour) * halfHour - halfHour;
  const wrapped = ((stepped % day) + day) % day;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(wrapped / 60))}:${pad(wrapped % 60)}`;
}
