// The page window's life after start: the writing sheet and its controls,
// the save flow, the completion sheet, unpairing and closing.
import { addToOutbox, applyLookAndPaper, callCommand, emitEvent, flushOutbox, isUnpaired, store, type DeskState } from "../shared";
import { cutPage, hasContent } from "./content";
import { createCountdown } from "./countdown";
import { dateLabel } from "./date-label";
import { draftKey, draftText, type Draft } from "./draft";
import { wireMoving } from "./moving";
import { carriesFiles, takePhotos, type Photo } from "./photos";
import {
  setCompletionLines,
  showCompletionSheet,
  showCountdown,
  showMessageSheet,
  showWritingSheet,
} from "./sheets";
import { countdownSteps, texts } from "./texts";

const ignore = () => undefined;
const countdown = createCountdown();

const app = () => document.getElementById("app")!;

// Set once the window has said "unpaired": nothing renders over that.
let unpairedShown = false;

export const hasUnpaired = () => unpairedShown;

export function closePage(): void {
  countdown.stop();
  void callCommand("close_page").catch(ignore);
}

function wireClose(sheet: HTMLElement): void {
  sheet.querySelector("#close")?.addEventListener("click", closePage);
  wireMoving(sheet);
}

export function showMessage(message: string): void {
  countdown.stop();
  wireClose(showMessageSheet(app(), message));
}

/** The token no longer works: forget it and say so. */
export function unpair(): void {
  unpairedShown = true;
  void store.del("token").catch(ignore);
  showMessage(texts.unpaired);
}

export interface Writing {
  desk: DeskState;
  draft: Draft;
  photos: Photo[];
}

// Where the caret was in the body field, so a re-render puts it back.
let bodySelection: [number, number] | null = null;

export function renderWriting({ desk, draft, photos }: Writing, hint: string): void {
  if (unpairedShown) return;
  applyLookAndPaper(desk);
  const sheet = showWritingSheet(app(), {
    dateLabel: dateLabel(desk.today_key) ?? "",
    title: draft.title,
    body: draft.body,
    photos,
    hint,
    canSave: hasContent(draft.title, draft.body, photos.length),
  });
  wireClose(sheet);
  const title = sheet.querySelector<HTMLInputElement>("#title")!;
  const body = sheet.querySelector<HTMLTextAreaElement>("#body")!;
  const save = sheet.querySelector<HTMLButtonElement>("#save")!;
  const current = (): Draft => ({ clientId: draft.clientId, body: body.value, title: title.value });

  const onInput = () => {
    const typed = current();
    void store.set(draftKey, draftText(typed)).catch(ignore);
    save.disabled = !hasContent(typed.title, typed.body, photos.length);
  };
  title.addEventListener("input", onInput);
  body.addEventListener("input", onInput);
  const remember = () => (bodySelection = [body.selectionStart, body.selectionEnd]);
  body.addEventListener("blur", remember);

  save.addEventListener("click", () => {
    const { body: b, title: t } = current();
    void savePage(draft.clientId, t, b, photos, sheet);
  });

  const again = (next: Photo[]) => {
    // The user may have saved or been unpaired meanwhile.
    if (!sheet.isConnected) return;
    if (document.activeElement === body) remember();
    renderWriting({ desk, draft: current(), photos: next }, "");
  };
  const take = (files: FileList | null | undefined) => {
    if (!files || files.length === 0) return;
    void takePhotos(photos, Array.from(files)).then(again);
  };
  const file = sheet.querySelector<HTMLInputElement>("#file");
  file?.addEventListener("change", () => take(file.files));
  for (const thumb of sheet.querySelectorAll<HTMLButtonElement>(".thumb")) {
    thumb.addEventListener("click", () => again(photos.filter((_, i) => String(i) !== thumb.dataset.i)));
  }

  // Only file drags are drops: text dragged within the body moves as usual.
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
    take(drop.dataTransfer?.files);
  });

  if (!document.activeElement || document.activeElement === document.body) {
    const end = body.value.length;
    const [from, to] = bodySelection ?? [end, end];
    body.focus();
    body.setSelectionRange(Math.min(from, end), Math.min(to, end));
  }
}

async function savePage(clientId: string, title: string, body: string, photos: readonly Photo[], sheet: HTMLElement) {
  const token = await store.get("token").catch(() => null);
  if (!token) return;
  const page = cutPage(title, body);
  if (!hasContent(page.title, page.body, photos.length)) return;
  try {
    await addToOutbox({
      clientId,
      body: page.body,
      title: page.title,
      pics: photos.map(({ jpeg, width, height }) => ({ jpeg, width, height })),
      entryId: null,
      photosDone: 0,
    });
  } catch {
    // Not queued: the draft stays and the sheet says so instead of "saved".
    const hint = sheet.querySelector(".hint");
    if (hint && sheet.isConnected) hint.textContent = texts.notQueued;
    return;
  }
  await store.del(draftKey).catch(ignore);
  await emitEvent("desk-saved").catch(ignore);
  showCompleted();
  flushOutbox(token).then(
    (empty) => setCompletionLines(document, empty ? texts.delivered : texts.notDelivered),
    (failure) => {
      if (isUnpaired(failure)) unpair();
    },
  );
}

function showCompleted(): void {
  const sheet = showCompletionSheet(app(), texts.notDelivered, countdownSteps);
  wireClose(sheet);
  countdown.start((left) => showCountdown(document, left), closePage);
}
