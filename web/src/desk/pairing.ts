// The pairing card: the code from the phone in, a token out.
import { client } from "../shared/app";
import { attachPressRule, button, el } from "../shared/dom";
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

  function render(message: string | null, checking: boolean, paired: (token: string) => void): void {
    onShow();

    const field = el("input", { id: "code" });
    field.type = "text";
    field.maxLength = 7;
    field.autocomplete = "off";
    field.spellcheck = false;
    field.setAttribute("autocapitalize", "characters");
    field.setAttribute("aria-label", "pairing code");
    field.placeholder = "ABC 234";
    field.disabled = checking;

    const go = button("go", checking ? "checking" : "pair");
    go.disabled = checking;

    const card = el(
      "div",
      { class: "pair" },
      el("h1", {}, "hello. i am the banana."),
      el("p", {}, "on your phone, open dorvelle, then you, then pair a computer. type the code here."),
      field,
      ...(message ? [el("div", { class: "err" }, message)] : []),
      el("div", { class: "row" }, go, quitButton()),
    );
    place(card);
    field.focus();

    go.addEventListener("click", () => void submit(field.value, paired));
    field.addEventListener("keydown", (key) => {
      if (key.key === "Enter") void submit(field.value, paired);
    });
  }

  function showWaiting(reason: string | null): void {
    onShow();
    place(
      el(
        "div",
        { class: "pair waiting" },
        el("h1", {}, pairedHeading),
        el("p", {}, cannotComeYet),
        ...(reason ? [el("div", { class: "err" }, reason)] : []),
        el("div", { class: "row" }, quitButton()),
      ),
    );
  }

  async function submit(typed: string, paired: (token: string) => void): Promise<void> {
    if (submitting) return;
    const code = normaliseCode(typed);
    if (!isWholeCode(code)) {
      render(wrongCodeMessage, false, paired);
      return;
    }
    submitting = true;
    render(null, true, paired);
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
      render(pairingFailureMessage(failure), false, paired);
      return;
    }
    submitting = false;
    paired(token);
  }

  return {
    show: (message = null) => new Promise((paired) => render(message, false, paired)),
    showWaiting,
  };
}
