// The sprite player: draws one banana into a square canvas, frame by frame,
// and puts the peel in its place once the banana has gone.
import { inShell, invoke } from "../shared/bridge";
import type { SpriteFrame as WindowFrame, SpriteStep } from "../shared/commands";
import { atlasPaths } from "./atlases";
import { lookOf } from "./opening";
import type { CastId } from "./cast";
import type { OneShotEvent, PresenceState } from "./presence";
import { delayToChange, drawingAt, eventAsOf, type Drawing, type PlayerInput } from "./schedule";
import { descriptors } from "./sprites";

export interface SpriteOptions {
  id: CastId;
  state: PresenceState;
  /** CSS pixels, 96 to 192. */
  size: number;
  event: OneShotEvent | null;
  reduceMotion: boolean;
  /** Told the first frame handed to the window, with the sheet's path. */
  onWindowFrame?: (frame: WindowFrame, sheet: string) => void;
}

export interface SpritePlayer {
  readonly canvas: HTMLCanvasElement;
  setEvent(event: OneShotEvent): void;
  /** `keepPicture`: a player started next takes over what this one shows. */
  stop(keepPicture?: boolean): void;
}

/**
 * Told on the sprite element at each picture the player puts up (tests and
 * benchmarks watch it). Through the window, only the first of each run: the
 * shell puts up the ones after it without waking the view.
 */
export const frameEvent = "spriteframe";
export interface FrameDetail {
  /** Where the sheet stands behind the box, box pixels; null for the peel. */
  picture: { x: number; y: number } | null;
  byWindow: boolean;
}

// How far ahead the window is given the pictures to come: the view then
// wakes about once a minute, not at every change of a banana at rest.
const aheadMs = 60_000;
const mostAhead = 120;

// One per view, for the life of the document: each sheet is fetched and
// decoded once and shared by every later player.
const atlasCache = new Map<string, HTMLImageElement>();

function loadAtlas(path: string): Promise<HTMLImageElement> {
  const cached = atlasCache.get(path);
  if (cached?.complete && cached.naturalWidth > 0) return Promise.resolve(cached);
  const image = cached ?? new Image();
  if (!cached) atlasCache.set(path, image);
  return new Promise((resolve, reject) => {
    const failed = () => reject(new Error("atlas failed to load"));
    image.addEventListener("load", () => resolve(image), { once: true });
    image.addEventListener("error", failed, { once: true });
    if (!cached) image.src = path;
    // A cached image may have finished (or failed) between the check and now.
    else if (image.complete && image.naturalWidth > 0) resolve(image);
    else if (image.complete) failed();
  });
}

// In the shell the window draws the banana over the view: a frame change
// then costs no repaint of the view (on a transparent view, the dearest
// thing it does). The canvas stays, empty, for layout and presses. Where the
// shell cannot (a browser, a sheet it does not carry), the canvas draws.
let windowSheet: string | null = null;
// Canvases a player has drawn on.
const painted = new WeakSet<HTMLCanvasElement>();

