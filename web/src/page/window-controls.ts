// The window's own controls: close and move on every sheet, the message
// sheet, Escape and the save keys, and the window's unpaired state.
import { callCommand, forgetPairing, store } from "../shared";
import { tokenKey } from "../shared/store-keys";
import { app, ignore, type Flow } from "./flow-parts";
import { wireMoving } from "./moving";
import { showMessageSheet } from "./sheets";
import { texts } from "./texts";

export function closePage({ state, countdown }: Flow): void {
  countdown.stop();
  state.closes += 1;
  void callCommand("close_page").catch(ignore);
}

export function wireClose(flow: Flow, sheet: HTMLElement, close: () => void = () => flow.closePage()): void {
  sheet.querySelector("#close")?.addEventListener("click", close);
  wireMoving(sheet);
}

export function showMessage(flow: Flow, message: string): HTMLElement {
  flow.countdown.stop();
  flow.state.shown = "message";
  const sheet = showMessageSheet(app(), message);
  flow.wireClose(sheet);
  return sheet;
}

/**
 * A request sent with `token` failed as unpaired: forget that token and
 * say so. The desk may have paired anew while the request was out; the
 * new token stays, and nothing is said. True when the window is unpaired
 * now.
 */
export async function unpairedWith(flow: Flow, token: string): Promise<boolean> {
  // A store that cannot be read is taken to hold the token still.
  const held = await store.get(tokenKey).catch(() => token);
  if (held !== null && held !== token) return false;
  flow.state.unpairedShown = true;
  // The banana the desk last knew goes with the token.
  if (held !== null) void forgetPairing();
  flow.showMessage(texts.unpaired);
  return true;
}

/**
 * Escape closes the window only when nothing would be lost: not over
 * photos (the draft keeps text only), words the store has not taken, or
 * a save under way. On the completion sheet it ends the count early.
 */
export function escape(flow: Flow): void {
  const { shown, writing: page } = flow.state;
  if (shown === "completion") return void flow.endCompletion();
  if (shown === "writing" && page) {
    if (page.taken || page.photos.busy() || page.photos.held().length > 0 || !page.keeper.kept()) return;
  }
  flow.closePage();
}

/** Ctrl+S or Ctrl+Enter: the save control's own click, while it may be pressed. */
export function saveByKey({ state }: Flow): void {
  if (state.shown !== "writing") return;
  const save = app().querySelector<HTMLButtonElement>(".sheet #save");
  if (save && !save.disabled) save.click();
}

/** Whether the page's fields may change: the writing sheet, and save not holding it. */
export function mayEdit({ state }: Flow): boolean {
  return state.shown === "writing" && state.writing !== null && !state.writing.taken;
}
