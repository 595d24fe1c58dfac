// Keeps the desk window just large enough for what it shows, with its
// bottom-right corner where it was.
import { inShell } from "../shared/bridge";
import { currentWindow } from "../shared/runtime";
import { anchorPosition, panelMode, windowSizeFor, type Area, type Size } from "./sizing";
import { view } from "./view-state";

const ignore = () => undefined;
const sameSize = (a: Size, b: Size) => a.width === b.width && a.height === b.height;

type WindowApi = Awaited<ReturnType<typeof currentWindow>>;

// The system may apply a new size a moment after it was asked for; reading
// the old size back would move the window's corner. Wait briefly for it.
async function appliedSize(win: WindowApi, oldSize: Size, width: number, height: number): Promise<Size> {
  const scale = await win.scaleFactor().catch(() => 1);
  const wanted = { width: Math.round(width * scale), height: Math.round(height * scale) };
  let size = await win.outerSize();
  for (let tries = 0; tries < 10 && sameSize(size, oldSize) && !sameSize(size, wanted); tries++) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    size = await win.outerSize();
  }
  return size;
}

// One resize at a time: a second one that read the window between the first's
// new size and its new position would anchor at a corner that is not there.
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
  if (tall) height = Math.max(height, Math.ceil(tall.getBoundingClientRect().height) + 28);
  if (!inShell()) return;

  const win = await currentWindow();
  const [oldSize, oldPosition] = await Promise.all([win.outerSize(), win.outerPosition()]);
  await win.setSize(width, height).catch(ignore);
  const newSize = await appliedSize(win, oldSize, width, height);
  const monitor = await win.currentMonitor().catch(() => null);
  const area: Area | null = monitor?.work_area ?? null;
  const position = anchorPosition(oldPosition, oldSize, newSize, area);
  await win.setPosition(position.x, position.y).catch(ignore);
}
