// What the parts of the page window share: its one state object and the
// operations each part offers the others. The parts take it as their first
// argument and reach one another only through it; flow.ts puts it together.
import type { createCountdown } from "./countdown";
import type { DraftKeeper } from "./draft-keeper";
import type { FlowState, Writing } from "./flow-state";
import type { Photo } from "./photos";

export interface Flow {
  readonly state: FlowState;
  /** The completion sheet's count. */
  readonly countdown: ReturnType<typeof createCountdown>;
  // The window's own controls (window-controls.ts).
  closePage(): void;
  /** The sheet's close control (closing the window unless told otherwise) and its moving. */
  wireClose(sheet: HTMLElement, close?: () => void): void;
  showMessage(message: string): HTMLElement;
  unpairedWith(token: string): Promise<boolean>;
  // The writing sheet (writing.ts).
  renderWriting(page: Writing, hint: string): void;
  renderAgain(page: Writing, hint?: string): void;
  // The draft's keeping (keeping.ts).
  /** The page's draft keeper; `page` gives the page it keeps once that is made. */
  keeperFor(page: () => Writing): DraftKeeper;
  hintOf(page: Writing): string;
  closeWriting(page: Writing): Promise<void>;
  // The photos (photo-controls.ts).
  wirePhotos(page: Writing, pics: HTMLElement, photos: readonly Photo[]): void;
  wireDrops(page: Writing, sheet: HTMLElement): void;
  // The save and its completion sheet (saving.ts).
  savePage(page: Writing, sheet: HTMLElement): Promise<void>;
  endCompletion(): Promise<void>;
}

export const ignore = () => undefined;
export const app = () => document.getElementById("app")!;
