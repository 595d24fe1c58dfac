// The pairing card: the code from the phone in, a token out.
import { client } from "../shared/app";
import { attachPressRule, button, el, focusHeard, sayIn } from "../shared/dom";
import { callCommand, store } from "../shared/runtime";
import { tokenKey } from "../shared/store-keys";
import { isWholeCode, normaliseCode, pairingFailureMessage, wrongCodeMessage } from "./code";
import { cannotComeYet, pairedHeading } from "./texts";

const ignore = () => undefined;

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
  // place, so the typed code and focus stay and the message is heard.
  let form: { field: HTMLInputElement; go: HTMLButtonElement; message: HTMLElement; submitTyped: () => void } | null =
    null;
  let waiting: HTMLElement | null = null;

  // Always in the card, empty until there is something to say: a region
  // added with its text already in it is not announced.
  const messageRegion = (message: string | null) =>
    el("div", { class: "err", id: "code-message", role: "alert" }, message ?? "");

  // The field as typed into, described by the card's instructions, or by
  // the message once there is one.
  function codeField(typed: string, message: string | null, onEnter: () => void): HTMLInputElement {
    const field = el("input", { id: "code" });
    field.type = "text";
    field.maxLength = 7;
    field.autocomplete = "off";
    field.spellcheck = false;
    field.setAttribute("autocapitalize", "characters");
    field.setAttribute("aria-label", "pairing code");
    field.setAttribute("aria-describedby", message ? "code-message" : "code-help");
    if (message) field.setAttribute("aria-invalid", "true");
    field.placeholder = "ABC 234";
    field.value = typed;
    field.addEventListener("keydown", (key) => {
      if (key.key === "Enter") onEnter();
    });
    return field;
  }

  function render(message: string | null, paired: (token: string) => void): void {
    onShow();
    waiting = null;

    const submitTyped = () => void submit(form?.field.value ?? "", paired);
    const field = codeField("", null, submitTyped);
    const go = button("go", "pair");
    const shown = messageRegion(null);

    const card = el(
      "div",
      { class: "pair" },
      el("h1", {}, "hello. i am the banana."),
      el("p", { id: "code-help" }, "on your phone, open dorvelle, then you, then pair a computer. type the code here."),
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
    if (checking) sayIn(form.message, "");
  }

  // The code stays, selected, for the next try, in a field of its own
  // described by the message: Orca says nothing of focus coming back to
  // the field the caret was in, nor of a live region in WebKitGTK, but a
  // new field is announced whole, the message with it.
  function showFailure(message: string | null): void {
    if (!form) return;
    setChecking(false);
    sayIn(form.message, message ?? "");
    const field = codeField(form.field.value, message, form.submitTyped);
    form.field.replaceWith(field);
    form.field = field;
    focusHeard(field);
    field.select();
    resize().catch(ignore);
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