async function drawnByWindow(path: string): Promise<boolean> {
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

function makePeel(): HTMLElement {
  const peel = document.createElement("div");
  peel.className = "peel";
  peel.title = "left the peel";
  return peel;
}

/** Draws into `canvas` when given (the player before's): its picture stays until the first frame. */
export function startSprite(
  element: HTMLElement,
  options: SpriteOptions,
  canvas = document.createElement("canvas"),
): SpritePlayer {
  // Setting a canvas's size, even to the same, makes its bitmap anew.
  if (canvas.width !== options.size) canvas.width = options.size;
  if (canvas.height !== options.size) canvas.height = options.size;
  canvas.setAttribute("aria-hidden", "true");
  element.replaceChildren(canvas);

  const descriptor = descriptors[options.id];
  const input: PlayerInput = {
    descriptor,
    state: options.state,
    event: options.event,
    reduceMotion: options.reduceMotion,
  };
  const context = canvas.getContext("2d");
  const peel = makePeel();
  let image: HTMLImageElement | null = null;
  // Drawn by the window over the view rather than on the canvas.
  let byWindow = false;
  let running = true;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const tell = (picture: FrameDetail["picture"]) =>
    element.dispatchEvent(new CustomEvent<FrameDetail>(frameEvent, { bubbles: true, detail: { picture, byWindow } }));
  // Through the window: when the view must draw again (after the pictures
  // the window was given), or null when nothing changes until an event.
  let windowWake: number | null = null;
  const ready = () => byWindow || (context !== null && image !== null);

  function draw(now: number): Drawing | null {
    if (!running || !ready()) return null;
    const drawing = drawingAt(input, now);
    const { size } = options;
    if (!byWindow) context?.clearRect(0, 0, size, size);
    if (drawing.picture.peel) {
      if (byWindow) hideInWindow();
      if (element.firstChild !== peel || element.childNodes.length !== 1) element.replaceChildren(peel);
      tell(null);
      return drawing;
    }
    if (element.firstChild !== canvas) element.replaceChildren(canvas);
    const { x, y, dx, dy } = drawing.picture;
    const [frameWidth, frameHeight] = descriptor.frame;
    const [sheetWidth, sheetHeight] = descriptor.sheet;
    const s = size / frameWidth;
    const { mirrored, opacity: alpha } = lookOf(options.state, 1);
    tell({ x: -x * s, y: -y * s });
    if (byWindow) {
      const { steps, wake } = ahead(now, s);
      windowWake = wake;
      showInWindow(
        {
          cell: { x, y, width: frameWidth, height: frameHeight },
          scale: s,
          offset: { x: dx * s, y: dy * s },
          box: { width: size, height: size },
          mirrored,
          opacity: alpha,
        },
        steps,
      );
      return drawing;
    }
    if (!context || !image) return null;
    painted.add(canvas);
    context.imageSmoothingEnabled = false;
    context.save();
    context.globalAlpha = alpha;
    context.beginPath();
    context.rect(0, 0, size, frameHeight * s);
    context.clip();
    context.save();
    if (mirrored) {
      context.translate(size, 0);
      context.scale(-1, 1);
    }
    context.translate(dx * s, dy * s);
    // Clipped again where the cell now stands, so no neighbouring cell shows.
    context.beginPath();
    context.rect(0, 0, size, frameHeight * s);
    context.clip();
    context.drawImage(image, -x * s, -y * s, sheetWidth * s, sheetHeight * s);
    context.restore();
    context.restore();
    return drawing;
  }

  // Where the canvas shows, as the window must draw it: its box scaled about
  // the holder's bottom-right corner (the holder's transform), the canvas's
  // own opacity, the holder's shadow. Worked out once, and again when the
  // view changes size; the entrance is asked for only while it runs.
  type Placement = Pick<WindowFrame, "right" | "bottom" | "size" | "shadow"> & { opacity: number };
  let placement: Placement | null = null;
  let entering = true;
  let handedOver = false;
  // The window's pictures to come stand where the view was laid out: a new
  // layout sends them again.
  const onResize = () => {
    placement = null;
    if (!byWindow || !running || !ready()) return;
    cancel();
    if (document.visibilityState !== "hidden") tick();
  };
  addEventListener("resize", onResize);

  function place(): Placement {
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

  // The pictures after the one at `now`, as far ahead as the window is
  // given them; the peel is the view's own to put up.
  function ahead(now: number, scale: number): { steps: SpriteStep[]; wake: number | null } {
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

  function showInWindow(
    picture: Pick<WindowFrame, "cell" | "scale" | "offset" | "box" | "mirrored" | "opacity">,
    then: SpriteStep[],
  ): void {
    placement ??= place();
    const enter = entering ? entranceOf(element) : undefined;
    entering = enter !== undefined;
    const frame: WindowFrame = { ...picture, ...placement, opacity: (picture.opacity ?? 1) * placement.opacity, enter };
    invoke("window.show_sprite", { frame, then }).catch(fallBack);
    if (windowSheet && !handedOver) options.onWindowFrame?.(frame, windowSheet);
    handedOver = true;
  }

  function hideInWindow(): void {
    invoke("window.hide_sprite").catch(() => {});
  }

  // The window refused a frame: the canvas draws from here on.
  function fallBack(): void {
    if (!byWindow) return;
    byWindow = false;
    hideInWindow();
    loadOnCanvas();
  }

  function tick(): void {
    timer = null;
    const now = Date.now();
    input.event = eventAsOf(input.event, now);
    if (!draw(now) || input.reduceMotion) return;
    // Nothing to see while hidden; the visibility handler draws and goes on.
    if (document.visibilityState === "hidden") return;
    const delay = byWindow ? windowWake : delayToChange(input, now);
    // From `now`: drawing took some of the wait already.
    if (delay !== null) timer = setTimeout(tick, Math.max(0, delay - (Date.now() - now)));
  }

  const onVisibility = () => {
    if (!running || !ready()) return;
    cancel();
    if (document.visibilityState !== "hidden") tick();
  };
  document.addEventListener("visibilitychange", onVisibility);

  function loadOnCanvas(): void {
    loadAtlas(atlasPaths[options.id]).then(
      (loaded) => {
        image = loaded;
        if (running) tick();
      },
      // The sprite area stays empty; there is nothing to tell.
      () => {},
    );
  }

  void drawnByWindow(atlasPaths[options.id]).then((yes) => {
    if (!yes) {
      // The window's sheet is another member's it could not replace.
      if (windowSheet) hideInWindow();
      return loadOnCanvas();
    }
    byWindow = true;
    // A picture the canvas still holds (a player before, drawing there) goes.
    if (painted.delete(canvas)) context?.clearRect(0, 0, canvas.width, canvas.height);
    if (running) tick();
  });

  return {
    canvas,
    setEvent(event) {
      // Reduced motion plays no events: the still frame stays.
      input.event = event;
      cancel();
      if (ready()) tick();
    },
    stop(keepPicture = false) {
      if (running && byWindow && !keepPicture) hideInWindow();
      running = false;
      cancel();
      document.removeEventListener("visibilitychange", onVisibility);
      removeEventListener("resize", onResize);
    },
  };
}
