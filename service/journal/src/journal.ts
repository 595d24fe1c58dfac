// The companion page at the private address: reading, the phone's part and
// bringing pages in, one view at a time by the address's fragment.
import { startBringIn } from "./bring-in";
import { startCompanion } from "./companion";
import { startReading } from "./reading";

// Fragments that name no element, so that choosing a view never scrolls.
const views: Record<string, string> = {
  "#/pages": "reading",
  "#/banana": "banana",
  "#/bring-in": "bring-in",
};

function showView(): void {
  const shown = views[location.hash] ?? "reading";
  // Each view starts at its top, not where the last one was scrolled to.
  window.scrollTo(0, 0);
  for (const view of document.querySelectorAll<HTMLElement>(".view"))
    view.hidden = view.id !== shown;
  for (const link of document.querySelectorAll<HTMLAnchorElement>("nav a"))
    if (link.dataset.view === shown) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
}

const reading = startReading();
startCompanion();
startBringIn(() => void reading.reload());
showView();
window.addEventListener("hashchange", showView);
