// The current window through the shell. Loaded on demand (its own chunk):
// most view starts never touch the window.
import { invoke } from "./bridge";

/** Physical pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}
/** Physical pixels for read sizes; set_size takes logical pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  work_area: { position: PhysicalPosition; size: PhysicalSize };
  scale_factor: number;
}

const ask = <T>(op: string, args: Record<string, unknown> = {}) => invoke<T>(`window.${op}`, args);

export const outerPosition = () => ask<PhysicalPosition>("outer_position");
export const innerPosition = () => ask<PhysicalPosition>("inner_position");
export const outerSize = () => ask<PhysicalSize>("outer_size");
export const innerSize = () => ask<PhysicalSize>("inner_size");
export const scaleFactor = () => ask<number>("scale_factor");
export const currentMonitor = () => ask<Monitor | null>("current_monitor");
export const primaryMonitor = () => ask<Monitor | null>("primary_monitor");
export const availableMonitors = () => ask<Monitor[]>("available_monitors");
export const monitorFromPoint = (x: number, y: number) => ask<Monitor | null>("monitor_from_point", { x, y });
export const cursorPosition = () => ask<PhysicalPosition>("cursor_position");
export const title = () => ask<string>("title");
export const isVisible = () => ask<boolean>("is_visible");
export const isFocused = () => ask<boolean>("is_focused");
export const isMinimized = () => ask<boolean>("is_minimized");
export const isMaximized = () => ask<boolean>("is_maximized");
export const isDecorated = () => ask<boolean>("is_decorated");
export const isResizable = () => ask<boolean>("is_resizable");
export const isAlwaysOnTop = () => ask<boolean>("is_always_on_top");
/** Logical pixels. */
export const setSize = (width: number, height: number) => ask<null>("set_size", { width, height });
/** Physical pixels. */
export const setPosition = (x: number, y: number) => ask<null>("set_position", { x, y });
/** Logical pixels; the bottom-right corner stays (pulled inside the work area). */
export const setSizeAnchored = (width: number, height: number) => ask<null>("set_size_anchored", { width, height });
export const setFocus = () => ask<null>("set_focus");
export const show = () => ask<null>("show");
export const startDragging = () => ask<null>("start_dragging");
export const toggleMaximize = () => ask<null>("toggle_maximize");
