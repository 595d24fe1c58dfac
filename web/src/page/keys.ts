// The page's keys: the edit shortcuts a writer expects in its fields, and
// save from the keyboard.
//
// WebKitGTK keeps an undo history for the fields but binds no key to it:
// GTK 3's text key bindings, which it borrows, have no undo, and the
// application menu that would carry Ctrl+Z elsewhere is not there. So the
// page asks the engine itself, as that menu would; the field then hears an
// input event like any other edit, and the draft follows it.

export type PageKey = "undo" | "redo" | "save" | null;

/** What a key press asks of the page, or null for everything the field handles itself. */
export function pageKey(key: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): PageKey {
  // Ctrl on Linux, and Cmd where a view is opened on a Mac's browser.
  if (!(key.ctrlKey || key.metaKey) || key.altKey) return null;
  switch (key.key.toLowerCase()) {
    case "z":
      return key.shiftKey ? "redo" : "undo";
    case "y":
      return key.shiftKey ? null : "redo";
    case "s":
      return key.shiftKey ? null : "save";
    case "enter":
      return key.shiftKey ? null : "save";
    default:
      return null;
  }
}

export interface PageKeyActions {
  /** Saves as the save control would; nothing while it would do nothing. */
  save(): void;
  /** Whether the fields may change now: the writing sheet, and no save holding the page. */
  mayEdit(): boolean;
}

/** Listens on the document for the page's keys. */
export function wirePageKeys(doc: Document, actions: PageKeyActions): void {
  doc.addEventListener("keydown", (key) => {
    if (key.isComposing || key.defaultPrevented) return;
    const asked = pageKey(key);
    if (!asked) return;
    // Never the browser's "save page as", nor a line break in the body,
    // nor an undo into a page that save has taken or that has gone.
    key.preventDefault();
    if (asked === "save") {
      if (!key.repeat) actions.save();
    } else if (actions.mayEdit()) {
      // The page's one history, wherever the focus is on the sheet, as the
      // edit menu's item would have it.
      doc.execCommand(asked);
    }
  });
}
