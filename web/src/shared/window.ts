// The current window through the shell. Loaded on demand (its own chunk):
// most view starts never touch the window.
import { invoke } from "./bridge";

/** Logical pixels; the bottom-right corner stays (pulled inside the work area). */
export const setSizeAnchored = (width: number, height: number) => invoke("window.set_size_anchored", { width, height });
export const startDragging = () => invoke("window.start_dragging");
