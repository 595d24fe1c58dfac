// The draft's keeping while the page is written: every input written to
// the store, what the hint says while the words are not kept, and the close
// that tries once more before it lets them go.
import { store } from "../shared";
import { draftKey } from "../shared/store-keys";
import { draftText, type Draft } from "./draft";
import { createDraftKeeper, oneWriteAtATime, type DraftKeeper } from "./draft-keeper";
import type { Flow } from "./flow-parts";
import type { Writing } from "./flow-state";
import { setHint } from "./sheets";
import { texts } from "./texts";

export function keeperFor(flow: Flow, page: () => Writing): DraftKeeper {
  return createDraftKeeper({
    write: oneWriteAtATime((draft: Draft) => store.set(draftKey, draftText(draft))),
    onKept: (kept) => {
      if (kept) page().closeArmed = false;
      showHint(flow, page());
    },
    mayWrite: () => !page().taken,
  });
}

/** What the hint says: the words not kept go over anything else. */
export function hintOf(page: Writing): string {
  if (page.keeper.kept()) return page.hint;
  // Once a close is held, the next one lets the words go: that is said
  // whatever else went wrong before.
  if (page.closeArmed) return texts.notKeptAtClose;
  if (page.hint === texts.notQueued) return texts.notSavedNorKept;
  return texts.notKept;
}

function showHint({ state }: Flow, page: Writing): void {
  if (page === state.writing && state.shown === "writing") setHint(document, hintOf(page));
}

/**
 * The close control of the writing sheet. Words the store has not taken
 * are written once more first; if they still are not kept the window
 * says so and stays, and a second close lets them go.
 */
export async function closeWriting(flow: Flow, page: Writing): Promise<void> {
  if (page.closeArmed || page.taken) return flow.closePage();
  page.closeArmed = true;
  if (await page.keeper.again()) return flow.closePage();
  showHint(flow, page);
}
