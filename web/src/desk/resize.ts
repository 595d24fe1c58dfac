// Keeps the desk window just large enough for what it shows, with its
// bottom-right corner where it was.
import { inShell } from "../shared/bridge";
import { currentWindow } from "../shared/runtime";
import { panelMode, windowSizeFor } from "./sizing";
import { view } from "./view-state";

const ignore = () => undefined;

// The panel and the card are a few lines of capped text; anything taller is
// a layout gone wrong and must not grow the window down the screen.
export const tallestContent = 600;

// One resize at a time, in the order asked.
let latest: Promise<void> = Promise.resolve();

export function resizeDeskWindow(): Promise<void> {
  const run = latest.then(resizeOnce, resizeOnce);
  latest = run.catch(ignore);
  return run;
}

async function resizeOnce(): Promise<void> {
  const mode = view.pairingShown ? "more" : panelMode(view.panelOpen, view.panelPage);
  let { width, height } = windowSizeFor(view.spritePx, mode);
  const tall = document.querySelector("#app .panel.open, #app .pair");
  if (tall) height = Math.max(height, Math.min(tallestContent, Math.ceil(tall.getBoundingClientRect().height)) + 28);
  if (!inShell()) return;

  // The shell works the corner out from the size it last asked for and
  // moves and resizes in one change: nothing here depends on when the
  // system applies it.
  await (await currentWindow()).setSizeAnchored(width, height).catch(ignore);
}
