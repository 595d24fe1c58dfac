// The banana's panel at work: its buttons, opening and closing, the sprite
// size and the nudge to the phone.
import { client } from "../shared/app";
import { sayIn } from "../shared/dom";
import { callCommand, openLink, store } from "../shared/runtime";
import { siteUrl } from "../shared/settings";
import { spritePxKey } from "../shared/store-keys";
import { app, ignore, setSpriteProperty, type Desk } from "./desk-parts";
import { showPanelState } from "./panel";
import { stepSpritePx } from "./sizing";
import { askingPhone, nudgeFailure, nudgeOutcome } from "./texts";
import { reducedMotion } from "./view-state";

const hintClearMs = 4_000;

function focusIn(selector: string): void {
  app().querySelector<HTMLElement>(`.panel ${selector}`)?.focus();
}

export function wireButtons(d: Desk, panel: HTMLElement): void {
  const { view } = d;
  const on = (id: string, action: () => unknown) =>
    panel.querySelector<HTMLButtonElement>(`#${id}`)!.addEventListener("click", () => void action());
  on("write", () => view.token && callCommand("open_page").catch(ignore));
  // The pressed control goes out of sight: focus goes on to the first
  // control of the page that comes.
  on("menu", () => ((view.panelPage = "more"), d.updatePanel(), focusIn("#back")));
  on("back", () => ((view.panelPage = "talk"), d.updatePanel(), focusIn("#write")));
  on("phone", () => nudgePhone(d));
  on("smaller", () => setSpritePx(d, stepSpritePx(view.spritePx, -1)));
  on("bigger", () => setSpritePx(d, stepSpritePx(view.spritePx, 1)));
  on("unpair", () => d.unpair());
  on("quit", () => callCommand("quit").catch(ignore));
  on("site", () => openLink(siteUrl).catch(ignore));
}

export function togglePanel(d: Desk): void {
  const { view } = d;
  view.panelOpen = !view.panelOpen;
  if (view.panelOpen && !reducedMotion()) {
    view.latestEvent = { kind: "tap", at: Date.now() };
    view.player?.setEvent(view.latestEvent);
  }
  if (!view.panelOpen) view.panelPage = "talk";
  d.updatePanel();
}

export function updatePanel(d: Desk): void {
  const { view } = d;
  const panel = app().querySelector(".panel");
  if (!panel) return;
  const wasIn = panel.contains(document.activeElement);
  showPanelState(panel, view.panelOpen, view.panelPage);
  view.banana?.setAttribute("aria-expanded", String(view.panelOpen));
  // Closed over a focused control: focus goes back to the banana.
  if (wasIn && !view.panelOpen) view.banana?.focus();
  d.resize().catch(ignore);
}

async function setSpritePx(d: Desk, size: number): Promise<void> {
  d.view.spritePx = size;
  setSpriteProperty(d.view);
  await store.set(spritePxKey, String(size)).catch(ignore);
  await d.resize().catch(ignore);
  d.render();
}

async function nudgePhone(d: Desk): Promise<void> {
  const { view } = d;
  const token = view.token;
  if (!token) return;
  const press = ++view.nudgePresses;
  // The hint that stood when the button was pressed; a render replaces it.
  const hint = app().querySelector<HTMLElement>("#hint");
  if (hint) showHint(d, hint, askingPhone);
  let outcome: string;
  try {
    outcome = nudgeOutcome(await client.nudge(token));
  } catch (failure) {
    outcome = nudgeFailure(failure);
  }
  if (!hint || press !== view.nudgePresses) return;
  showHint(d, hint, outcome);
  setTimeout(() => {
    if (press === view.nudgePresses) showHint(d, hint, "");
  }, hintClearMs);
}

// A hint may wrap to more lines: the window follows the panel's height.
function showHint(d: Desk, hint: HTMLElement, text: string): void {
  sayIn(hint, text);
  if (hint.isConnected) d.resize().catch(ignore);
}
