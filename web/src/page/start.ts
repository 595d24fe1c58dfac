// What the page window does when its content loads: token, the start-up
// flush, the draft, the desk state, then the first sheet.
import { flushOutbox, isUnpaired, state, store, takenIds, type DeskState } from "../shared";
import { failureMessage, messageLimit } from "../shared/cut";
import { keepTabInside } from "../shared/dom";
import { dateLabel, utcDayKey } from "./date-label";
import { draftKey, tokenKey } from "../shared/store-keys";
import { apartFromTaken, readDraft } from "./draft";
import { createPageWindow, type PageWindow } from "./flow";
import { wirePageKeys } from "./keys";
import { openingWaitMs, texts } from "./texts";

async function deskState(token: string): Promise<{ desk: DeskState; hint: string } | "unpaired"> {
  try {
    const desk = await state(token);
    if (dateLabel(desk.today_key) === null) throw new Error(texts.noDate);
    return { desk, hint: "" };
  } catch (failure) {
    if (isUnpaired(failure)) return "unpaired";
    // Without the service the page still opens, dated by the UTC calendar.
    return { desk: { today_key: utcDayKey(new Date()) }, hint: failureMessage(failure, messageLimit) || texts.offline };
  }
}

export async function startPage(): Promise<void> {
  const page = createPageWindow();
  // Escape closes the window when nothing would be lost, even before the first sheet.
  document.addEventListener("keydown", (key) => {
    if (key.key === "Escape" && !key.isComposing) page.escape();
  });
  wirePageKeys(document, { save: page.saveByKey, mayEdit: page.mayEdit });
  keepTabInside(document);
  // A start that takes long (a service that never answers) must not leave
  // an empty window that takes the pointer with nothing to close it by.
  let started = false;
  const waiting = setTimeout(() => {
    // Marked, so that it is not taken for the first sheet.
    if (!started && !page.hasUnpaired()) page.showMessage(texts.opening).dataset.opening = "";
  }, openingWaitMs);
  try {
    await startOnce(page);
  } finally {
    started = true;
    clearTimeout(waiting);
  }
}

async function startOnce(page: PageWindow): Promise<void> {
  const token = await store.get(tokenKey).catch(() => null);
  if (!token) {
    page.showMessage(texts.pairFirst);
    return;
  }
  flushOutbox(token).catch((failure) => {
    if (isUnpaired(failure)) void page.unpairedWith(token);
  });
  const text = await store.get(draftKey).catch(() => null);
  const stored = readDraft(text);
  const draft = apartFromTaken(stored, text ? await takenIds().catch(() => null) : []);
  // The words of a page saved already, whose draft was not deleted: the
  // person is told why they are back.
  const savedAgain = draft !== stored && (stored.body !== "" || stored.title !== "");
  const answer = await deskState(token);
  if (answer === "unpaired") {
    // Paired anew meanwhile: start again with the new token.
    if (!(await page.unpairedWith(token))) await startOnce(page);
    return;
  }
  page.startWriting(answer.desk, draft, answer.hint || (savedAgain ? texts.savedDraftBack : ""));
}
