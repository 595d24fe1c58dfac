// The three sheets of the page window. Each replaces the whole content of
// #app; every text from the draft, the service or a failure goes in as
// plain text or as a property value, never as markup.
import { firstCharacters, messageLimit } from "../shared/cut";
import { el, sayIn } from "../shared/dom";
import type { Photo } from "./photos";
import { bodyLimit, photoLimit, texts, titleLimit } from "./texts";

const moveControl = () =>
  el("button", { class: "move", id: "move", type: "button", "aria-label": texts.moveLabel }, texts.move);

const ghostClose = (describedBy?: string) =>
  el("button", { class: "ghost", id: "close", "aria-describedby": describedBy }, texts.close);

const bar = (...children: Node[]) => el("header", { class: "bar", "data-page-drag": "" }, ...children);

// Both fields stay plain: no autocorrection, no capitals, no spell marks.
// Each takes its direction from what is written in it (Hebrew, Arabic).
const fieldAttributes = { autocomplete: "off", autocapitalize: "off", spellcheck: "false", dir: "auto" };

function show(app: HTMLElement, sheet: HTMLElement): HTMLElement {
  app.replaceChildren(sheet);
  return sheet;
}

export interface WritingSheetContent {
  dateLabel: string;
  title: string;
  body: string;
  photos: readonly Photo[];
  hint: string;
  canSave: boolean;
}

export function showWritingSheet(app: HTMLElement, content: WritingSheetContent): HTMLElement {
  const save = el("button", { id: "save" }, texts.save);
  save.disabled = !content.canSave;

  const title = el("input", {
    id: "title",
    maxlength: String(titleLimit),
    ...fieldAttributes,
    placeholder: texts.titlePlaceholder,
    "aria-label": texts.titleLabel,
  });
  title.setAttribute("value", content.title);

  const body = el("textarea", {
    id: "body",
    maxlength: String(bodyLimit),
    ...fieldAttributes,
    placeholder: texts.bodyPlaceholder,
    "aria-label": texts.bodyLabel,
  });
  body.textContent = content.body;

  return show(
    app,
    el(
      "div",
      { class: "sheet" },
      bar(ghostClose(), el("div", { class: "when" }, content.dateLabel), save),
      title,
      body,
      photoRow(content.photos),
      // Said when it changes: the sheet keeps it while the page is written.
      el("div", { class: "hint", role: "status" }, firstCharacters(content.hint, messageLimit)),
      moveControl(),
    ),
  );
}

/** The photos and the control that adds one: a button, so keys and screen readers reach it. */
export function photoRow(photos: readonly Photo[]): HTMLElement {
  const pics = el("div", { class: "pics", id: "pics" });
  photos.forEach((photo, i) => {
    pics.append(
      el(
        "button",
        { class: "thumb", "data-i": String(i), "aria-label": texts.removePhotoLabel },
        el("img", { src: photo.url, alt: "" }),
      ),
    );
  });
  if (photos.length < photoLimit) {
    const file = el("input", {
      type: "file",
      id: "file",
      accept: "image/*",
      multiple: "",
      tabindex: "-1",
      "aria-hidden": "true",
    });
    pics.append(
      el(
        "button",
        { class: "add", id: "add-photo", type: "button", "aria-label": texts.addPhotoLabel },
        texts.addPhoto,
      ),
      file,
    );
  }
  return pics;
}

export function showCompletionSheet(
  app: HTMLElement,
  lines: readonly [string, string],
  secondsLeft: number,
): HTMLElement {
  return show(
    app,
    el(
      "div",
      { class: "sheet", "data-done": "1" },
      bar(ghostClose("when done closes"), el("div", { class: "when", id: "when" }, lines[0])),
      el("p", { class: "done", id: "done", role: "status" }, lines[1]),
      el("div", { class: "closes", id: "closes", role: "status" }, String(secondsLeft)),
      moveControl(),
    ),
  );
}

/** Sets the completion lines if the completion sheet is still shown. */
export function setCompletionLines(doc: Document, lines: readonly [string, string]): void {
  if (!doc.querySelector("[data-done]")) return;
  const when = doc.getElementById("when");
  const done = doc.getElementById("done");
  if (when) when.textContent = lines[0];
  if (done) sayIn(done, lines[1]);
}

/** A word under the completion lines (what did not go as it should), if that sheet is still shown. */
export function setCompletionNote(doc: Document, note: string): void {
  const sheet = doc.querySelector("[data-done]");
  if (!sheet) return;
  let shown = sheet.querySelector(".hint");
  if (!shown) {
    shown = el("div", { class: "hint", role: "status" });
    sheet.querySelector("#closes")?.before(shown);
  }
  sayIn(shown, firstCharacters(note, messageLimit));
}

/** The seconds left, or a word while the window waits to close. */
export function showCountdown(doc: Document, left: number | string): void {
  const closes = doc.getElementById("closes");
  if (closes) sayIn(closes, String(left));
}

/** The writing sheet's hint, in place. */
export function setHint(doc: Document, hint: string): void {
  const shown = doc.querySelector(".sheet .hint");
  if (shown) sayIn(shown, firstCharacters(hint, messageLimit));
}

export function showMessageSheet(app: HTMLElement, message: string): HTMLElement {
  return show(
    app,
    el(
      "div",
      { class: "sheet" },
      el("p", { class: "wall" }, firstCharacters(message, messageLimit)),
      el("button", { id: "close" }, texts.close),
      moveControl(),
    ),
  );
}
