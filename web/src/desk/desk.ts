// The desk view: the banana, its panel, the refresh cycle and the window
// around them. The pairing card hands back a token. One state object (the
// view, view-state.ts) is shared by the parts: the cycle with the service
// (refresh.ts), one render (render.ts), the panel at work (controls.ts) and
// what is kept for the next start (keeping.ts).
import { togglePanel, updatePanel, wireButtons } from "./controls";
import type { Desk } from "./desk-parts";
import { keepOpening } from "./keeping";
import { createPairing } from "./pairing";
import { refreshDesk, startDesk, unpairDesk } from "./refresh";
import { renderDesk } from "./render";
import { createResizer } from "./resize";
import { panelMode } from "./sizing";
import { newDeskView } from "./view-state";

/** The desk view of this document: everything it holds, and what it does. */
export function createDesk() {
  const view = newDeskView();
  const resize = createResizer(() => ({
    spritePx: view.spritePx,
    mode: view.pairingShown ? "more" : panelMode(view.panelOpen, view.panelPage),
  }));
  const pairing = createPairing({
    onShow() {
      view.pairingShown = true;
      view.panelOpen = false;
      view.panelPage = "talk";
    },
    resize,
  });
  const desk: Desk = {
    view,
    pairing,
    resize,
    render: (flags) => renderDesk(desk, flags),
    refresh: (flags, options) => refreshDesk(desk, flags, options),
    unpair: () => unpairDesk(desk),
    togglePanel: () => togglePanel(desk),
    updatePanel: () => updatePanel(desk),
    wireButtons: (panel) => wireButtons(desk, panel),
    keepOpening: (...args) => keepOpening(desk, ...args),
  };
  return { start: () => startDesk(desk) };
}
