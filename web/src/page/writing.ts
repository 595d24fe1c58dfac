// The writing sheet: the page's fields, its first render and the renders of
// the same page in place, and where focus and the caret go.
import { applyLookAndPaper, type DeskState } from "../shared";
import { focusHeard, keepFocus } from "../shared/dom";
import { hasContent } from "./content";
import { dateLabel } from "./date-label";
import type { Draft } from "./draft";
import { app, type Flow } from "./flow-parts";
import type { Writing } from "./flow-state";
import { createIntake } from "./intake";
import { takePhoto, type Photo } from "./photos";
import { photoRow, setHint, showWritingSheet } from "./sheets";
import { photoLimit } from "./texts";

export function startWriting(flow: Flow, desk: DeskState, draft: Draft, hint: string): void {
  const page: Writing = {
    desk,
    draft,
    photos: createIntake(takePhoto, photoLimit, (photo) => photo.note),
    taken: false,
    keeper: flow.keeperFor(() => page),
    hint,
    closeArmed: false,
  };
  flow.state.writing = page;
  flow.renderWriting(page, hint);
}

export function renderWriting(flow: Flow, page: Writing, hint: string): void {
  const { state } = flow;
  if (state.unpairedShown || page !== state.writing) return;
  page.hint = hint;
  const photos = page.photos.held();
  if (state.shown === "writing" && state.writingSheet?.page === page && state.writingSheet.sheet.isConnected) {
    renewWriting(flow, page, state.writingSheet.sheet, photos);
    return;
  }
  state.shown = "writing";
  applyLookAndPaper(page.desk);
  const sheet = showWritingSheet(app(), {
    dateLabel: dateLabel(page.desk.today_key) ?? "",
    title: page.draft.title,
    body: page.draft.body,
    photos,
    hint: flow.hintOf(page),
    canSave: hasContent(page.draft.title, page.draft.body, photos.length),
  });
  state.writingSheet = { page, sheet };
  flow.wireClose(sheet, () => void flow.closeWriting(page));
  const title = sheet.querySelector<HTMLInputElement>("#title")!;
  const body = sheet.querySelector<HTMLTextAreaElement>("#body")!;
  const save = sheet.querySelector<HTMLButtonElement>("#save")!;

  const onInput = () => {
    // Once save has the page its id is the outbox's: it must never come
    // back as a draft, or the next page would be taken for this one.
    if (page.taken) return;
    page.draft = { clientId: page.draft.clientId, body: body.value, title: title.value };
    page.keeper.keep(page.draft);
    save.disabled = !hasContent(page.draft.title, page.draft.body, page.photos.held().length);
  };
  title.addEventListener("input", onInput);
  body.addEventListener("input", onInput);
  body.addEventListener("blur", () => (state.bodySelection = [body.selectionStart, body.selectionEnd]));

  save.addEventListener("click", () => void flow.savePage(page, sheet));

  flow.wirePhotos(page, sheet.querySelector<HTMLElement>("#pics")!, photos);
  flow.wireDrops(page, sheet);

  focusBody(flow, sheet);
}

// The same page again: new photos, the page the user's again after a
// failed save, a new hint. Focus goes back to the control that stood in
// the same place.
function renewWriting(flow: Flow, page: Writing, sheet: HTMLElement, photos: readonly Photo[]): void {
  const restoreFocus = keepFocus(sheet);
  const pics = photoRow(photos);
  sheet.querySelector("#pics")?.replaceWith(pics);
  flow.wirePhotos(page, pics, photos);
  for (const field of sheet.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("#title, #body"))
    field.readOnly = false;
  for (const control of sheet.querySelectorAll<HTMLButtonElement>("#save, .thumb")) control.disabled = false;
  sheet.querySelector("#add-photo")?.removeAttribute("aria-disabled");
  sheet.querySelector<HTMLButtonElement>("#save")!.disabled = !hasContent(
    page.draft.title,
    page.draft.body,
    photos.length,
  );
  setHint(document, flow.hintOf(page));
  if (!restoreFocus()) focusBody(flow, sheet);
}

function focusBody({ state }: Flow, sheet: HTMLElement): void {
  const active = document.activeElement;
  if (active && active !== document.body && sheet.contains(active)) return;
  const body = sheet.querySelector<HTMLTextAreaElement>("#body");
  if (!body) return;
  const end = body.value.length;
  const [from, to] = state.bodySelection ?? [end, end];
  body.setSelectionRange(Math.min(from, end), Math.min(to, end));
  focusHeard(body);
}

/** The sheet again after a photo change, unless save has the page by now; the hint says what is given. */
export function renderAgain(flow: Flow, page: Writing, hint = ""): void {
  if (page.taken) return;
  const body = document.querySelector<HTMLTextAreaElement>("#body");
  if (body && document.activeElement === body) flow.state.bodySelection = [body.selectionStart, body.selectionEnd];
  flow.renderWriting(page, hint);
}
