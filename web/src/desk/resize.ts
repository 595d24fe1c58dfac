// Keeps the desk window just large enough for what it shows, with its
// bottom-right corner where it was.
import { inShell } from "../shared/bridge";
import { currentWindow } from "../shared/runtime";
import { heldPanelWidth } from "./panel";
import { windowSizeFor, type WindowMode } from "./sizing";

const ignore = () => undefined;

// The panel and the card are a few lines of capped text; anything taller is
// a layout gone wrong and must not grow the window down the screen.
const tallestContent = 600;

/** The desk window's resize: one at a time, in the order asked, for what `shown` says at that moment. */
export function createResizer(shown: () => { spritePx: number; mode: WindowMode }): () => Promise<void> {
  let latest: Promise<void> = Promise.resolve();

  async function resizeOnce(): Promise<void> {
    const { spritePx, mode } = shown();
    const { width: least, height: lowest } = windowSizeFor(spritePx, mode);
    const width = Math.max(least, heldPanelWidth(document.getElementById("app") ?? document.body));
    let height = lowest;
    const tall = document.querySelector("#app .panel.open, #app .pair");
    if (tall) height = Math.max(height, Math.min(tallestContent, Math.ceil(tall.getBoundingClientRect().height)) + 28);
    if (!inShell()) return;

    // The shell works the corner out from the size it last asked for and
    // moves and resizes in one change: nothing here depends on when the
    // system applies it.
    await (await currentWindow()).setSizeAnchored(width, height).catch(ignore);
  }

  return () => {
    const run = latest.then(resizeOnce, resizeOnce);
    latest = run.catch(ignore);
    return run;
  };
}
