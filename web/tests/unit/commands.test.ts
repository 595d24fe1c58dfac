// The views' commands and the shell's are one list. The record below must
// name every command of `Commands` and, for each, every argument and no
// other (the type check says so); the shell's own list, printed with the
// arguments each command reads by a small native program, must be the same.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { expect, test } from "vitest";
import type { ArgsOf, CommandName } from "../../src/shared/commands";

// The names of a command's arguments as keys, every one of them and no more.
type ArgumentNames<C extends CommandName> = string extends keyof ArgsOf<C>
  ? Record<never, true>
  : { [K in keyof ArgsOf<C> & string]-?: true };

const viewCommands: { [C in CommandName]: ArgumentNames<C> } = {
  host_name: {},
  quit: {},
  open_page: {},
  close_page: {},
  set_title: { title: true },
  "app.name": {},
  "app.version": {},
  "app.identifier": {},
  "window.outer_position": {},
  "window.inner_position": {},
  "window.outer_size": {},
  "window.inner_size": {},
  "window.scale_factor": {},
  "window.current_monitor": {},
  "window.primary_monitor": {},
  "window.available_monitors": {},
  "window.monitor_from_point": { x: true, y: true },
  "window.cursor_position": {},
  "window.title": {},
  "window.is_visible": {},
  "window.is_focused": {},
  "window.is_minimized": {},
  "window.is_maximized": {},
  "window.is_decorated": {},
  "window.is_resizable": {},
  "window.is_always_on_top": {},
  "window.theme": {},
  "window.is_fullscreen": {},
  "window.is_maximizable": {},
  "window.is_minimizable": {},
  "window.is_closable": {},
  "window.is_enabled": {},
  "window.set_size": { width: true, height: true },
  "window.set_position": { x: true, y: true },
  "window.set_size_anchored": { width: true, height: true },
  "window.set_input_region": { rects: true },
  "window.set_sprite_sheet": { path: true },
  "window.show_sprite": { frame: true, then: true },
  "window.hide_sprite": {},
  "window.set_focus": {},
  "window.show": {},
  "window.start_dragging": {},
  "window.toggle_maximize": {},
  "store.load": { path: true },
  "store.get": { path: true, key: true },
  "store.has": { path: true, key: true },
  "store.set": { path: true, key: true, value: true },
  "store.delete": { path: true, key: true },
  "store.clear": { path: true },
  "store.reset": { path: true },
  "store.keys": { path: true },
  "store.values": { path: true },
  "store.entries": { path: true },
  "store.length": { path: true },
  "store.reload": { path: true },
  "store.save": { path: true },
  "event.listen": { event: true },
  "event.unlisten": { event: true },
  "event.emit": { event: true, payload: true },
  "event.emit_to": { target: true, event: true, payload: true },
  "opener.open_url": { url: true },
};

function nativeNamesProgram(): string {
  const named = process.env.DORVELLE_COMMAND_NAMES_BIN;
  if (named) return resolve(named);
  for (const dir of ["build", "build-web"]) {
    const candidate = resolve(__dirname, "../../..", dir, "dorvelle-command-names");
    if (existsSync(candidate)) return candidate;
  }
  throw new Error("set DORVELLE_COMMAND_NAMES_BIN to the built dorvelle-command-names");
}

test("the views' commands and their arguments are exactly the shell's", () => {
  const native = execFileSync(nativeNamesProgram(), { encoding: "utf8" })
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => {
      const [name, ...args] = line.split(" ");
      return `${name}(${args.sort().join(", ")})`;
    });
  const views = Object.entries(viewCommands).map(([name, args]) => `${name}(${Object.keys(args).sort().join(", ")})`);
  expect(views.sort()).toEqual(native.sort());
});
