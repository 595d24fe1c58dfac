// The save: the page held still while it goes into the outbox, then the
// completion sheet and its count while the delivery runs, and the window's
// close once the delivery has ended.
import { addToOutbox, emitEvent, flushOutbox, isUnpaired, store } from "../shared";
import { focusHeard } from "../shared/dom";
import { draftKey, tokenKey } from "../shared/store-keys";
import { cutPage, hasContent } from "./content";
import { newDraft } from "./draft";
import { app, ignore, type Flow } from "./flow-parts";
import type { Writing } from "./flow-state";
import { setCompletionLines, setCompletionNote, showCompletionSheet, showCountdown } from "./sheets";
import { countdownSteps, texts } from "./texts";

// While save runs the sheet stays in view but nothing on it can change.
function holdStill(sheet: HTMLElement): void {
  for (const field of sheet.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("#title, #body"))
    field.readOnly = true;
  for (const control of sheet.querySelectorAll<HTMLButtonElement | HTMLInputElement>("#save, #file, .thumb"))
    control.disabled = true;
  // Not disabled: it keeps its look while the save runs, as before.
  sheet.querySelector("#add-photo")?.setAttribute("aria-disabled", "true");
}

/** Save did not go ahead: the page is the user's again. */
function letGo(flow: Flow, page: Writing, hint: string): void {
  page.taken = false;
  flow.renderWriting(page, hint);
}

export async function savePage(flow: Flow, page: Writing, sheet: HTMLElement): Promise<void> {
  const { state } = flow;
  if (page.taken) return;
  page.taken = true;
  holdStill(sheet);
  // Photos still coming in belong to this page, and every draft write has
  // landed before the draft is deleted.
  await page.photos.settled();
  await page.keeper.settled();
  const token = await store.get(tokenKey).catch(() => null);
  const { title, body } = cutPage(page.draft.title, page.draft.body);
  const photos = page.photos.held();
  if (!token || !hasContent(title, body, photos.length)) return letGo(flow, page, page.hint);
  try {
    await addToOutbox({
      clientId: page.draft.clientId,
      body,
      title,
      pics: photos.map(({ jpeg, width, height }) => ({ jpeg, width, height })),
      entryId: null,
      photosDone: 0,
    });
  } catch {
    // Not queued: the draft stays and the sheet says so instead of
    // "saved". The next save goes under a new id, so that no record the
    // store may still hold under this one is taken for the page.
    page.draft = { ...page.draft, clientId: newDraft().clientId };
    letGo(flow, page, texts.notQueued);
    page.keeper.keep(page.draft);
    return;
  }
  page.keeper.stop();
  if (state.writing === page) state.writing = null;
  // Left behind, the draft comes back at the next opening under a fresh
  // id (the outbox has this one): the person is told here.
  const cleared = await store.del(draftKey).then(
    () => true,
    () => false,
  );
  await emitEvent("desk-saved").catch(ignore);
  showCompleted(flow);
  if (!cleared) setCompletionNote(document, texts.draftNotCleared);
  const delivered = flushOutbox(token).then(
    (empty) => setCompletionLines(document, empty ? texts.delivered : texts.notDelivered),
    // Awaited, so that the delivery has not ended before the sheet says so.
    (failure) => (isUnpaired(failure) ? flow.unpairedWith(token).then(ignore) : undefined),
  );
  const tracked: Promise<void> = delivered.finally(() => {
    if (state.delivery === tracked) state.delivery = null;
  });
  state.delivery = tracked;
}

function showCompleted(flow: Flow): void {
  flow.state.shown = "completion";
  const sheet = showCompletionSheet(app(), texts.notDelivered, countdownSteps);
  flow.wireClose(sheet);
  // Save's place is gone: focus goes to close, whose description (the
  // completion line and the count) is what Orca says of the sheet.
  const close = sheet.querySelector<HTMLElement>("#close");
  if (close) focusHeard(close);
  flow.countdown.start(
    (left) => showCountdown(document, left),
    () => void flow.endCompletion(),
  );
}

/**
 * The count is over. A request of the delivery may be out: ended by the
 * window, its answer would be lost and the step sent again. So the
 * window closes once the delivery has ended, unless something else
 * happened meanwhile (a close, an unpaired message).
 */
export async function endCompletion(flow: Flow): Promise<void> {
  const { state } = flow;
  flow.countdown.stop();
  const sheet = document.querySelector("[data-done]");
  const since = state.closes;
  while (state.delivery) {
    showCountdown(document, texts.stillSending);
    await state.delivery;
  }
  if (sheet?.isConnected && state.closes === since) flow.closePage();
}
