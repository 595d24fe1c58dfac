// The panel beside the banana: the name line and sentence with a few actions,
// and a settings page behind "more".
import { button, el } from "../shared/dom";
import type { PanelPage } from "./sizing";
import { siteLabel, writeLabel } from "./texts";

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
    el("div", { class: "line" }, content.sentence),
    el("div", { class: "row" }, button("write", writeLabel(content.gone)), button("menu", "more", "ghost")),
  );
  const settings = el(
    "div",
    { class: "settings" },
    button("back", "back", "ghost back"),
    button("phone", "use phone", "item phone"),
    el("div", { class: "hint", id: "hint" }),
    el("div", { class: "row size" }, button("smaller", "smaller", "ghost"), button("bigger", "bigger", "ghost")),
    button("unpair", "unpair", "item"),
    button("quit", "quit", "item"),
    button("site", siteLabel(content.siteAddress), "ghost site"),
  );
  const panel = el("div", { class: "panel" }, talk, settings);
  showPanelState(panel, content.open, content.page);
  return panel;
}

export function showPanelState(panel: Element, open: boolean, page: PanelPage): void {
  panel.classList.toggle("open", open);
  panel.classList.toggle("more", open && page === "more");
}
