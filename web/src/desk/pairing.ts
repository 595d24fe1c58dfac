// The pairing card: the code from the phone in, a token out.
import { client } from "../shared/app";
import { attachPressRule, button, el } from "../shared/dom";
import { callCommand, store } from "../shared/runtime";
import { isWholeCode, normaliseCode, pairingFailureMessage, wrongCodeMessage } from "./code";
import { resizeDeskWindow } from "./resize";
import { view } from "./view-state";

const ignore = () => undefined;

// The desk view takes over once a token is stored.
let paired: (token: string) => Promise<void> = async () => {};
export function onPaired(handler: (token: string) => Promise<void>): void {
  paired = handler;
}

let checkingShown = false;

export function showPairing(message: string | null = null, checking = false): void {
  view.pairingShown = true;
  checkingShown = checking;
  view.panelOpen = false;
  view.panelPage = "talk";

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
  const quit = button("quit", "quit", "ghost");

  const card = el(
    "div",
    { class: "pair" },
    el("h1", {}, "hello. i am the banana."),
    el("p", {}, "on your phone, open dorvelle, then you, then pair a computer. type the code here."),
    field,
    ...(message ? [el("div", { class: "err" }, message)] : []),
    el("div", { class: "row" }, go, quit),
  );
  document.getElementById("app")!.replaceChildren(card);
  field.focus();

  go.addEventListener("click", () => void submit(field.value));
  field.addEventListener("keydown", (key) => {
    if (key.key === "Enter") void submit(field.value);
  });
  quit.addEventListener("click", () => void callCommand("quit").catch(ignore));
  attachPressRule(card, { dragAtOnce: "background" });
  resizeDeskWindow().catch(ignore);
}

/** The desk state after a claim failed: a card still "checking" shows why, its field usable again. */
export function showClaimFollowUpFailure(failure: unknown): void {
  if (view.pairingShown && checkingShown) showPairing(pairingFailureMessage(failure));
}

let submitting = false;

async function submit(typed: string): Promise<void> {
  if (submitting) return;
  const code = normaliseCode(typed);
  if (!isWholeCode(code)) {
    showPairing(wrongCodeMessage);
    return;
  }
  submitting = true;
  showPairing(null, true);
  let token: string;
  try {
    const deviceName = (await callCommand<string>("host_name")) || "a computer";
    const reply = await client.claim(code, deviceName);
    if (typeof reply.token !== "string" || reply.token === "") throw new Error("the service sent no token.");
    token = reply.token;
    // Stored before the desk state is asked for, so a quit now keeps the pairing.
    await store.set("token", token);
  } catch (failure) {
    submitting = false;
    showPairing(pairingFailureMessage(failure));
    return;
  }
  submitting = false;
  await paired(token);
}
