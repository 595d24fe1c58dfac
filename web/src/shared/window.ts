// The current window through the shell. Loaded on demand (its own chunk):
// most view starts never touch the window.
import { invoke } from "./bridge";

const ask = <T>(op: string, args: Record<string, unknown> = {}) => invoke<T>(`window.${op}`, args);

/** Logical pixels; the bottom-right corner stays (pulled inside the work area). */
export const setSizeAnchored = (width: number, height: number) => ask<null>("set_size_anchored", { width, height });
export const startDragging = () => ask<null>("start_dragging");
