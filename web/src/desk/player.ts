// The sprite player: decides which picture of one banana shows when, and
// has it drawn by the window over the view (sprite-window.ts) or on the
// view's own canvas (sprite-canvas.ts); puts the peel in its place once the
// banana has gone.
import type { SpriteFrame as WindowFrame } from "../shared/commands";
import { atlasPaths } from "./atlases";
import type { CastId } from "./cast";
import { lookOf } from "./opening";
import type { OneShotEvent, PresenceState } from "./presence";
import { delayToChange, drawingAt, eventAsOf, type Drawing, type PlayerInput } from "./schedule";
import { clearPainted, drawOnCanvas, loadAtlas } from "./sprite-canvas";
import {
  ahead,
  drawnByWindow,
  hideInWindow,
  onSessionRest,
  restingWithTheSession,
  sheetInWindow,
  windowRenderer,
  type WindowRenderer,
} from "./sprite-window";
import { descriptors } from "./sprites";
import { setAttributeIfChanged } from "./desk-parts";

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

function makePeel(): HTMLElement {
  const peel = document.createElement("div");
  peel.className = "peel";
  peel.title = "left the peel";
  return peel;
}

// Everything one player knows, in one place.
interface PlayerState {
  readonly element: HTMLElement;
  readonly canvas: HTMLCanvasElement;
  /** Made once the banana has gone, not at every render. */
  peel: HTMLElement | null;
  readonly options: SpriteOptions;
  readonly input: PlayerInput;
  /** The sheet, once loaded for the canvas. */
  image: HTMLImageElement | null;
  /** Drawn by the window over the view rather than on the canvas. */
  window: WindowRenderer | null;
  /** Through the window: when the view must draw again, or null until an event. */
  windowWake: number | null;
  handedOver: boolean;
  running: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

const ready = (p: PlayerState) => p.window !== null || p.image !== null;

function cancel(p: PlayerState): void {
  if (p.timer !== null) clearTimeout(p.timer);
  p.timer = null;
}

function tell(p: PlayerState, picture: FrameDetail["picture"]): void {
  p.element.dispatchEvent(
    new CustomEvent<FrameDetail>(frameEvent, { bubbles: true, detail: { picture, byWindow: p.window !== null } }),
  );
}

function draw(p: PlayerState, now: number): Drawing | null {
  if (!p.running || !ready(p)) return null;
  const { element, canvas, options, input } = p;
  const drawing = drawingAt(input, now);
  if (drawing.picture.peel) {
    const peel = (p.peel ??= makePeel());
    if (p.window) p.window.hide();
    else canvas.getContext("2d")?.clearRect(0, 0, options.size, options.size);
    if (element.firstChild !== peel || element.childNodes.length !== 1) element.replaceChildren(peel);
    tell(p, null);
    return drawing;
  }
  if (element.firstChild !== canvas) element.replaceChildren(canvas);
  const { x, y, dx, dy } = drawing.picture;
  const [frameWidth, frameHeight] = input.descriptor.frame;
  const s = options.size / frameWidth;
  const look = lookOf(options.state, 1);
  tell(p, { x: -x * s, y: -y * s });
  if (p.window) {
    const { steps, wake } = ahead(input, now, s);
    p.windowWake = wake;
    const frame = p.window.show(
      {
        cell: { x, y, width: frameWidth, height: frameHeight },
        scale: s,
        offset: { x: dx * s, y: dy * s },
        box: { width: options.size, height: options.size },
        mirrored: look.mirrored,
        opacity: look.opacity,
      },
      steps,
    );
    const sheet = sheetInWindow();
    if (sheet && !p.handedOver) options.onWindowFrame?.(frame, sheet);
    p.handedOver = true;
    return drawing;
  }
  if (!p.image) return null;
  drawOnCanvas(canvas, p.image, input.descriptor, drawing.picture, options.size, look);
  return drawing;
}

// Nothing to see while hidden or while the person is away; the handlers
// draw and go on when that ends.
const resting = () => document.visibilityState === "hidden" || restingWithTheSession();

function tick(p: PlayerState): void {
  p.timer = null;
  const now = Date.now();
  p.input.event = eventAsOf(p.input.event, now);
  if (!draw(p, now) || p.input.reduceMotion) return;
  if (resting()) return;
  const delay = p.window ? p.windowWake : delayToChange(p.input, now);
  // From `now`: drawing took some of the wait already.
  if (delay !== null) p.timer = setTimeout(() => tick(p), Math.max(0, delay - (Date.now() - now)));
}

// Draw again now, unless resting (the handlers will).
function restart(p: PlayerState): void {
  if (!p.running || !ready(p)) return;
  cancel(p);
  if (!resting()) tick(p);
}

function loadOnCanvas(p: PlayerState): void {
  loadAtlas(atlasPaths[p.options.id]).then(
    (loaded) => {
      p.image = loaded;
      if (p.running) tick(p);
    },
    // The sprite area stays empty; there is nothing to tell.
    () => {},
  );
}

// The window refused a frame: the canvas draws from here on.
function fallBack(p: PlayerState): void {
  if (!p.window) return;
  p.window = null;
  hideInWindow();
  loadOnCanvas(p);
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
  setAttributeIfChanged(canvas, "aria-hidden", "true");
  // Taken out and put back, the canvas the player before drew on would be
  // laid out and attached anew at every render, and WebKit keeps a little of each.
  if (element.firstChild !== canvas || element.childNodes.length !== 1) element.replaceChildren(canvas);

  const p: PlayerState = {
    element,
    canvas,
    peel: null,
    options,
    input: {
      descriptor: descriptors[options.id],
      state: options.state,
      event: options.event,
      reduceMotion: options.reduceMotion,
    },
    image: null,
    window: null,
    windowWake: null,
    handedOver: false,
    running: true,
    timer: null,
  };

  // The window's pictures to come stand where the view was laid out: a new
  // layout sends them again.
  const onResize = () => {
    p.window?.relayout();
    if (p.window) restart(p);
  };
  const onVisibility = () => restart(p);
  addEventListener("resize", onResize);
  document.addEventListener("visibilitychange", onVisibility);
  // Back from away: the schedule says which picture it is by now.
  const stopHearingRest = onSessionRest(() => (restingWithTheSession() ? cancel(p) : restart(p)));

  void drawnByWindow(atlasPaths[options.id]).then((yes) => {
    if (!yes) {
      // The window's sheet is another member's it could not replace.
      if (sheetInWindow()) hideInWindow();
      return loadOnCanvas(p);
    }
    p.window = windowRenderer(element, canvas, () => fallBack(p));
    // A picture the canvas still holds (a player before, drawing there) goes.
    clearPainted(canvas);
    if (p.running) tick(p);
  });

  return {
    canvas,
    setEvent(event) {
      // Reduced motion plays no events: the still frame stays.
      p.input.event = event;
      cancel(p);
      if (ready(p)) tick(p);
    },
    stop(keepPicture = false) {
      if (p.running && p.window && !keepPicture) p.window.hide();
      p.running = false;
      cancel(p);
      document.removeEventListener("visibilitychange", onVisibility);
      removeEventListener("resize", onResize);
      stopHearingRest();
    },
  };
}
