// The pairing card: the code from the phone in, a token out.
import { client } from "../shared/app";
import { attachPressRule, button, el, focusHeard, sayIn } from "../shared/dom";
import { callCommand, store } from "../shared/runtime";
import { tokenKey } from "../shared/store-keys";
import { isWholeCode, normaliseCode, pairingFailureMessage, wrongCodeMessage } from "./code";
import { clientSettings } from "../shared/settings";
import { cannotComeYet, noPhoneLine, pairedHeading } from "./texts";

const ignore = () => undefined;
// Orca 43 says the key pressed when it gets to it, up to a tenth of a
// second after the view has it, and stops what it was saying to.
const afterKeyEchoMs = 400;
const noPhone = noPhoneLine(clientSettings.serviceUrl);
// What the field is described by until a message takes their place.
const helpIds = noPhone ? "code-help no-phone" : "code-help";

export interface PairingDeps {
  /** Runs each time the card is drawn, before it is in the page. */
  onShow(): void;
  /** Fits the window to what it shows now. */
  resize(): Promise<void>;
}

export interface Pairing {
  /**
   * Shows the card, with `message` under the field. Resolves with the token
   * once a claim gives one and it is stored; a card replaced before then
   * never resolves.
   */
  show(message?: string | null): Promise<string>;
  /**
   * The card once a claim has given a token but the banana cannot come yet:
   * why (`reason`, when there is one), and nothing to pair with.
   */
  showWaiting(reason: string | null): void;
}

