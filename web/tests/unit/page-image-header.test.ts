import { describe, expect, it } from "vitest";
import { jpegIsWhole, readHeader } from "../../src/page/image-header";
import { jpegDeclaring, made, pngDeclaring } from "../browser/image-fixtures.mjs";

describe("the size an image declares", () => {
  // [what, bytes, kind, width, height]: real files of each kind the intake reads.
  const real: [string, () => Buffer, string, number, number][] = [
    ["a PNG", () => made("png", 37, 21), "png", 37, 21],
    ["a baseline JPEG", () => made("jpeg", 37, 21), "jpeg", 37, 21],
    [
      "a progressive JPEG with EXIF-sized comments before its frame",
      () => made("jpeg", 37, 21, ["-interlace", "JPEG", "-set", "comment", "x".repeat(60_000)]),
      "jpeg",
      37,
      21,
    ],
    ["a GIF", () => made("gif", 37, 21), "gif", 37, 21],
    ["a lossy WebP", () => made("webp", 37, 21), "webp", 37, 21],
    ["a lossless WebP", () => made("webp", 37, 21, ["-define", "webp:lossless=true"]), "webp", 37, 21],
    [
      "a WebP with an extended header",
      () => made("webp", 37, 21, ["-define", "webp:alpha-compression=1", "-alpha", "set"]),
      "webp",
      37,
      21,
    ],
    ["a BMP", () => made("bmp", 37, 21), "bmp", 37, 21],
    ["an OS/2 BMP", () => made("bmp2", 37, 21), "bmp", 37, 21],
    ["an AVIF", () => made("avif", 37, 21), "avif", 37, 21],
    ["a PNG declaring 30000 x 30000 in 60 bytes", () => pngDeclaring(30000, 30000), "png", 30000, 30000],
    ["a JPEG declaring 40000 x 40000", () => jpegDeclaring(40000, 40000), "jpeg", 40000, 40000],
  ];
  it.each(real)("%s", (_, bytes, kind, width, height) => {
    expect(readHeader(new Uint8Array(bytes()))).toEqual({ kind, width, height });
  });

  const odd: [string, Uint8Array, unknown][] = [
    ["no bytes", new Uint8Array(0), null],
    ["text", new TextEncoder().encode("not a picture"), null],
    [
      "a PNG signature and nothing after",
      new Uint8Array(pngDeclaring(1, 1).subarray(0, 8)),
      { kind: "png", damaged: true },
    ],
    ["a PNG declaring 0 x 10", new Uint8Array(pngDeclaring(0, 10)), { kind: "png", damaged: true }],
    [
      "a JPEG cut before its frame",
      new Uint8Array(made("jpeg", 8, 8).subarray(0, 30)),
      { kind: "jpeg", damaged: true },
    ],
  ];
  it.each(odd)("%s", (_, bytes, expected) => {
    expect(readHeader(bytes)).toEqual(expected);
  });
});

describe("whether a JPEG is whole", () => {
  const baseline = made("jpeg", 64, 64);
  const progressive = made("jpeg", 64, 64, ["-interlace", "JPEG"]);
  const withRestarts = made("jpeg", 64, 64, ["-define", "jpeg:restart-interval=1"]);
  const cases: [string, Buffer, boolean][] = [
    ["a baseline JPEG", baseline, true],
    ["a progressive JPEG", progressive, true],
    ["one with restart markers", withRestarts, true],
    [
      "one with a video after its end, as phones write",
      Buffer.concat([baseline, Buffer.from([0, 0, 0, 0x18, 0xff, 0xd8, 0xff])]),
      true,
    ],
    ["a baseline JPEG cut in its scan", baseline.subarray(0, baseline.length - 40), false],
    ["a progressive JPEG cut between scans", progressive.subarray(0, Math.floor(progressive.length / 2)), false],
    ["one cut before its last two bytes", baseline.subarray(0, baseline.length - 2), false],
  ];
  it.each(cases)("%s", (_, bytes, whole) => {
    expect(jpegIsWhole(new Uint8Array(bytes))).toBe(whole);
  });
});
