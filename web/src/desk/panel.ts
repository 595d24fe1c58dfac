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
  showPanelState(panel, content.open, content.page);
  return panel;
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
