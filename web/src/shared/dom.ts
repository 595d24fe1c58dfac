// The views' few DOM helpers: an element builder that takes every text as
// plain text, and the one rule for what a press on a view does.
import { startWindowDrag } from "./runtime";

type Attributes = Record<string, string | undefined>;

/** An element with these attributes (an undefined one is left out) and children; strings go in as text. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Attributes = {},
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) if (value !== undefined) element.setAttribute(name, value);
  element.append(...children);
  return element;
}

export function button(id: string, text: string, className?: string): HTMLButtonElement {
  return el("button", { id, class: className, type: "button" }, text);
}

/** Presses on these, inside an element with a press rule, are theirs alone. */
const controls = "button, input, textarea, a, label";

const dragDistancePx = 5;

const isDrag = (from: { x: number; y: number }, to: { x: number; y: number }) =>
  Math.hypot(to.x - from.x, to.y - from.y) >= dragDistancePx;

export interface PressRule {
  /** Runs for a press that ends before the pointer travels `dragDistancePx`. */
  onTap?: () => void;
  /**
   * Where a primary press moves the window at once instead of after that
   * distance: nowhere, the element's own background (not a child), or
   * anywhere on it but its controls.
   */
  dragAtOnce?: "nowhere" | "background" | "anywhere";
}

/**
 * A primary press on the element is a tap unless the pointer travels
 * `dragDistancePx` CSS pixels, which makes it a window drag instead; see
 * `dragAtOnce` for presses that drag at once. Presses on controls inside
 * the element do nothing here.
 */
export function attachPressRule(element: HTMLElement, { onTap, dragAtOnce = "nowhere" }: PressRule = {}): void {
  element.addEventListener("pointerdown", (down) => {
    if (down.button !== 0) return;
    const control = down.target instanceof Element ? down.target.closest(controls) : null;
    if (control && control !== element && element.contains(control)) return;
    if (dragAtOnce === "anywhere" || (dragAtOnce === "background" && down.target === element)) {
      void startWindowDrag();
      return;
    }
    followPress(element, down, onTap);
  });
}

function followPress(element: HTMLElement, down: PointerEvent, onTap: (() => void) | undefined): void {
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
}

// Disabled ones too: a control that turns disabled must not move the others' places.
const controlSelector = "button, input:not([type=file]), textarea, a[href], [tabindex]";

function shownControls(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(controlSelector)).filter(
    (e) => e.tabIndex >= 0 && e.getClientRects().length > 0,
  );
}

const usable = (e: HTMLElement) => !(e as HTMLButtonElement).disabled;

/**
 * Notes where keyboard focus is inside `root` before a render replaces it;
 * the returned function puts it back on the control with the same id, or
 * the one that now stands at the same place, and says whether it did.
 * Nothing was focused inside `root`: it leaves focus alone.
 */
export function keepFocus(root: HTMLElement): () => boolean {
  const doc = root.ownerDocument;
  const active = doc.activeElement;
  if (!(active instanceof HTMLElement) || !root.contains(active) || active === root) return () => false;
  const id = active.id;
  const place = shownControls(root).indexOf(active);
  const selection =
    active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement
      ? [active.selectionStart, active.selectionEnd]
      : null;
  return () => {
    const current = doc.activeElement;
    if (current instanceof HTMLElement && current !== doc.body && root.contains(current) && current.isConnected)
      return true;
    const controls = shownControls(root);
    const same = id ? controls.find((c) => c.id === id && usable(c)) : undefined;
    const from = Math.min(Math.max(place, 0), controls.length);
    const target =
      same ?? (place >= 0 ? [...controls.slice(from), ...controls.slice(0, from).reverse()].find(usable) : undefined);
    if (!target) return false;
    target.focus();
    if (selection && target === same && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) {
      const end = target.value.length;
      target.setSelectionRange(Math.min(selection[0] ?? end, end), Math.min(selection[1] ?? end, end));
    }
    return true;
  };
}

/**
 * Puts `text` in a live region as a block of its own. A region whose text
 * node merely changes is silent in WebKitGTK; a new child in it is an event
 * from the region that screen readers speak. The look is the region's own.
 */
export function sayIn(region: Element, text: string): void {
  if (region.textContent === text) return;
  region.replaceChildren(...(text ? [el("div", {}, text)] : []));
}

/**
 * Focuses `control` so that a screen reader announces it. Orca takes a
 * caret that is reported before the focus as the focus being there already
 * and says nothing of the control; WebKitGTK reports a focus given before
 * a layout only after the caret. So the layout is done first.
 */
export function focusHeard(control: HTMLElement): void {
  void control.getBoundingClientRect();
  control.focus();
}

/**
 * Tab and Shift+Tab go round the document's controls. Past the last one
 * WebKitGTK gives the focus to the view itself, a stop that screen readers
 * call by the window's name, greyed.
 */
export function keepTabInside(doc: Document): void {
  doc.addEventListener("keydown", (key) => {
    if (key.key !== "Tab" || key.ctrlKey || key.altKey || key.metaKey) return;
    const stops = shownControls(doc.body).filter(usable);
    if (stops.length === 0) return;
    const [first, last] = [stops[0], stops[stops.length - 1]];
    const at = doc.activeElement;
    const next = key.shiftKey ? (at === first ? last : null) : at === last ? first : null;
    if (!next) return;
    key.preventDefault();
    next.focus();
  });
}
