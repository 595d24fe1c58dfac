// What the parts of the desk view share: its one state object and the
// operations each part offers the others. The parts take it as their first
// argument; desk.ts puts it together.
import type { SpriteFrame } from "../shared/commands";
import type { DeskState } from "../shared/client";
import { setPropertyIfChanged } from "../shared/style";
import type { CastId } from "./cast";
import type { Pairing } from "./pairing";
import type { createReminding } from "./reminding";
import type { DeskView } from "./view-state";

export interface RenderFlags {
  slide?: boolean;
  saved?: boolean;
  /** When the save was heard: every render of one save plays one acknowledgement. */
  savedAt?: number;
}

export interface Desk {
  readonly view: DeskView;
  readonly pairing: Pairing;
  /** Fits the window to what shows. */
  readonly resize: () => Promise<void>;
  /** The daily reminder, if asked for (reminding.ts). */
  readonly reminding: ReturnType<typeof createReminding>;
  /** Shows the view's desk state (or the stand-in); false when it cannot be shown. */
  render(flags?: RenderFlags): boolean;
  refresh(flags?: RenderFlags, options?: { onlyIfChanged?: boolean }): Promise<void>;
  unpair(): Promise<void>;
  togglePanel(): void;
  updatePanel(): void;
  wireButtons(panel: HTMLElement): void;
  keepOpening(frame: SpriteFrame, sheet: string, id: CastId, desk: DeskState, given: boolean): void;
}

export const ignore = () => undefined;
export const app = () => document.getElementById("app")!;
export const root = () => document.documentElement.style;

// A render writes only what changed (see shared/style.ts).
export const setRootProperty = (name: string, value: string): void => setPropertyIfChanged(root(), name, value);

export function setAttributeIfChanged(element: Element, name: string, value: string): void {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

export function setSpriteProperty(view: DeskView): void {
  setRootProperty("--sprite", `${view.spritePx}px`);
}
