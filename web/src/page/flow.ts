// The page window's life after start: the writing sheet and its controls,
// the save flow, the completion sheet, unpairing and closing.
import {
  addToOutbox,
  applyLookAndPaper,
  callCommand,
  emitEvent,
  flushOutbox,
  forgetPairing,
  isUnpaired,
  store,
  type DeskState,
} from "../shared";
import { cutPage, hasContent } from "./content";
import { createCountdown } from "./countdown";
import { dateLabel } from "./date-label";
import { draftKey, tokenKey } from "../shared/store-keys";
import { draftText, newDraft, type Draft } from "./draft";
import { createDraftKeeper, oneWriteAtATime, type DraftKeeper } from "./draft-keeper";
import { createIntake, type Intake } from "./intake";
import { wireMoving } from "./moving";
import { carriesFiles, takePhoto, type Photo } from "./photos";
import { focusHeard, keepFocus } from "../shared/dom";
import {
  photoRow,
  setCompletionLines,
  setCompletionNote,
  setHint,
  showCompletionSheet,
  showCountdown,
  showMessageSheet,
  showWritingSheet,
} from "./sheets";
import { countdownSteps, photoLimit, texts } from "./texts";

const ignore = () => undefined;
const app = () => document.getElementById("app")!;

/** The page being written, from the first sheet until save has it in the outbox. */
interface Writing {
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
type Shown = "none" | "message" | "writing" | "completion";

/** The page window of this document: what it holds, and what it does. */
export function createPageWindow() {
  const countdown = createCountdown();
  // Set once the window has said "unpaired": nothing renders over that.
  let unpairedShown = false;
  let writing: Writing | null = null;
  let shown: Shown = "none";
  // The delivery save started, until it has ended.
  let delivery: Promise<void> | null = null;
  // Counted so that a close waiting for the delivery knows if one came meanwhile.
  let closes = 0;
  // Where the caret was in the body field, so a re-render puts it back.
  let bodySelection: [number, number] | null = null;

  function closePage(): void {
    countdown.stop();
    closes += 1;
    void callCommand("close_page").catch(ignore);
  }

  function wireClose(sheet: HTMLElement, close: () => void = closePage): void {
    sheet.querySelector("#close")?.addEventListener("click", close);
    wireMoving(sheet);
  }

  function showMessage(message: string): HTMLElement {
    countdown.stop();
    shown = "message";
    const sheet = showMessageSheet(app(), message);
    wireClose(sheet);
    return sheet;
  }

  /**
   * A request sent with `token` failed as unpaired: forget that token and
   * say so. The desk may have paired anew while the request was out; the
   * new token stays, and nothing is said. True when the window is unpaired
   * now.
   */
  async function unpairedWith(token: string): Promise<boolean> {
    // A store that cannot be read is taken to hold the token still.
    const held = await store.get(tokenKey).catch(() => token);
    if (held !== null && held !== token) return false;
    unpairedShown = true;
    // The banana the desk last knew goes with the token.
    if (held !== null) void forgetPairing();
    showMessage(texts.unpaired);
    return true;
  }

  function startWriting(desk: DeskState, draft: Draft, hint: string): void {
    const page: Writing = {
      desk,
      draft,
      photos: createIntake(takePhoto, photoLimit, (photo) => photo.note),
      taken: false,
      keeper: createDraftKeeper({
        write: oneWriteAtATime((draft: Draft) => store.set(draftKey, draftText(draft))),
        onKept: (kept) => {
          if (kept) page.closeArmed = false;
          showHint(page);
        },
        mayWrite: () => !page.taken,
      }),
      hint,
      closeArmed: false,
    };
    writing = page;
    renderWriting(page, hint);
  }

  /** What the hint says: the words not kept go over anything else. */
  function hintOf(page: Writing): string {
    if (page.keeper.kept()) return page.hint;
    if (page.hint === texts.notQueued) return texts.notSavedNorKept;
    return page.closeArmed ? texts.notKeptAtClose : texts.notKept;
  }

  function showHint(page: Writing): void {
    if (page === writing && shown === "writing") setHint(document, hintOf(page));
  }

  // The writing sheet shown and the page it is for: a later render of the
  // same page changes it in place, so focus, the caret and the hint region
  // (heard when it changes) stay.
  let writingSheet: { page: Writing; sheet: HTMLElement } | null = null;

  function renderWriting(page: Writing, hint: string): void {
    if (unpairedShown || page !== writing) return;
    page.hint = hint;
    const photos = page.photos.held();
    if (shown === "writing" && writingSheet?.page === page && writingSheet.sheet.isConnected) {
      renewWriting(page, writingSheet.sheet, photos);
      return;
    }
    shown = "writing";
    applyLookAndPaper(page.desk);
    const sheet = showWritingSheet(app(), {
      dateLabel: dateLabel(page.desk.today_key) ?? "",
      title: page.draft.title,
      body: page.draft.body,
      photos,
      hint: hintOf(page),
      canSave: hasContent(page.draft.title, page.draft.body, photos.length),
    });
    writingSheet = { page, sheet };
    wireClose(sheet, () => void closeWriting(page));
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
    body.addEventListener("blur", () => (bodySelection = [body.selectionStart, body.selectionEnd]));

    save.addEventListener("click", () => void savePage(page, sheet));

    wirePhotos(page, sheet.querySelector<HTMLElement>("#pics")!, photos);

    // Only file drags are drops: text dragged within the body moves as usual.
    // A file drag is always accepted, so a file dropped while save runs is
    // refused by the intake rather than opened by the browser in place of the page.
    sheet.addEventListener("dragover", (drag) => {
      if (!carriesFiles(drag.dataTransfer)) return;
      drag.preventDefault();
      sheet.classList.add("drop");
    });
    sheet.addEventListener("dragleave", () => sheet.classList.remove("drop"));
    sheet.addEventListener("drop", (drop) => {
      sheet.classList.remove("drop");
      if (!carriesFiles(drop.dataTransfer)) return;
      drop.preventDefault();
      takePhotos(page, drop.dataTransfer?.files);
    });

    focusBody(sheet);
  }

  function takePhotos(page: Writing, files: FileList | null | undefined): void {
    if (!files || files.length === 0 || page.taken) return;
    void page.photos.add(Array.from(files)).then((notes) => renderAgain(page, notes.join(" ")));
  }

  function wirePhotos(page: Writing, pics: HTMLElement, photos: readonly Photo[]): void {
    const file = pics.querySelector<HTMLInputElement>("#file");
    file?.addEventListener("change", () => takePhotos(page, file.files));
    pics.querySelector("#add-photo")?.addEventListener("click", () => {
      if (!page.taken) file?.click();
    });
    for (const thumb of pics.querySelectorAll<HTMLButtonElement>(".thumb")) {
      const photo = photos[Number(thumb.dataset.i)];
      thumb.addEventListener("click", () => {
        if (page.taken) return;
        page.photos.remove(photo);
        renderAgain(page);
      });
    }
  }

  // The same page again: new photos, the page the user's again after a
  // failed save, a new hint. Focus goes back to the control that stood in
  // the same place.
  function renewWriting(page: Writing, sheet: HTMLElement, photos: readonly Photo[]): void {
    const restoreFocus = keepFocus(sheet);
    const pics = photoRow(photos);
    sheet.querySelector("#pics")?.replaceWith(pics);
    wirePhotos(page, pics, photos);
    for (const field of sheet.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("#title, #body"))
      field.readOnly = false;
    for (const control of sheet.querySelectorAll<HTMLButtonElement>("#save, .thumb")) control.disabled = false;
    sheet.querySelector("#add-photo")?.removeAttribute("aria-disabled");
    sheet.querySelector<HTMLButtonElement>("#save")!.disabled = !hasContent(
      page.draft.title,
      page.draft.body,
      photos.length,
    );
    setHint(document, hintOf(page));
    if (!restoreFocus()) focusBody(sheet);
  }

  function focusBody(sheet: HTMLElement): void {
    const active = document.activeElement;
    if (active && active !== document.body && sheet.contains(active)) return;
    const body = sheet.querySelector<HTMLTextAreaElement>("#body");
    if (!body) return;
    const end = body.value.length;
    const [from, to] = bodySelection ?? [end, end];
    body.setSelectionRange(Math.min(from, end), Math.min(to, end));
    focusHeard(body);
  }

  /** The sheet again after a photo change, unless save has the page by now; the hint says what is given. */
  function renderAgain(page: Writing, hint = ""): void {
    if (page.taken) return;
    const body = document.querySelector<HTMLTextAreaElement>("#body");
    if (body && document.activeElement === body) bodySelection = [body.selectionStart, body.selectionEnd];
    renderWriting(page, hint);
  }

  // While save runs the sheet stays in view but nothing on it can change.
  function holdStill(sheet: HTMLElement): void {
    for (const field of sheet.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("#title, #body"))
      field.readOnly = true;
    for (const control of sheet.querySelectorAll<HTMLButtonElement | HTMLInputElement>("#save, #file, .thumb"))
      control.disabled = true;
    // Not disabled: it keeps its look while the save runs, as before.
    sheet.querySelector("#add-photo")?.setAttribute("aria-disabled", "true");
  }

  /**
   * The close control of the writing sheet. Words the store has not taken
   * are written once more first; if they still are not kept the window
   * says so and stays, and a second close lets them go.
   */
  async function closeWriting(page: Writing): Promise<void> {
    if (page.closeArmed || page.taken) return closePage();
    page.closeArmed = true;
    if (await page.keeper.again()) return closePage();
    showHint(page);
  }

  /**
   * Escape closes the window only when nothing would be lost: not over
   * photos (the draft keeps text only), words the store has not taken, or
   * a save under way. On the completion sheet it ends the count early.
   */
  function escape(): void {
    if (shown === "completion") return void endCompletion();
    const page = writing;
    if (shown === "writing" && page) {
      if (page.taken || page.photos.busy() || page.photos.held().length > 0 || !page.keeper.kept()) return;
    }
    closePage();
  }

  /** Ctrl+S or Ctrl+Enter: the save control's own click, while it may be pressed. */
  function saveByKey(): void {
    if (shown !== "writing") return;
    const save = app().querySelector<HTMLButtonElement>(".sheet #save");
    if (save && !save.disabled) save.click();
  }

  /** Whether the page's fields may change: the writing sheet, and save not holding it. */
  function mayEdit(): boolean {
    return shown === "writing" && writing !== null && !writing.taken;
  }

  /** Save did not go ahead: the page is the user's again. */
  function letGo(page: Writing, hint: string): void {
    page.taken = false;
    renderWriting(page, hint);
  }

  async function savePage(page: Writing, sheet: HTMLElement): Promise<void> {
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
    if (!token || !hasContent(title, body, photos.length)) return letGo(page, page.hint);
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
      letGo(page, texts.notQueued);
      page.keeper.keep(page.draft);
      return;
    }
    page.keeper.stop();
    if (writing === page) writing = null;
    // Left behind, the draft comes back at the next opening under a fresh
    // id (the outbox has this one): the person is told here.
    const cleared = await store.del(draftKey).then(
      () => true,
      () => false,
    );
    await emitEvent("desk-saved").catch(ignore);
    showCompleted();
    if (!cleared) setCompletionNote(document, texts.draftNotCleared);
    const delivered = flushOutbox(token).then(
      (empty) => setCompletionLines(document, empty ? texts.delivered : texts.notDelivered),
      // Awaited, so that the delivery has not ended before the sheet says so.
      (failure) => (isUnpaired(failure) ? unpairedWith(token).then(ignore) : undefined),
    );
    const tracked: Promise<void> = delivered.finally(() => {
      if (delivery === tracked) delivery = null;
    });
    delivery = tracked;
  }

  function showCompleted(): void {
    shown = "completion";
    const sheet = showCompletionSheet(app(), texts.notDelivered, countdownSteps);
    wireClose(sheet);
    // Save's place is gone: focus goes to close, whose description (the
    // completion line and the count) is what Orca says of the sheet.
    const close = sheet.querySelector<HTMLElement>("#close");
    if (close) focusHeard(close);
    countdown.start(
      (left) => showCountdown(document, left),
      () => void endCompletion(),
    );
  }

  /**
   * The count is over. A request of the delivery may be out: ended by the
   * window, its answer would be lost and the step sent again. So the
   * window closes once the delivery has ended, unless something else
   * happened meanwhile (a close, an unpaired message).
   */
  async function endCompletion(): Promise<void> {
    countdown.stop();
    const sheet = document.querySelector("[data-done]");
    const since = closes;
    while (delivery) {
      showCountdown(document, texts.stillSending);
      await delivery;
    }
    if (sheet?.isConnected && closes === since) closePage();
  }

  return {
    closePage,
    escape,
    saveByKey,
    mayEdit,
    showMessage,
    unpairedWith,
    startWriting,
    hasUnpaired: () => unpairedShown,
  };
}

export type PageWindow = ReturnType<typeof createPageWindow>;
