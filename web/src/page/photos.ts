// Photo intake: each chosen or dropped image is scaled down once and
// encoded once as JPEG; the same text serves the thumbnail (data URL) and
// the outbox (bare base64).

const longestSide = 2048;
const jpegQuality = 0.85;
const jpegHeader = "data:image/jpeg;base64,";

export interface Photo {
  jpeg: string;
  width: number;
  height: number;
  url: string;
}

/** Never larger; each side rounded to the nearest pixel (halves up), at least 1. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const f = Math.min(1, longestSide / Math.max(width, height));
  const side = (n: number) => Math.max(1, Math.floor(n * f + 0.5));
  return { width: side(width), height: side(height) };
}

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

/** One file in; a photo, or null for anything that is not a decodable image. */
export async function takePhoto(file: File): Promise<Photo | null> {
  if (!file.type.startsWith("image/")) return null;
  const image = await decode(file);
  if (!image) return null;
  const { width, height } = scaledSize(image.naturalWidth, image.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext("2d");
    if (!context) return null;
    // JPEG has no transparency: clear pixels would come out black.
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0, width, height);
    const url = canvas.toDataURL("image/jpeg", jpegQuality);
    if (!url.startsWith(jpegHeader)) return null;
    return { jpeg: url.slice(jpegHeader.length), width, height, url };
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
