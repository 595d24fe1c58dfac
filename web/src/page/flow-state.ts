// What the page window holds for the life of its document.
import type { DeskState } from "../shared";
import type { Draft } from "./draft";
import type { DraftKeeper } from "./draft-keeper";
import type { Intake } from "./intake";
import type { Photo } from "./photos";

/** The page being written, from the first sheet until save has it in the outbox. */
export interface Writing {
  desk: DeskState;
  /** The text as last typed, with the page's client id. */
  draft: Draft;
  photos: Intake<File, Photo>;
  /** Set when save takes the page; until the flow ends or fails nothing may change it. */
  taken: boolean;
  /** Writes the draft on every input, and again while the store refuses it. */
  keeper: DraftKeeper;
  /** The hint the sheet was given; a word about the draft goes over it. */
  hint: string;
  /** Set by a close while the words are not kept: the next close lets them go. */
  closeArmed: boolean;
}

/** Which sheet the window shows; "none" until the first. */
export type Shown = "none" | "message" | "writing" | "completion";

export interface FlowState {
  /** Set once the window has said "unpaired": nothing renders over that. */
  unpairedShown: boolean;
  writing: Writing | null;
  shown: Shown;
  /** The delivery save started, until it has ended. */
  delivery: Promise<void> | null;
  /** Counted so that a close waiting for the delivery knows if one came meanwhile. */
  closes: number;
  /** Where the caret was in the body field, so a re-render puts it back. */
  bodySelection: [number, number] | null;
  /**
   * The writing sheet shown and the page it is for: a later render of the
   * same page changes it in place, so focus, the caret and the hint region
   * (heard when it changes) stay.
   */
  writingSheet: { page: Writing; sheet: HTMLElement } | null;
}

export const newFlowState = (): FlowState => ({
  unpairedShown: false,
  writing: null,
  shown: "none",
  delivery: null,
  closes: 0,
  bodySelection: null,
  writingSheet: null,
});
