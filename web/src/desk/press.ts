// A press is a tap unless the pointer travels 5 CSS pixels, which makes it a
// window drag instead. Presses on controls are theirs alone.
import { startWindowDrag } from "../shared/runtime";

export const dragDistancePx = 5;

export const isDrag = (from: { x: number; y: number }, to: { x: number; y: number }) =>
  Math.hypot(to.x - from.x, to.y - from.y) >= dragDistancePx;

const controls = "button, input, a, textarea";

// Elements whose own background starts a window drag at once.
const dragRegions = new WeakSet<Element>();

export function attachPressRule(element: HTMLElement, onTap: (() => void) | null): void {
  element.addEventListener("pointerdown", (down) => {
    if (down.button !== 0) return;
    if (down.target instanceof Element && down.target.closest(controls)) return;
    // That press is a window drag already.
    if (down.target === element && dragRegions.has(element)) return;
    const start = { x: down.clientX, y: down.clientY };
    let dragged = false;
    const view = element.ownerDocument.defaultView ?? window;
    const end = () => {
      view.removeEventListener("pointermove", move);
      view.removeEventListener("pointerup", up);
      view.removeEventListener("pointercancel", cancel);
    };
    // A drag ends the press: after a native drag no release may come, and a
    // later hover must not start another one.
    const move = (event: PointerEvent) => {
      if (dragged || !isDrag(start, { x: event.clientX, y: event.clientY })) return;
      dragged = true;
      end();
      void startWindowDrag();
    };
    const up = () => {
      end();
      if (!dragged) onTap?.();
    };
    // A press the system takes over (a native drag) ends without a tap.
    const cancel = () => {
      dragged = true;
      up();
    };
    view.addEventListener("pointermove", move);
    view.addEventListener("pointerup", up);
    view.addEventListener("pointercancel", cancel);
  });
}

/** A primary press on the element's own background (not a child) moves the window at once. */
export function markDragRegion(element: HTMLElement): void {
  dragRegions.add(element);
  element.addEventListener("pointerdown", (down) => {
    if (down.button === 0 && down.target === element) void startWindowDrag();
  });
}
