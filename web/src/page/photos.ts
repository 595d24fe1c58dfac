// Photo intake: each chosen or dropped image is scaled down once and
// encoded once as JPEG; the same text serves the thumbnail (data URL) and
// the outbox (bare base64).

import { endsWhole, jpegIsWhole, readHeader } from "./image-header";
import { Refusal } from "./intake";
import { photoTexts } from "./texts";

const longestSide = 2048;
const jpegQuality = 0.85;
const jpegHeader = "data:image/jpeg;base64,";

export interface Photo {
  jpeg: string;
  width: number;
  height: number;
  url: string;
  /** Said when the photo is taken: what is not right with it. */
  note?: string;
}

/** Never larger; each side rounded to the nearest pixel (halves up), at least 1. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const f = Math.min(1, longestSide / Math.max(width, height));
  const side = (n: number) => Math.max(1, Math.floor(n * f + 0.5));
  return { width: side(width), height: side(height) };
}

// What the header declares is checked before anything decodes: decoding
// takes four bytes a pixel and more (a 100-megapixel photo took the web
// process to 600 MB, a 16384 x 16384 one of 1 MB to 1.2 GB). 64 megapixels
// take in today's cameras and phones in their full-size modes (61 MP at
// most), at a cost of some 300 MB for the moment of the decode; anything
// larger, and the few bytes that declare billions of pixels, is refused.
export const pixelLimit = 64_000_000;
// Every kind here declares its size within its first bytes; a JPEG whose
// segments before the frame run further is read whole.
const headBytes = 1 << 20;
// Where a PNG's last chunk or a JPEG's end marker is looked for.
const tailBytes = 4096;

async function decode(file: Blob): Promise<HTMLImageElement | null> {
  const address = URL.createObjectURL(file);
  const image = new Image();
  image.src = address;
  try {
    await image.decode();
    return image.naturalWidth > 0 && image.naturalHeight > 0 ? image : null;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(address);
  }
}

const megapixels = (pixels: number) => String(Math.round(pixels / 1e6));

/**
 * Whether the file may be decoded, from its bytes: a Refusal when it may
 * not; a note when it is taken but not whole.
 */
async function vet(file: File): Promise<{ note?: string }> {
  if (file.size === 0) throw new Refusal(photoTexts.empty(file.name));
  const bytesOf = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer());
  const head = await bytesOf(file.slice(0, headBytes));
  let header = readHeader(head);
  if (header === null) {
    // A kind not read here (an SVG, an icon) goes to the decoder as before.
    if (!file.type.startsWith("image/")) throw new Refusal(photoTexts.notImage(file.name));
    return {};
  }
  if ("damaged" in header && header.kind === "jpeg" && file.size > head.length)
    header = readHeader(await bytesOf(file));
  if (header === null || "damaged" in header) throw new Refusal(photoTexts.undecodable(file.name));
  const pixels = header.width * header.height;
  if (pixels > pixelLimit)
    throw new Refusal(photoTexts.tooLarge(file.name, megapixels(pixels), megapixels(pixelLimit)));
  const { kind } = header;
  if (kind !== "jpeg" && kind !== "png") return {};
  if (endsWhole(kind, await bytesOf(file.slice(-tailBytes)))) return {};
  // A JPEG may carry more after its end (a phone's video): its scans are walked.
  if (kind === "jpeg" && jpegIsWhole(await bytesOf(file))) return {};
  return { note: photoTexts.cutShort(file.name) };
}

/**
 * One file in; a photo (with a note when it is taken but not whole), or a
 * Refusal that says why it was not taken.
 */
export async function takePhoto(file: File): Promise<Photo> {
  const { note } = await vet(file);
  const image = await decode(file);
  if (!image) throw new Refusal(photoTexts.undecodable(file.name));
  // A kind whose size was not read before is held to the same limit before it is drawn.
  if (image.naturalWidth * image.naturalHeight > pixelLimit) {
    image.src = "";
    throw new Refusal(
      photoTexts.tooLarge(file.name, megapixels(image.naturalWidth * image.naturalHeight), megapixels(pixelLimit)),
    );
  }
  const { width, height } = scaledSize(image.naturalWidth, image.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext("2d");
    if (!context) throw new Refusal(photoTexts.undecodable(file.name));
    // JPEG has no transparency: clear pixels would come out black.
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0, width, height);
    const url = canvas.toDataURL("image/jpeg", jpegQuality);
    if (!url.startsWith(jpegHeader)) throw new Refusal(photoTexts.undecodable(file.name));
    return { jpeg: url.slice(jpegHeader.length), width, height, url, ...(note ? { note } : {}) };
  } finally {
    // Let the pixels go now rather than with the next collection.
    canvas.width = 0;
    canvas.height = 0;
    image.src = "";
  }
}

/** True when a drag carries files (not only text or links). */
export const carriesFiles = (transfer: DataTransfer | null | undefined) =>
  Array.from(transfer?.types ?? []).includes("Files");
