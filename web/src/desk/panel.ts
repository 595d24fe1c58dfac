// The panel beside the banana: the name line and sentence with a few actions,
// and a settings page behind "more".
import { button, el, sayIn } from "../shared/dom";
import type { ReminderSetting } from "./reminder";
import type { PanelPage } from "./sizing";
import { reminderLabel, siteLabel, writeLabel } from "./texts";

export interface PanelContent {
  nameLine: string;
  sentence: string;
  gone: boolean;
  open: boolean;
  page: PanelPage;
  siteAddress: string;
}

export function buildPanel(content: PanelContent): HTMLElement {
  const talk = el(
    "div",
    { class: "talk" },
    el("div", { class: "name" }, content.nameLine),
    // Said again when a refresh changes it.
    el("div", { class: "line", role: "status" }, content.sentence),
    el("div", { class: "row" }, button("write", writeLabel(content.gone)), button("menu", "more", "ghost")),
  );
  const settings = el(
    "div",
    { class: "settings" },
    button("back", "back", "ghost back"),
    button("phone", "use phone", "item phone"),
    el("div", { class: "hint", id: "hint", role: "status" }),
    el("div", { class: "row size" }, button("smaller", "smaller", "ghost"), button("bigger", "bigger", "ghost")),
    button("unpair", "unpair", "item"),
    button("quit", "quit", "item"),
    link(button("site", siteLabel(content.siteAddress), "ghost site")),
  );
  const panel = el("div", { class: "panel", id: "panel" }, talk, settings);
  // Before the desk's own handlers, which change the size.
  for (const control of settings.querySelectorAll("#smaller, #bigger"))
    control.addEventListener("click", () => holdPlace(panel));
  showPanelState(panel, content.open, content.page);
  return panel;
}

/**
 * A new banana size changes the window about its bottom-right corner, and
 * the panel beside the banana would move with each press. So from the first
 * press the panel holds its place from that corner, and with it the control
 * under the pointer and the keyboard's focus, until it closes: the banana
 * grows under it or leaves a gap, and the next opening lays out as ever.
 * The window cannot move instead: parked in the corner of the screen, it
 * has nowhere to go.
 */
function holdPlace(panel: HTMLElement): void {
  if (!panel.style.right) panel.style.right = getComputedStyle(panel).right;
}

// The room the window keeps left of the panel, as its width rule has it.
const panelMarginPx = 24;

/** The width the desk window needs around an open panel that holds its place; 0 when none does. */
export function heldPanelWidth(app: Element): number {
  const panel = app.querySelector<HTMLElement>(".panel.open");
  if (!panel?.style.right) return 0;
  return Math.ceil(parseFloat(panel.style.right) + panel.getBoundingClientRect().width) + panelMarginPx;
}

/**
 * Escape closes the open panel, wherever the focus is in the view, and
 * gives the focus back to the banana.
 */
export function closePanelOnEscape(
  doc: Document,
  panel: { isOpen(): boolean; close(): void; banana(): HTMLElement | null },
) {
  doc.addEventListener("keydown", (key) => {
    if (key.key !== "Escape" || key.isComposing || key.defaultPrevented || !panel.isOpen()) return;
    key.preventDefault();
    panel.close();
    panel.banana()?.focus();
  });
}

// It opens the site in the browser: a link to whoever cannot see it.
function link(control: HTMLButtonElement): HTMLButtonElement {
  control.setAttribute("role", "link");
  return control;
}

/**
 * A later render's texts in the panel already shown: its controls keep
 * focus and its status line is heard when it changes.
 */
export function renewPanel(panel: Element, content: PanelContent): void {
  const set = (selector: string, text: string) => {
    const shown = panel.querySelector(selector);
    if (shown && shown.textContent !== text) shown.textContent = text;
  };
  set(".name", content.nameLine);
  const line = panel.querySelector(".line");
  if (line) sayIn(line, content.sentence);
  set("#write", writeLabel(content.gone));
  set("#site", siteLabel(content.siteAddress));
  showPanelState(panel, content.open, content.page);
}

export function showPanelState(panel: Element, open: boolean, page: PanelPage): void {
  panel.classList.toggle("open", open);
  panel.classList.toggle("more", open && page === "more");
  if (!open && panel instanceof HTMLElement) panel.style.removeProperty("right");
}

/**
 * The daily reminder's row in "more": a switch named by its time, and half
 * an hour earlier or later.
 */
export function buildReminderRow(setting: ReminderSetting): HTMLElement {
  const toggle = button("reminder", "", "item reminder");
  toggle.setAttribute("role", "switch");
  const row = el(
    "div",
    { class: "reminder-row" },
    toggle,
    el("div", { class: "row size" }, button("earlier", "earlier", "ghost"), button("later", "later", "ghost")),
  );
  showReminder(row, setting);
  return row;
}

export function showReminder(within: Element, setting: ReminderSetting): void {
  const toggle = within.querySelector("#reminder");
  if (!toggle) return;
  const label = reminderLabel(setting.time);
  if (toggle.textContent !== label) toggle.textContent = label;
  toggle.setAttribute("aria-checked", String(setting.on));
  toggle.classList.toggle("on", setting.on);
}
