// The pixel size an image file declares in its header, read from its bytes
// before anything decodes it: a few bytes can declare a picture of billions
// of pixels, and decoding one takes four bytes a pixel and more.

export type ImageKind = "png" | "jpeg" | "gif" | "webp" | "bmp" | "avif";

export interface Declared {
  kind: ImageKind;
  width: number;
  height: number;
}

/** What the bytes are: a known kind with its size, a known kind whose header is damaged, or a kind not known here. */
export type HeaderReading = Declared | { kind: ImageKind; damaged: true } | null;

const ascii = (b: Uint8Array, at: number, text: string) =>
  b.length >= at + text.length && [...text].every((c, i) => b[at + i] === c.charCodeAt(0));
const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => ((b[at] << 24) >>> 0) + ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
const i32le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24);

/** The kind the first bytes name, whatever the file's name or media type says. */
export function kindOf(b: Uint8Array): ImageKind | null {
  if (ascii(b, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return "jpeg";
  if (ascii(b, 0, "GIF87a") || ascii(b, 0, "GIF89a")) return "gif";
  if (ascii(b, 0, "RIFF") && ascii(b, 8, "WEBP")) return "webp";
  if (ascii(b, 0, "BM")) return "bmp";
  if (ascii(b, 4, "ftyp") && ["avif", "avis"].some((brand) => ascii(b, 8, brand))) return "avif";
  return null;
}

function png(b: Uint8Array): [number, number] | null {
  return ascii(b, 12, "IHDR") && b.length >= 24 ? [u32be(b, 16), u32be(b, 20)] : null;
}

const isSof = (m: number) => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;

function jpeg(b: Uint8Array): [number, number] | null {
  let at = 2;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return null;
    const marker = b[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null; // no frame before the scan
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    const length = u16be(b, at + 2);
    if (length < 2) return null;
    if (isSof(marker)) return at + 9 <= b.length ? [u16be(b, at + 7), u16be(b, at + 5)] : null;
    at += 2 + length;
  }
  return null;
}

/**
 * False when a JPEG's bytes end before its end-of-image marker: the scans
 * are walked (stuffed bytes and restart markers inside them) to the marker
 * that ends the picture. Bytes after it (a phone's appended video) are not
 * looked at.
 */
export function jpegIsWhole(b: Uint8Array): boolean {
  let at = 2;
  while (at + 2 <= b.length) {
    if (b[at] !== 0xff) return false;
    const marker = b[at + 1];
    if (marker === 0xd9) return true;
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if ((marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    if (at + 4 > b.length) return false;
    at += 2 + u16be(b, at + 2);
    if (marker !== 0xda) continue;
    // Entropy-coded data runs to the next marker that is neither a stuffed
    // zero nor a restart.
    for (;;) {
      const ff = b.indexOf(0xff, at);
      if (ff < 0 || ff + 1 >= b.length) return false;
      const next = b[ff + 1];
      if (next === 0x00 || (next >= 0xd0 && next <= 0xd7) || next === 0xff) {
        at = next === 0xff ? ff + 1 : ff + 2;
        continue;
      }
      at = ff;
      break;
    }
  }
  return false;
}

const iend = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];

/** Whether the last bytes of a file hold its end: a PNG's IEND chunk, a JPEG's end-of-image marker (zeros after it allowed). */
export function endsWhole(kind: ImageKind, tail: Uint8Array): boolean {
  if (kind === "png") {
    for (let at = tail.length - iend.length; at >= 0; at -= 1)
      if (iend.every((v, i) => tail[at + i] === v)) return true;
    return false;
  }
  let end = tail.length;
  while (end > 0 && tail[end - 1] === 0) end -= 1;
  return end >= 2 && tail[end - 2] === 0xff && tail[end - 1] === 0xd9;
}

function gif(b: Uint8Array): [number, number] | null {
  return b.length >= 10 ? [u16le(b, 6), u16le(b, 8)] : null;
}

function webp(b: Uint8Array): [number, number] | null {
  if (b.length < 30) return null;
  if (ascii(b, 12, "VP8 ")) {
    // Frame tag (3 bytes), then the start code.
    if (b[23] !== 0x9d || b[24] !== 0x01 || b[25] !== 0x2a) return null;
    return [u16le(b, 26) & 0x3fff, u16le(b, 28) & 0x3fff];
  }
  if (ascii(b, 12, "VP8L")) {
    if (b[20] !== 0x2f) return null;
    const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
    return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1];
  }
  if (ascii(b, 12, "VP8X")) return [u24le(b, 24) + 1, u24le(b, 27) + 1];
  return null;
}

function bmp(b: Uint8Array): [number, number] | null {
  if (b.length < 26) return null;
  const header = i32le(b, 14);
  if (header === 12) return [u16le(b, 18), u16le(b, 20)];
  if (header < 40) return null;
  // A negative height is a picture stored top down.
  return [Math.abs(i32le(b, 18)), Math.abs(i32le(b, 22))];
}

// An AVIF's sizes are "ispe" properties in meta > iprp > ipco; the largest
// (the whole picture, not a tile or a thumbnail) is the one that counts.
function avif(b: Uint8Array): [number, number] | null {
  let best: [number, number] | null = null;
  const walk = (from: number, to: number) => {
    let at = from;
    while (at + 8 <= to) {
      let size = u32be(b, at);
      const type = String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);
      if (size === 0) size = to - at;
      if (size < 8 || at + size > to) return;
      if (type === "meta") walk(at + 12, at + size);
      else if (type === "iprp" || type === "ipco") walk(at + 8, at + size);
      else if (type === "ispe" && size >= 20) {
        const found: [number, number] = [u32be(b, at + 12), u32be(b, at + 16)];
        if (!best || found[0] * found[1] > best[0] * best[1]) best = found;
      }
      at += size;
    }
  };
  walk(0, b.length);
  return best;
}

const readers: Record<ImageKind, (b: Uint8Array) => [number, number] | null> = { png, jpeg, gif, webp, bmp, avif };

/** The declared size of the image whose first bytes these are (the first megabyte serves every kind here). */
export function readHeader(b: Uint8Array): HeaderReading {
  const kind = kindOf(b);
  if (!kind) return null;
  const size = readers[kind](b);
  if (!size || size[0] <= 0 || size[1] <= 0) return { kind, damaged: true };
  return { kind, width: size[0], height: size[1] };
}
