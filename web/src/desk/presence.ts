// What the banana is doing, from the two day keys of the desk state. Pure:
// today is always the service's today_key, never the local clock.
import type { DeskState } from "../shared/client";

export type PresenceState = "here" | "waiting" | "restless" | "rogue" | "gone";
export type AbsenceEvent = "empty" | "mum" | "postcard" | "peel" | "desktop";
export type EventKind = "save" | "leave" | "return" | "tap";

export interface Presence {
  state: PresenceState;
  daysSilent: number;
  /** Only a gone banana has one. */
  absenceEvent: AbsenceEvent | null;
}

/** A short animation played once, timed from `at` (wall-clock milliseconds). */
export interface OneShotEvent {
  kind: EventKind;
  at: number;
}

// The order is the selection rule.
const absenceEvents: readonly AbsenceEvent[] = ["empty", "mum", "postcard", "peel", "desktop"];

const dayMs = 86_400_000;

/** The three numbers of a YYYY-MM-DD key, or null when it is not three numbers joined by "-". */
function dayKeyParts(key: unknown): [number, number, number] | null {
  // Longer than any date needs: malformed, and not worth splitting.
  if (typeof key !== "string" || key.length > 32) return null;
  const parts = key.split("-");
  if (parts.length !== 3 || !parts.every((part) => /^[0-9]+$/.test(part))) return null;
  return parts.map(Number) as [number, number, number];
}

/** Calendar days from one key to another, through UTC midnights; NaN for a malformed key. */
export function daysBetween(from: string, to: string): number {
  const a = dayKeyParts(from);
  const b = dayKeyParts(to);
  if (!a || !b) return Number.NaN;
  // setUTCFullYear, unlike Date.UTC, keeps years 0-99 as they are.
  const midnight = ([year, month, day]: [number, number, number]) => new Date(0).setUTCFullYear(year, month - 1, day);
  return Math.round((midnight(b) - midnight(a)) / dayMs);
}

export function absenceEventFor(lastSavedDayKey: string, daysSilent: number): AbsenceEvent {
  const parts = dayKeyParts(lastSavedDayKey);
  if (!parts) return "empty";
  const sum = parts[0] + parts[1] + parts[2] + daysSilent;
  return absenceEvents[((sum % 5) + 5) % 5];
}

export function presenceFor(lastSavedDayKey: string | null | undefined, todayKey: string | null | undefined): Presence {
  if (lastSavedDayKey === null || lastSavedDayKey === undefined)
    return { state: "waiting", daysSilent: 0, absenceEvent: null };
  const days = daysBetween(lastSavedDayKey, todayKey as string);
  // A malformed key passes no threshold: the banana is gone, with no story.
  if (Number.isNaN(days)) return { state: "gone", daysSilent: 0, absenceEvent: null };
  // A last saved day after today counts as today.
  const d = Math.max(0, days);
  if (d === 0) return { state: "here", daysSilent: d, absenceEvent: null };
  if (d === 1) return { state: "waiting", daysSilent: d, absenceEvent: null };
  if (d <= 3) return { state: "restless", daysSilent: d, absenceEvent: null };
  if (d === 4) return { state: "rogue", daysSilent: d, absenceEvent: null };
  return { state: "gone", daysSilent: d, absenceEvent: absenceEventFor(lastSavedDayKey, d) };
}

export function statusTitle(desk: Pick<DeskState, "last_saved_day_key" | "today_key">): string {
  const { state } = presenceFor(desk.last_saved_day_key, desk.today_key);
  if (state === "here") return "wrote today";
  if (state === "gone") return "gone";
  return "not yet";
}

/**
 * The one-shot event a render raises, if any; the first matching rule wins.
 * A save always acknowledges, even from a gone banana.
 */
export function eventFor(
  previous: PresenceState | null,
  next: PresenceState,
  saved: boolean,
  now: number = Date.now(),
): OneShotEvent | null {
  if (saved) return { kind: "save", at: now };
  if (previous !== null && previous !== "gone" && next === "gone") return { kind: "leave", at: now };
  if ((previous === "gone" || previous === "rogue" || previous === "restless") && next === "here")
    return { kind: "return", at: now };
  return null;
}
