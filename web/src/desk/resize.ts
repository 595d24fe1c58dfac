// Keeps the desk window just large enough for what it shows, with its
// bottom-right corner where it was.
import { inShell } from "../shared/bridge";
import { currentWindow } from "../shared/runtime";
import { anchorPosition, panelMode, windowSizeFor, type Area } from "./sizing";
import { view } from "./view-state";

const ignore = () => undefined;

export async function resizeDeskWindow(): Promise<void> {
  const mode = view.pairingShown ? "more" : panelMode(view.panelOpen, view.panelPage);
  let { width, height } = windowSizeFor(view.spritePx, mode);
  const tall = document.querySelector("#app .panel.open, #app .pair");
  if (tall) height = Math.max(height, Math.ceil(tall.getBoundingClientRect().height) + 28);
  if (!inShell()) return;

  const win = await currentWindow();
  const [oldSize, oldPosition] = await Promise.all([win.outerSize(), win.outerPosition()]);
  await win.setSize(width, height).catch(ignore);
  const newSize = await win.outerSize();
  const monitor = await win.currentMonitor().catch(() => null);
  const area: Area | null = monitor?.work_area ?? null;
  const position = anchorPosition(oldPosition, oldSize, newSize, area);
  await win.setPosition(position.x, position.y).catch(ignore);
}
