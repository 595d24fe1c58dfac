// The sprite player: draws one banana into a square canvas, frame by frame,
// and puts the peel in its place once the banana has gone.
import { atlasPaths } from "./atlases";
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
}

export interface SpritePlayer {
  readonly canvas: HTMLCanvasElement;
  setEvent(event: OneShotEvent): void;
  stop(): void;
}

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
  let running = true;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  function draw(now: number): Drawing | null {
    if (!running || !context || !image) return null;
    const drawing = drawingAt(input, now);
    const { size } = options;
    context.clearRect(0, 0, size, size);
    if (drawing.picture.peel) {
      if (element.firstChild !== peel || element.childNodes.length !== 1) element.replaceChildren(peel);
      return drawing;
    }
    if (element.firstChild !== canvas) element.replaceChildren(canvas);
    const { x, y, dx, dy } = drawing.picture;
    const [frameWidth, frameHeight] = descriptor.frame;
    const [sheetWidth, sheetHeight] = descriptor.sheet;
    const s = size / frameWidth;
    context.imageSmoothingEnabled = false;
    context.save();
    if (options.state === "rogue" || options.state === "restless") context.globalAlpha = 0.85;
    context.beginPath();
    context.rect(0, 0, size, frameHeight * s);
    context.clip();
    context.save();
    if (options.state === "rogue") {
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

  function tick(): void {
    timer = null;
    const now = Date.now();
    input.event = eventAsOf(input.event, now);
    if (!draw(now) || input.reduceMotion) return;
    // Nothing to see while hidden; the visibility handler draws and goes on.
    if (document.visibilityState === "hidden") return;
    const delay = delayToChange(input, now);
    if (delay !== null) timer = setTimeout(tick, delay);
  }

  const onVisibility = () => {
    if (!running || !image) return;
    cancel();
    if (document.visibilityState !== "hidden") tick();
  };
  document.addEventListener("visibilitychange", onVisibility);

  loadAtlas(atlasPaths[options.id]).then(
    (loaded) => {
      image = loaded;
      if (running) tick();
    },
    // The sprite area stays empty; there is nothing to tell.
    () => {},
  );

  return {
    canvas,
    setEvent(event) {
      // Reduced motion plays no events: the still frame stays.
      input.event = event;
      cancel();
      if (image) tick();
    },
    stop() {
      running = false;
      cancel();
      document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}
