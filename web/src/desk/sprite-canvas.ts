// The banana drawn on the view's own canvas: in a browser, or where the
// window cannot draw the sheet. Each sheet is fetched and decoded once per
// view and shared by every later player.
import type { Picture } from "./schedule";
import type { AtlasDescriptor } from "./sprites";

const atlasCache = new Map<string, HTMLImageElement>();

export function loadAtlas(path: string): Promise<HTMLImageElement> {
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

// Canvases a player has drawn on: a player drawn by the window after one
// that drew here clears the picture left behind.
const painted = new WeakSet<HTMLCanvasElement>();

export function clearPainted(canvas: HTMLCanvasElement): void {
  if (painted.delete(canvas)) canvas.getContext("2d")?.clearRect(0, 0, canvas.width, canvas.height);
}

export interface CanvasLook {
  mirrored: boolean;
  opacity: number;
}

/** Draws `picture`, a cell of `image` at its offset, filling a `size` square. */
export function drawOnCanvas(
  canvas: HTMLCanvasElement,
  image: HTMLImageElement,
  descriptor: AtlasDescriptor,
  picture: Picture,
  size: number,
  { mirrored, opacity }: CanvasLook,
): void {
  const context = canvas.getContext("2d");
  if (!context) return;
  const { x, y, dx, dy } = picture;
  const [frameWidth, frameHeight] = descriptor.frame;
  const [sheetWidth, sheetHeight] = descriptor.sheet;
  const s = size / frameWidth;
  painted.add(canvas);
  context.clearRect(0, 0, size, size);
  context.imageSmoothingEnabled = false;
  context.save();
  context.globalAlpha = opacity;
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
}
