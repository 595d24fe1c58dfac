// The views' commands and the shell's are one list. The record below must
// name every command of `Commands` and nothing else (the type check says
// so), and the shell's own list, printed by a small native program, must be
// the same.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { expect, test } from "vitest";
import type { CommandName } from "../../src/shared/commands";

const viewCommands: Record<CommandName, true> = {
  host_name: true,
  quit: true,
  open_page: true,
  close_page: true,
  set_title: true,
  "app.name": true,
  "app.version": true,
  "app.identifier": true,
  "window.outer_position": true,
  "window.inner_position": true,
  "window.outer_size": true,
  "window.inner_size": true,
  "window.scale_factor": true,
  "window.current_monitor": true,
  "window.primary_monitor": true,
  "window.available_monitors": true,
  "window.monitor_from_point": true,
  "window.cursor_position": true,
  "window.title": true,
  "window.is_visible": true,
  "window.is_focused": true,
  "window.is_minimized": true,
  "window.is_maximized": true,
  "window.is_decorated": true,
  "window.is_resizable": true,
  "window.is_always_on_top": true,
  "window.theme": true,
  "window.is_fullscreen": true,
  "window.is_maximizable": true,
  "window.is_minimizable": true,
  "window.is_closable": true,
  "window.is_enabled": true,
  "window.set_size": true,
  "window.set_position": true,
  "window.set_size_anchored": true,
  "window.set_input_region": true,
  "window.set_focus": true,
  "window.show": true,
  "window.start_dragging": true,
  "window.toggle_maximize": true,
  "store.load": true,
  "store.get": true,
  "store.has": true,
  "store.set": true,
  "store.delete": true,
  "store.clear": true,
  "store.reset": true,
  "store.keys": true,
  "store.values": true,
  "store.entries": true,
  "store.length": true,
  "store.reload": true,
  "store.save": true,
  "event.listen": true,
  "event.unlisten": true,
  "event.emit": true,
  "event.emit_to": true,
  "opener.open_url": true,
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

test("the views' commands are exactly the shell's", () => {
  const native = execFileSync(nativeNamesProgram(), { encoding: "utf8" }).split("\n").filter((line) => line !== "");
  expect(Object.keys(viewCommands).sort()).toEqual([...native].sort());
});
