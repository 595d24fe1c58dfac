// The banana's size and the desk window's size around it. Window sizes are
// logical pixels; the shell keeps the bottom-right corner in place.

const spriteSteps = [96, 120, 144, 168, 192] as const;
export const defaultSpritePx = 120;

export type WindowMode = "idle" | "talk" | "more";
export type PanelPage = "talk" | "more";

export interface Size {
  width: number;
  height: number;
}

/** A finite number rounded (halves up) into 96..192; anything else 120. */
export function clampSpritePx(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return defaultSpritePx;
  return Math.min(192, Math.max(96, Math.floor(value + 0.5)));
}

// Decimal text only: Number() would also read "0x90", "1e2" and "0b11".
const decimalText = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)\s*$/;

/** The stored "sprite-px" text as a size. */
export function readSpritePx(text: string | null | undefined): number {
  if (typeof text !== "string" || !decimalText.test(text)) return defaultSpritePx;
  return clampSpritePx(Number(text));
}

/** One step smaller (-1) or bigger (+1); a size between steps counts as the step below. */
export function stepSpritePx(size: number, direction: -1 | 1): number {
  const s = clampSpritePx(size);
  let i = spriteSteps.findIndex((step) => step >= s);
  if (spriteSteps[i] !== s) i -= 1;
  i = Math.min(spriteSteps.length - 1, Math.max(0, i + direction));
  return spriteSteps[i];
}

export function panelMode(open: boolean, page: PanelPage): WindowMode {
  if (!open) return "idle";
  return page === "more" ? "more" : "talk";
}

const modeHeight: Record<WindowMode, number> = { idle: 0, talk: 168, more: 248 };

export function windowSizeFor(size: number, mode: WindowMode): Size {
  const s = clampSpritePx(size);
  return { width: Math.max(360, 220 + s + 36), height: Math.max(130, s + 34, modeHeight[mode]) };
}
