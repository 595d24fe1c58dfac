// The desk window takes presses only where the view shows something: the
// banana, the open panel, the pairing card. A press anywhere else in the
// see-through box goes to the window below, as if the box were not there.
import { inShell } from "../shared/bridge";
import type { LogicalRect } from "../shared/commands";
import { currentWindow } from "../shared/runtime";

/** The parts that show and take presses. A closed panel takes no room. */
const shownParts = ".sprite, .panel.open, .pair";
/** How long a one-pixel size change must stand still before it is measured. */
const resizeSettleMs = 200;
/** Everything whose box can move or change size. */
const watchedParts = ".sprite, .panel, .pair";

/**
 * The boxes of what `app` shows, as it is laid out now: CSS pixels of the
 * viewport (the window's logical pixels), grown to the whole pixels they
 * touch and cut to the viewport. Transforms count (the banana grown, sliding).
 */
export function shownRects(app: Element): LogicalRect[] {
  const rects: LogicalRect[] = [];
  for (const part of app.querySelectorAll(shownParts)) {
    const box = part.getBoundingClientRect();
    const left = Math.max(0, Math.floor(box.left));
    const top = Math.max(0, Math.floor(box.top));
    const right = Math.min(innerWidth, Math.ceil(box.right));
    const bottom = Math.min(innerHeight, Math.ceil(box.bottom));
    if (right > left && bottom > top) rects.push({ x: left, y: top, width: right - left, height: bottom - top });
  }
  return rects;
}

/**
 * Keeps the window's input region on what `app` shows, from now on: after
 * each render, panel change, size change and card, and when the window is
 * resized (the parts keep to its bottom-right corner). Outside the shell it
 * does nothing.
 */
export function watchInputRegion(app: HTMLElement): void {
  if (!inShell()) return;
  let sent: string | null = null;
  let queued = false;
  let sending: Promise<unknown> = Promise.resolve();

  let measuredAt = { width: -1, height: -1 };
  const send = () => {
    queued = false;
    measuredAt = { width: innerWidth, height: innerHeight };
    const rects = shownRects(app);
    const text = JSON.stringify(rects);
    if (text === sent) return;
    sent = text;
    // In order, so the last one sent is the one that stays.
    sending = sending.then(async () => {
      try {
        await (await currentWindow()).setInputRegion(rects);
      } catch {
        // The window keeps taking presses where it did; the next change tries again.
        sent = null;
      }
    });
  };
  // Measured once layout has settled for the frame, however many changes led to it.
  const schedule = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(send);
  };

  const sizes = new ResizeObserver(schedule);
  // Watched anew only when the parts themselves change: a render mostly
  // changes what is inside them.
  let watched: Element[] = [];
  const watchParts = () => {
    const parts = [...app.querySelectorAll(watchedParts)];
    if (parts.length === watched.length && parts.every((part, i) => part === watched[i])) return;
    sizes.disconnect();
    for (const part of parts) sizes.observe(part);
    watched = parts;
  };
  new MutationObserver(() => {
    watchParts();
    schedule();
  }).observe(app, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
  // The shell renews the view's picture at each frame of the banana by
  // making it a pixel shorter and then whole again: a change of a pixel is
  // measured once the size has stood still, and not at all when it came
  // back to the size measured. Any other size is measured at the next frame.
  let resized: ReturnType<typeof setTimeout> | null = null;
  addEventListener("resize", () => {
    if (resized !== null) clearTimeout(resized);
    resized = null;
    const dw = Math.abs(innerWidth - measuredAt.width);
    const dh = Math.abs(innerHeight - measuredAt.height);
    if (dw + dh === 0) return;
    if (dw + dh > 1) return schedule();
    resized = setTimeout(() => {
      resized = null;
      if (innerWidth !== measuredAt.width || innerHeight !== measuredAt.height) schedule();
    }, resizeSettleMs);
  });
  // The banana's slide ends somewhere else than it started.
  app.addEventListener("animationend", schedule);
  app.addEventListener("animationcancel", schedule);
  watchParts();
  schedule();
}