export function createPairing({ onShow, resize }: PairingDeps): Pairing {
  let submitting = false;

  // The card in the page, dragged by its background, the window fitted to it.
  function place(card: HTMLElement): void {
    document.getElementById("app")!.replaceChildren(card);
    attachPressRule(card, { dragAtOnce: "background" });
    resize().catch(ignore);
  }

  const quitButton = () => {
    const quit = button("quit", "quit", "ghost");
    quit.addEventListener("click", () => void callCommand("quit").catch(ignore));
    return quit;
  };

  // The card's controls while it is shown; a failed code updates them in
  // place, so the typed code stays and the message is heard.
  let form: { field: HTMLInputElement; go: HTMLButtonElement; message: HTMLElement; submitTyped: () => void } | null =
    null;
  let waiting: HTMLElement | null = null;
  let sayLater: ReturnType<typeof setTimeout> | undefined;

  // Always in the card, empty until there is something to say. A message
  // is focused to be heard (see showFailure), named by its text, which is
  // all Orca says of a focused alert; keys go on to the field.
  function messageRegion(message: string | null): HTMLElement {
    const region = el("div", { class: "err", id: "code-message", role: "alert" }, message ?? "");
    if (message) region.setAttribute("aria-label", message);
    handKeysToField(
      region,
      () => form?.field,
      () => form?.submitTyped(),
    );
    return region;
  }

  // Keys that only move between controls or leave stay with the message;
  // Enter tries the code again, and the rest go on in the field.
  const staysOnMessage = new Set(["Tab", "Escape", "Shift", "Control", "Alt", "Meta"]);
  function handKeysToField(message: HTMLElement, field: () => HTMLInputElement | undefined, onEnter: () => void): void {
    message.tabIndex = -1;
    message.addEventListener("keydown", (key) => {
      if (key.key === "Enter") return onEnter();
      const to = field();
      if (staysOnMessage.has(key.key) || !to) return;
      to.focus();
      // WebKitGTK does not hand the key on to the field it has just
      // focused: a character or a deletion is done there by the editor, as
      // the key would have done it (input events and undo the same).
      const plain = !key.ctrlKey && !key.altKey && !key.metaKey && !key.isComposing;
      const edit =
        [...key.key].length === 1 ? "insertText" : ({ Backspace: "delete", Delete: "forwardDelete" } as const)[key.key];
      if (!plain || !edit) return;
      key.preventDefault();
      document.execCommand(edit, false, key.key);
    });
  }

  // The field, described by the card's instructions until a message takes their place.
  function codeField(onEnter: () => void): HTMLInputElement {
    const field = el("input", { id: "code" });
    field.type = "text";
    field.maxLength = 7;
    field.autocomplete = "off";
    field.spellcheck = false;
    field.setAttribute("autocapitalize", "characters");
    field.setAttribute("aria-label", "pairing code");
    field.setAttribute("aria-describedby", helpIds);
    field.placeholder = "ABC 234";
    field.addEventListener("keydown", (key) => {
      if (key.key === "Enter") onEnter();
    });
    return field;
  }

  function render(message: string | null, paired: (token: string) => void): void {
    onShow();
    waiting = null;

    const submitTyped = () => void submit(form?.field.value ?? "", paired);
    const field = codeField(submitTyped);
    const go = button("go", "pair");
    const shown = messageRegion(null);

    const card = el(
      "div",
      { class: "pair" },
      el("h1", {}, "hello. i am the banana."),
      el("p", { id: "code-help" }, "on your phone, open dorvelle, then you, then pair a computer. type the code here."),
      ...(noPhone ? [el("p", { id: "no-phone" }, noPhone)] : []),
      field,
      shown,
      el("div", { class: "row" }, go, quitButton()),
    );
    place(card);
    form = { field, go, message: shown, submitTyped };
    field.focus();
    if (message) showFailure(message);

    go.addEventListener("click", submitTyped);
  }

  function setChecking(checking: boolean): void {
    if (!form) return;
    form.field.disabled = checking;
    form.go.disabled = checking;
    form.go.textContent = checking ? "checking" : "pair";
    if (!checking) return;
    sayIn(form.message, "");
    form.message.removeAttribute("aria-label");
  }

  // The code stays in the field for the next try, described by the
  // message, and the focus goes to the message, which Orca says whole.
  // Orca 43 can take a text field's focus for one it has already (WebKitGTK
  // at times reports the caret first) and say nothing, and it says nothing
  // of a live region in WebKitGTK either. Keys that type or edit take the
  // focus back to the field and act there.
  function showFailure(message: string | null): void {
    if (!form) return;
    setChecking(false);
    const { field } = form;
    // A new region each time: WebKitGTK does not report a label changed,
    // and Orca would say the one it has kept.
    const shown = messageRegion(message);
    form.message.replaceWith(shown);
    form.message = shown;
    field.setAttribute("aria-describedby", message ? "code-message" : helpIds);
    if (message) field.setAttribute("aria-invalid", "true");
    else field.removeAttribute("aria-invalid");
    resize().catch(ignore);
    // Back from a disabled field, or a button: the field, until the message.
    if (document.activeElement !== field) focusHeard(field);
    if (!message) return;
    // After Orca's echo of the key that sent the code, which would cut it
    // off; unless the person has gone on typing meanwhile.
    const typed = field.value;
    clearTimeout(sayLater);
    sayLater = setTimeout(() => {
      if (form?.message === shown && field.value === typed) focusHeard(shown);
    }, afterKeyEchoMs);
  }

  function showWaiting(reason: string | null): void {
    onShow();
    form = null;
    if (waiting?.isConnected) {
      const shown = waiting.querySelector(".err");
      if (shown) sayIn(shown, reason ?? "");
      resize().catch(ignore);
      return;
    }
    waiting = el(
      "div",
      { class: "pair waiting" },
      el("h1", {}, pairedHeading),
      el("p", {}, cannotComeYet),
      messageRegion(null),
      el("div", { class: "row" }, quitButton()),
    );
    place(waiting);
    if (reason) sayIn(waiting.querySelector(".err")!, reason);
  }

  async function submit(typed: string, paired: (token: string) => void): Promise<void> {
    if (submitting) return;
    const code = normaliseCode(typed);
    if (!isWholeCode(code)) {
      showFailure(wrongCodeMessage);
      return;
    }
    submitting = true;
    setChecking(true);
    let token: string;
    try {
      const deviceName = (await callCommand("host_name")) || "a computer";
      const reply = await client.claim(code, deviceName);
      if (typeof reply.token !== "string" || reply.token === "") throw new Error("the service sent no token.");
      token = reply.token;
      // Stored before the desk state is asked for, so a quit now keeps the pairing.
      await store.set(tokenKey, token);
    } catch (failure) {
      submitting = false;
      showFailure(pairingFailureMessage(failure));
      return;
    }
    submitting = false;
    paired(token);
  }

  return {
    show: (message = null) => new Promise((paired) => render(message, paired)),
    showWaiting,
  };
}
