// The banana drawn by the window over the view: a frame change then costs
// no repaint of the view (on a transparent view, the dearest thing it does).
// The canvas stays, empty, for layout and presses. The window is handed a
// minute of pictures at a time and puts them up itself.
import { inShell, invoke, listen } from "../shared/bridge";
import type { SpriteFrame as WindowFrame, SpriteStep } from "../shared/commands";
import { delayToChange, drawingAt, type PlayerInput } from "./schedule";

// How far ahead the window is given the pictures to come: the view then
// wakes about once a minute, not at every change of a banana at rest.
const aheadMs = 60_000;
const mostAhead = 120;

// The sheet the window holds, one per view.
let windowSheet: string | null = null;

export const sheetInWindow = (): string | null => windowSheet;

// The person away from the session (idle, locked, the screen blanked), as
// the shell tells it: the window puts nothing up then, and the view's own
// timers rest too. Heard once per view, from the first player on.
let sessionIdle = false;
let restHeard = false;
const restWatchers = new Set<() => void>();

export const restingWithTheSession = (): boolean => sessionIdle;

/** Calls `changed` at each change of `restingWithTheSession()`; the returned function stops it. */
export function onSessionRest(changed: () => void): () => void {
  if (!restHeard && inShell()) {
    restHeard = true;
    listen("session-idle", (payload) => {
      const idle = (payload as { idle?: unknown } | null)?.idle === true;
      if (idle === sessionIdle) return;
      sessionIdle = idle;
      for (const watcher of [...restWatchers]) watcher();
    });
  }
  restWatchers.add(changed);
  return () => restWatchers.delete(changed);
}

/** Whether the window draws `path` (a sheet of the app's own content), handing it over if so. */
export async function drawnByWindow(path: string): Promise<boolean> {
  if (!inShell()) return false;
  const sheet = new URL(path, location.href);
  if (sheet.origin !== location.origin) return false;
  if (windowSheet === sheet.pathname) return true;
  try {
    await invoke("window.set_sprite_sheet", { path: sheet.pathname });
    windowSheet = sheet.pathname;
    return true;
  } catch {
    return false;
  }
}

// The element's layout box, without its transforms, in the view's pixels.
function layoutBox(element: HTMLElement): { x: number; y: number; width: number; height: number } {
  let x = 0;
  let y = 0;
  for (let e: Element | null = element; e instanceof HTMLElement; e = e.offsetParent) {
    x += e.offsetLeft;
    y += e.offsetTop;
  }
  return { x, y, width: element.offsetWidth, height: element.offsetHeight };
}

const numbers = (text: string): number[] => (text.match(/-?[\d.]+(?:e-?\d+)?/g) ?? []).map(Number);

// The element's drop shadow as its style has it, for the window to draw alike.
function shadowOf(style: CSSStyleDeclaration): WindowFrame["shadow"] | undefined {
  const found = /drop-shadow\((rgba?\([^)]*\))\s+(-?[\d.]+)px\s+(-?[\d.]+)px(?:\s+([\d.]+)px)?\)/.exec(style.filter);
  if (!found) return undefined;
  const [r, g, b, a = 1] = numbers(found[1]);
  return { x: Number(found[2]), y: Number(found[3]), blur: Number(found[4] ?? 0), rgba: [r, g, b, a] };
}

// The element's entrance (its "slide" animation) as far as it has got. Its
// start is told by the desk and by the animation's events: asking WebKit for
// an element's animations (getAnimations) keeps some 7 KiB each time, which a
// week of renders would pile up.
const entrances = new WeakMap<Element, { begun: number | null }>();
const heard = new WeakSet<Element>();
const isSlide = (e: Event) => (e as AnimationEvent).animationName === "slide";

/** The element was put in with its slide: its entrance starts at its next frame. */
export function slideBegins(element: HTMLElement): void {
  entrances.set(element, { begun: null });
  if (heard.has(element)) return;
  heard.add(element);
  element.addEventListener("animationstart", (e) => {
    const entrance = entrances.get(element);
    if (entrance && isSlide(e)) entrance.begun = performance.now() - (e as AnimationEvent).elapsedTime * 1000;
  });
  const over = (e: Event) => isSlide(e) && entrances.delete(element);
  element.addEventListener("animationend", over);
  element.addEventListener("animationcancel", over);
}

