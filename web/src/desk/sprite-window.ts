// The banana drawn by the window over the view: a frame change then costs
// no repaint of the view (on a transparent view, the dearest thing it does).
// The canvas stays, empty, for layout and presses. The window is handed a
// minute of pictures at a time and puts them up itself.
import { inShell, invoke } from "../shared/bridge";
import type { SpriteFrame as WindowFrame, SpriteStep } from "../shared/commands";
import { delayToChange, drawingAt, type PlayerInput } from "./schedule";

// How far ahead the window is given the pictures to come: the view then
// wakes about once a minute, not at every change of a banana at rest.
const aheadMs = 60_000;
const mostAhead = 120;

// The sheet the window holds, one per view.
let windowSheet: string | null = null;

export const sheetInWindow = (): string | null => windowSheet;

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

// The element's entrance (its "slide" animation) as far as it has got.
function entranceOf(element: HTMLElement): WindowFrame["enter"] | undefined {
  const slide = element
    .getAnimations()
    .find((a) => (a as CSSAnimation).animationName === "slide" && a.playState === "running");
  const effect = slide?.effect as KeyframeEffect | undefined;
  if (!slide || !effect) return undefined;
  const first = effect.getKeyframes()[0] as { translate?: string; easing?: string };
  const ease = first.easing?.startsWith("cubic-bezier") ? numbers(first.easing) : [0, 0, 1, 1];
  const ms = Number(effect.getComputedTiming().duration);
  if (ease.length !== 4 || !Number.isFinite(ms)) return undefined;
  return { from_x: numbers(first.translate ?? "0")[0] ?? 0, ms, elapsed_ms: Number(slide.currentTime ?? 0), ease };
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
