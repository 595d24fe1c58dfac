// The page window's life after start: the writing sheet and its controls,
// the save flow, the completion sheet, unpairing and closing. One state
// object (flow-state.ts) is shared by the parts: the window's own controls
// (window-controls.ts), the writing sheet (writing.ts), the draft's keeping
// (keeping.ts), the photos (photo-controls.ts) and the save with its
// completion sheet (saving.ts), joined here through flow-parts.ts.
import type { DeskState } from "../shared";
import { createCountdown } from "./countdown";
import type { Draft } from "./draft";
import type { Flow } from "./flow-parts";
import { newFlowState } from "./flow-state";
import { closeWriting, hintOf, keeperFor } from "./keeping";
import { wireDrops, wirePhotos } from "./photo-controls";
import { endCompletion, savePage } from "./saving";
import { closePage, escape, mayEdit, saveByKey, showMessage, unpairedWith, wireClose } from "./window-controls";
import { renderAgain, renderWriting, startWriting } from "./writing";

/** The page window of this document: what it holds, and what it does. */
export function createPageWindow() {
  const state = newFlowState();
  const flow: Flow = {
    state,
    countdown: createCountdown(),
    closePage: () => closePage(flow),
    wireClose: (sheet, close) => wireClose(flow, sheet, close),
    showMessage: (message) => showMessage(flow, message),
    unpairedWith: (token) => unpairedWith(flow, token),
    renderWriting: (page, hint) => renderWriting(flow, page, hint),
    renderAgain: (page, hint) => renderAgain(flow, page, hint),
    keeperFor: (page) => keeperFor(flow, page),
    hintOf,
    closeWriting: (page) => closeWriting(flow, page),
    wirePhotos: (page, pics, photos) => wirePhotos(flow, page, pics, photos),
    wireDrops: (page, sheet) => wireDrops(flow, page, sheet),
    savePage: (page, sheet) => savePage(flow, page, sheet),
    endCompletion: () => endCompletion(flow),
  };
  return {
    closePage: flow.closePage,
    escape: () => escape(flow),
    saveByKey: () => saveByKey(flow),
    mayEdit: () => mayEdit(flow),
    showMessage: flow.showMessage,
    unpairedWith: flow.unpairedWith,
    startWriting: (desk: DeskState, draft: Draft, hint: string) => startWriting(flow, desk, draft, hint),
    hasUnpaired: () => state.unpairedShown,
  };
}

export type PageWindow = ReturnType<typeof createPageWindow>;
