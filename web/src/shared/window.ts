// The current window through the shell. Loaded on demand (its own chunk):
// most view starts never touch the window.
import { invoke } from "./bridge";
import type { LogicalRect } from "./commands";

/** Logical pixels; the bottom-right corner stays (pulled inside the work area). */
export const setSizeAnchored = (width: number, height: number) => invoke("window.set_size_anchored", { width, height });
export const startDragging = () => invoke("window.start_dragging");
/** Presses outside `rects` go to the window below; none gives the whole window back. */
export const setInputRegion = (rects: LogicalRect[]) => invoke("window.set_input_region", { rects });
