// The picture the window draws of the banana at the next start, before the
// desk's page has started: the frame the player last handed the window, with
// the look each of the coming local days gives the kept desk state (aged as
// a start would age it). Pure: the clock comes in as an argument.
import type { DeskState } from "../shared/client";
import type { SpriteFrame } from "../shared/commands";
import type { CastId } from "./cast";
import { addDays, localDayKey } from "./kept-desk";
import { presenceFor, type PresenceState } from "./presence";
import { drawingAt } from "./schedule";
import { descriptors } from "./sprites";

/** Days ahead a kept opening covers: past them the banana has long gone. */
export const openingDays = 8;

/** How a state's banana is drawn apart from its cell: flipped, and how see-through. */
export function lookOf(state: PresenceState, dimOpacity: number): { mirrored: boolean; opacity: number } {
  const dim = state === "restless" || state === "rogue";
  return { mirrored: state === "rogue", opacity: dim ? 0.85 * dimOpacity : 1 };
}

interface DayLook {
  cell: { x: number; y: number };
  offset: { x: number; y: number };
  mirrored: boolean;
  opacity: number;
}

export interface OpeningInput {
  /** As handed to the window: its place, size and shadow are the start's. */
  frame: SpriteFrame;
  sheet: string;
  id: CastId;
  desk: DeskState;
  /** The start's slide, or null where motion is reduced. */
  enter: SpriteFrame["enter"] | null;
  /** The CSS opacity of a dimmed banana's canvas. */
  dimOpacity: number;
  now: Date;
}

/** The text kept for the next starts; null when no day shows a banana. */
export function openingText({ frame, sheet, id, desk, enter, dimOpacity, now }: OpeningInput): string | null {
  if (typeof desk.today_key !== "string") return null;
  const descriptor = descriptors[id];
  const last = typeof desk.last_saved_day_key === "string" ? desk.last_saved_day_key : null;
  const today = localDayKey(now);
  const days: Record<string, DayLook> = {};
  for (let k = 0; k < openingDays; k++) {
    const { state } = presenceFor(last, addDays(desk.today_key, k));
    if (state === "gone") continue;
    // A start shows the state's loop; its still frame stands in until the page draws.
    const { picture } = drawingAt({ descriptor, state, event: null, reduceMotion: true }, now.getTime());
    days[addDays(today, k)] = {
      cell: { x: picture.x, y: picture.y },
      offset: { x: picture.dx * frame.scale, y: picture.dy * frame.scale },
      ...lookOf(state, dimOpacity),
    };
  }
  if (Object.keys(days).length === 0) return null;
  const { enter: _running, ...still } = frame;
  const opening = { v: 1, sheet, frame: enter ? { ...still, enter: { ...enter, elapsed_ms: 0 } } : still, days };
  return JSON.stringify(opening);
}