// Where the slide's keyframes start it, from the style sheets (the same for the document's life).
let slideFromX: number | null = null;
function slideFrom(): number {
  if (slideFromX !== null) return slideFromX;
  for (const sheet of document.styleSheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    const found = [...rules].flatMap((r) => (r instanceof CSSMediaRule ? [...r.cssRules] : [r]));
    const slide = found.find((r): r is CSSKeyframesRule => r instanceof CSSKeyframesRule && r.name === "slide");
    const first = slide?.findRule("from") ?? slide?.findRule("0%");
    if (first) return (slideFromX = numbers(first.style.getPropertyValue("translate") || "0")[0] ?? 0);
  }
  return 0;
}

const seconds = (text: string) => (text.trim().endsWith("ms") ? parseFloat(text) : parseFloat(text) * 1000);

function entranceOf(element: HTMLElement): WindowFrame["enter"] | undefined {
  const entrance = entrances.get(element);
  if (!entrance) return undefined;
  const style = getComputedStyle(element);
  const index = style.animationName.split(",").findIndex((name) => name.trim() === "slide");
  if (index < 0) return undefined;
  const pick = (list: string) => list.split(/,(?![^(]*\))/)[index] ?? list;
  const ms = seconds(pick(style.animationDuration));
  const timing = pick(style.animationTimingFunction).trim();
  const ease = timing.startsWith("cubic-bezier") ? numbers(timing) : [0, 0, 1, 1];
  const elapsed = entrance.begun === null ? 0 : performance.now() - entrance.begun;
  if (ease.length !== 4 || !Number.isFinite(ms) || elapsed >= ms) return undefined;
  return { from_x: slideFrom(), ms, elapsed_ms: elapsed, ease };
}

// Where the canvas shows, as the window must draw it: its box scaled about
// the holder's bottom-right corner (the holder's transform), the canvas's
// own opacity, the holder's shadow.
type Placement = Pick<WindowFrame, "right" | "bottom" | "size" | "shadow"> & { opacity: number };

function place(element: HTMLElement, canvas: HTMLCanvasElement): Placement {
  const holder = layoutBox(element);
  const box = layoutBox(canvas);
  const style = getComputedStyle(element);
  const grow = style.transform.startsWith("matrix(") ? numbers(style.transform)[0] : 1;
  const [cornerX, cornerY] = [holder.x + holder.width, holder.y + holder.height];
  const left = cornerX + grow * (box.x - cornerX);
  const top = cornerY + grow * (box.y - cornerY);
  const width = grow * box.width;
  const height = grow * box.height;
  return {
    right: innerWidth - left - width,
    bottom: innerHeight - top - height,
    size: { width, height },
    shadow: shadowOf(style),
    opacity: Number(getComputedStyle(canvas).opacity || 1),
  };
}

/**
 * The pictures after the one at `now`, as far ahead as the window is given
 * them, and when the view must wake again (null: nothing changes until an
 * event); the peel is the view's own to put up.
 */
export function ahead(input: PlayerInput, now: number, scale: number): { steps: SpriteStep[]; wake: number | null } {
  const steps: SpriteStep[] = [];
  let time = now;
  for (;;) {
    const delay = delayToChange(input, time);
    if (delay === null) return { steps, wake: null };
    time += delay;
    const { picture } = drawingAt(input, time);
    if (picture.peel || time - now > aheadMs || steps.length >= mostAhead) return { steps, wake: time - now };
    steps.push({
      after_ms: time - now,
      cell: { x: picture.x, y: picture.y },
      offset: { x: picture.dx * scale, y: picture.dy * scale },
    });
  }
}

export function hideInWindow(): void {
  invoke("window.hide_sprite").catch(() => {});
}

export type WindowPicture = Pick<WindowFrame, "cell" | "scale" | "offset" | "box" | "mirrored" | "opacity">;

/** One player's frames through the window; `refused` when the window turns one down. */
export interface WindowRenderer {
  show(picture: WindowPicture, then: SpriteStep[]): WindowFrame;
  hide(): void;
  /** The view was laid out anew: the placement is worked out again. */
  relayout(): void;
}

export function windowRenderer(element: HTMLElement, canvas: HTMLCanvasElement, refused: () => void): WindowRenderer {
  // Worked out once, and again when the view changes size; the entrance is
  // asked for only while it runs.
  let placement: Placement | null = null;
  let entering = true;
  return {
    show(picture, then) {
      placement ??= place(element, canvas);
      const enter = entering ? entranceOf(element) : undefined;
      entering = enter !== undefined;
      const frame: WindowFrame = {
        ...picture,
        ...placement,
        opacity: (picture.opacity ?? 1) * placement.opacity,
        enter,
      };
      invoke("window.show_sprite", { frame, then }).catch(refused);
      return frame;
    },
    hide: hideInWindow,
    relayout() {
      placement = null;
    },
  };
}
