// What the desk view holds for the life of its document.
import type { DeskState } from "../shared/client";
import type { SpritePlayer } from "./player";
import type { OneShotEvent, PresenceState } from "./presence";
import { defaultSpritePx, type PanelPage } from "./sizing";

export interface DeskView {
  token: string | null;
  desk: DeskState | null;
  /**
   * While the service has given no desk state and none is kept: what the
   * default banana, shown in its place, says of why. Null otherwise.
   */
  standIn: string | null;
  panelOpen: boolean;
  panelPage: PanelPage;
  pairingShown: boolean;
  spritePx: number;
  refreshTimer: ReturnType<typeof setInterval> | null;
  player: SpritePlayer | null;
  previousState: PresenceState | null;
  latestEvent: OneShotEvent | null;
}

export const newDeskView = (): DeskView => ({
  token: null,
  desk: null,
  standIn: null,
  panelOpen: false,
  panelPage: "talk",
  pairingShown: false,
  spritePx: defaultSpritePx,
  refreshTimer: null,
  player: null,
  previousState: null,
  latestEvent: null,
});

export const reducedMotion = () => matchMedia("(prefers-reduced-motion: reduce)").matches;

const deskMembers = [
  "banana_id",
  "banana_name",
  "day_count",
  "last_saved_day_key",
  "today_key",
  "look",
  "mood",
] as const;

/** True when two desk states show the same banana, day, look and paper. */
export function sameDesk(a: DeskState | null, b: DeskState): boolean {
  return a !== null && deskMembers.every((m) => a[m] === b[m]);
}
