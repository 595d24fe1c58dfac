// Every command the shell offers the views: its arguments and its reply.
// A name the shell does not know, or a wrong argument, is a type error at
// the call. The shell's own list is held to this one by a test.
import type { StoreFile } from "./store-keys";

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
/** CSS pixels of the view, which are the window's logical pixels. */
export interface LogicalRect {
  x: number;
  y: number;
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

/** A sprite frame the window draws over the view (see the shell's platform::SpriteFrame). */
export interface SpriteFrame {
  /** In the sheet's pixels. */
  cell: { x: number; y: number; width: number; height: number };
  /** Box pixels per sheet pixel. */
  scale: number;
  /** Where the cell's corner lands in the box. */
  offset?: { x: number; y: number };
  /** The picture's own pixels; nothing is drawn outside. */
  box: { width: number; height: number };
  mirrored?: boolean;
  opacity?: number;
  /** CSS pixels from the view's bottom-right corner, and the size shown there. */
  right: number;
  bottom: number;
  size: { width: number; height: number };
  /** In the box's pixels; blur is the CSS blur radius. */
  shadow?: { x: number; y: number; blur: number; rgba: number[] };
  /** Comes in from `from_x` to the right and from transparent, eased by a cubic Bezier. */
  enter?: { from_x: number; ms: number; elapsed_ms: number; ease: number[] };
}

/** A later picture of the same sprite, which the shell puts up so long after the frame. */
export interface SpriteStep {
  after_ms: number;
  cell: { x: number; y: number };
  offset: { x: number; y: number };
}

type None = Record<string, never>;
type Command<Args, Reply> = { args: Args; reply: Reply };
type Query<Reply> = Command<None, Reply>;
type Change<Args = None> = Command<Args, null>;
type InStore<Args extends object = object> = Args & { path: StoreFile };

export interface Commands {
  host_name: Query<string>;
  quit: Change;
  open_page: Change;
  close_page: Change;
  set_title: Change<{ title: string }>;
  set_reminder: Change<{ on: boolean; time: string }>;
  remind: Query<"shown" | "held" | "unavailable">;
  "app.name": Query<string>;
  "app.version": Query<string>;
  "app.identifier": Query<string>;

  // The calling window.
  "window.outer_position": Query<PhysicalPosition>;
  "window.inner_position": Query<PhysicalPosition>;
  "window.outer_size": Query<PhysicalSize>;
  "window.inner_size": Query<PhysicalSize>;
  "window.scale_factor": Query<number>;
  "window.current_monitor": Query<Monitor | null>;
  "window.primary_monitor": Query<Monitor | null>;
  "window.available_monitors": Query<Monitor[]>;
  "window.monitor_from_point": Command<{ x: number; y: number }, Monitor | null>;
  "window.cursor_position": Query<PhysicalPosition>;
  "window.title": Query<string>;
  "window.is_visible": Query<boolean>;
  "window.is_focused": Query<boolean>;
  "window.is_minimized": Query<boolean>;
  "window.is_maximized": Query<boolean>;
  "window.is_decorated": Query<boolean>;
  "window.is_resizable": Query<boolean>;
  "window.is_always_on_top": Query<boolean>;
  "window.theme": Query<"light" | "dark">;
  "window.is_fullscreen": Query<boolean>;
  "window.is_maximizable": Query<boolean>;
  "window.is_minimizable": Query<boolean>;
  "window.is_closable": Query<boolean>;
  "window.is_enabled": Query<boolean>;
  /** Logical pixels. */
  "window.set_size": Change<{ width: number; height: number }>;
  /** Physical pixels. */
  "window.set_position": Change<{ x: number; y: number }>;
  /** Logical pixels; the bottom-right corner stays (pulled inside the work area). */
  "window.set_size_anchored": Change<{ width: number; height: number }>;
  /** Presses outside these go to the window below; none gives the whole window back. */
  "window.set_input_region": Change<{ rects: LogicalRect[] }>;
  "window.set_sprite_sheet": Change<{ path: string }>;
  "window.show_sprite": Change<{ frame: SpriteFrame; then?: SpriteStep[] }>;
  "window.hide_sprite": Change;
  "window.set_focus": Change;
  "window.show": Change;
  "window.start_dragging": Change;
  "window.toggle_maximize": Change;

  // The settings store: one file of the data directory, by name.
  "store.load": Change<InStore>;
  "store.get": Command<InStore<{ key: string }>, unknown>;
  "store.has": Command<InStore<{ key: string }>, boolean>;
  "store.set": Change<InStore<{ key: string; value: unknown }>>;
  "store.delete": Command<InStore<{ key: string }>, boolean>;
  "store.clear": Change<InStore>;
  "store.reset": Change<InStore>;
  "store.keys": Command<InStore, string[]>;
  "store.values": Command<InStore, unknown[]>;
  "store.entries": Command<InStore, [string, unknown][]>;
  "store.length": Command<InStore, number>;
  "store.reload": Change<InStore>;
  "store.save": Change<InStore>;

  // Application events and addresses.
  "event.listen": Change<{ event: string }>;
  "event.unlisten": Change<{ event: string }>;
  "event.emit": Change<{ event: string; payload?: unknown }>;
  "event.emit_to": Change<{ target: string; event: string; payload?: unknown }>;
  /** Web, mail and phone addresses only. */
  "opener.open_url": Change<{ url: string }>;
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]["args"];
export type ReplyOf<C extends CommandName> = Commands[C]["reply"];

/** The arguments after a command's name: none where it takes none. */
export type ArgsFor<C extends CommandName> = None extends ArgsOf<C> ? [args?: ArgsOf<C>] : [args: ArgsOf<C>];

/** The program's own commands, which also run outside the shell. */
export type ProgramCommand =
  "host_name" | "quit" | "open_page" | "close_page" | "set_title" | "set_reminder" | "remind";
