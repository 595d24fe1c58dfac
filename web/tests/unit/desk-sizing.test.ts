import { describe, expect, it } from "vitest";
import { clampSpritePx, panelMode, readSpritePx, stepSpritePx, windowSizeFor } from "../../src/desk/sizing";

describe("sprite size", () => {
  it.each([
    [144, 144],
    [120, 120],
    [500, 192],
    [95.5, 96],
    [95.4, 96],
    [130, 130],
    [130.5, 131],
    [-3, 96],
    [Number.NaN, 120],
    [Number.POSITIVE_INFINITY, 120],
    ["144", 120],
    [null, 120],
  ])("clampSpritePx(%j) is %i", (value, size) => {
    expect(clampSpritePx(value)).toBe(size);
  });

  it.each([
    ["144", 144],
    [null, 120],
    [undefined, 120],
    ["", 120],
    ["big", 120],
    ["500", 192],
    ["95.5", 96],
    ["130", 130],
    ["12px", 120],
  ])("readSpritePx(%j) is %i", (text, size) => {
    expect(readSpritePx(text)).toBe(size);
  });

  it.each([
    [130, -1, 96],
    [130, 1, 144], // between steps counts as the step below
    [120, -1, 96],
    [120, 1, 144],
    [96, -1, 96],
    [192, 1, 192], // held at the ends
    [168, 1, 192],
    [144, -1, 120],
    [500, -1, 168],
    [10, 1, 120],
  ] as const)("stepSpritePx(%i, %i) is %i", (size, direction, result) => {
    expect(stepSpritePx(size, direction)).toBe(result);
  });
});

describe("window size", () => {
  it.each([
    [96, 360, 130, 168, 248],
    [120, 376, 154, 168, 248],
    [144, 400, 178, 178, 248],
    [168, 424, 202, 202, 248],
    [192, 448, 226, 226, 248],
    [130, 386, 164, 168, 248],
    [900, 448, 226, 226, 248],
  ])("sprite %i: %i wide, %i idle, %i talk, %i more", (size, width, idle, talk, more) => {
    expect(windowSizeFor(size, "idle")).toEqual({ width, height: idle });
    expect(windowSizeFor(size, "talk")).toEqual({ width, height: talk });
    expect(windowSizeFor(size, "more")).toEqual({ width, height: more });
  });

  it.each([
    [false, "talk", "idle"],
    [false, "more", "idle"],
    [true, "talk", "talk"],
    [true, "more", "more"],
  ] as const)("panelMode(%s, %s) is %s", (open, page, mode) => {
    expect(panelMode(open, page)).toBe(mode);
  });
});
