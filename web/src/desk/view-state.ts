// What the desk view holds for the life of its document.
import type { DeskState } from "../shared/client";
import type { SpriteFrame } from "../shared/commands";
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
  /**
   * One banana element for the document's life, which renders update: a new
   * canvas for each render (every five minutes, and at each save) left memory
   * behind in the engine's allocator week after week.
   */
  banana: HTMLElement | null;
  /** The latest press owns the hint: an earlier reply or clearing leaves it alone. */
  nudgePresses: number;
  /** With nothing from the service to show, it is asked again sooner. */
  retryTimer: ReturnType<typeof setTimeout> | null;
  retries: number;
  /** A look at local midnight, so an offline banana ages on time. */
  midnightTimer: ReturnType<typeof setTimeout> | null;
  /** What was last kept and on which local day. */
  keptText: string | null;
  keptOn: string;
  /** The window's picture at the next start as last written, and the start's slide. */
  openingWritten: string | null;
  slideEnter: SpriteFrame["enter"] | null;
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
  banana: null,
  nudgePresses: 0,
  retryTimer: null,
  retries: 0,
  midnightTimer: null,
  keptText: null,
  keptOn: "",
  openingWritten: null,
  slideEnter: null,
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
