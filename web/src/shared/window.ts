// The current window through the shell. Loaded on demand (its own chunk):
// most view starts never touch the window.
import { invoke } from "./bridge";

export type { Monitor, PhysicalPosition, PhysicalSize } from "./commands";

export const outerPosition = () => invoke("window.outer_position");
export const innerPosition = () => invoke("window.inner_position");
export const outerSize = () => invoke("window.outer_size");
export const innerSize = () => invoke("window.inner_size");
export const scaleFactor = () => invoke("window.scale_factor");
export const currentMonitor = () => invoke("window.current_monitor");
export const primaryMonitor = () => invoke("window.primary_monitor");
export const availableMonitors = () => invoke("window.available_monitors");
export const monitorFromPoint = (x: number, y: number) => invoke("window.monitor_from_point", { x, y });
export const cursorPosition = () => invoke("window.cursor_position");
export const title = () => invoke("window.title");
export const isVisible = () => invoke("window.is_visible");
export const isFocused = () => invoke("window.is_focused");
export const isMinimized = () => invoke("window.is_minimized");
export const isMaximized = () => invoke("window.is_maximized");
export const isDecorated = () => invoke("window.is_decorated");
export const isResizable = () => invoke("window.is_resizable");
export const isAlwaysOnTop = () => invoke("window.is_always_on_top");
export const theme = () => invoke("window.theme");
export const isFullscreen = () => invoke("window.is_fullscreen");
export const isMaximizable = () => invoke("window.is_maximizable");
export const isMinimizable = () => invoke("window.is_minimizable");
export const isClosable = () => invoke("window.is_closable");
export const isEnabled = () => invoke("window.is_enabled");
/** Logical pixels. */
export const setSize = (width: number, height: number) => invoke("window.set_size", { width, height });
/** Physical pixels. */
export const setPosition = (x: number, y: number) => invoke("window.set_position", { x, y });
/** Logical pixels; the bottom-right corner stays (pulled inside the work area). */
export const setSizeAnchored = (width: number, height: number) => invoke("window.set_size_anchored", { width, height });
export const setFocus = () => invoke("window.set_focus");
export const show = () => invoke("window.show");
export const startDragging = () => invoke("window.start_dragging");
export const toggleMaximize = () => invoke("window.toggle_maximize");
