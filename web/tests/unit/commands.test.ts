// The views' commands and the shell's are one list. The record below must
// name every command of `Commands` with the kind of its reply and of each
// argument, worked out from its TypeScript types (the type check says so);
// the shell's own list, printed by a small native program from the types it
// decodes and declares, must be the same. A reply typed `Query<number>` here
// where the shell answers a text fails one or the other.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, test } from "vitest";
import type {
  ArgsOf,
  CommandName,
  LogicalRect,
  Monitor,
  PhysicalPosition,
  PhysicalSize,
  ReplyOf,
  SpriteFrame,
  SpriteStep,
} from "../../src/shared/commands";

type Is<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;

// The shell's words for what a value is (its `kind_of` and reply kinds),
// first match wins. The sprite's frame and steps are JSON to the bridge:
// the shell's own sprite rules read them.
type Kinds = [
  [unknown, "json"],
  [null, "null"],
  [string, "text"],
  [number, "number"],
  [boolean, "boolean"],
  ["light" | "dark", "theme"],
  ["shown" | "held" | "unavailable", "text"],
  [PhysicalPosition, "position"],
  [PhysicalSize, "size"],
  [Monitor | null, "monitor?"],
  [Monitor[], "monitors"],
  [string[], "texts"],
  [unknown[], "jsons"],
  [[string, unknown][], "entries"],
  [LogicalRect[], "rects"],
  [SpriteFrame, "json"],
  [SpriteStep[], "json"],
];
type Kind<T, Table = Kinds> = Table extends [[infer V, infer Name], ...infer Rest]
  ? Is<T, V> extends true
    ? Name
    : Kind<T, Rest>
  : "no kind for this type";

// A store file's name is a text to the shell.
type Unbranded<T> = T extends string ? string : T;

type ArgumentKinds<A> = string extends keyof A
  ? Record<never, string>
  : {
      [K in keyof A & string]-?: object extends Pick<A, K>
        ? `optional ${Kind<Unbranded<Exclude<A[K], undefined>>>}`
        : Kind<Unbranded<A[K]>>;
    };

interface Signature<C extends CommandName> {
  reply: Kind<ReplyOf<C>>;
  args: ArgumentKinds<ArgsOf<C>>;
}

const viewCommands: { [C in CommandName]: Signature<C> } = {
  host_name: { reply: "text", args: {} },
  quit: { reply: "null", args: {} },
  open_page: { reply: "null", args: {} },
  close_page: { reply: "null", args: {} },
  set_title: { reply: "null", args: { title: "text" } },
  set_reminder: { reply: "null", args: { on: "boolean", time: "text" } },
  remind: { reply: "text", args: {} },
  "app.name": { reply: "text", args: {} },
  "app.version": { reply: "text", args: {} },
  "app.identifier": { reply: "text", args: {} },
  "window.outer_position": { reply: "position", args: {} },
  "window.inner_position": { reply: "position", args: {} },
  "window.outer_size": { reply: "size", args: {} },
  "window.inner_size": { reply: "size", args: {} },
  "window.scale_factor": { reply: "number", args: {} },
  "window.current_monitor": { reply: "monitor?", args: {} },
  "window.primary_monitor": { reply: "monitor?", args: {} },
  "window.available_monitors": { reply: "monitors", args: {} },
  "window.monitor_from_point": { reply: "monitor?", args: { x: "number", y: "number" } },
  "window.cursor_position": { reply: "position", args: {} },
  "window.title": { reply: "text", args: {} },
  "window.is_visible": { reply: "boolean", args: {} },
  "window.is_focused": { reply: "boolean", args: {} },
  "window.is_minimized": { reply: "boolean", args: {} },
  "window.is_maximized": { reply: "boolean", args: {} },
  "window.is_decorated": { reply: "boolean", args: {} },
  "window.is_resizable": { reply: "boolean", args: {} },
  "window.is_always_on_top": { reply: "boolean", args: {} },
  "window.theme": { reply: "theme", args: {} },
  "window.is_fullscreen": { reply: "boolean", args: {} },
  "window.is_maximizable": { reply: "boolean", args: {} },
  "window.is_minimizable": { reply: "boolean", args: {} },
  "window.is_closable": { reply: "boolean", args: {} },
  "window.is_enabled": { reply: "boolean", args: {} },
  "window.set_size": { reply: "null", args: { width: "number", height: "number" } },
  "window.set_position": { reply: "null", args: { x: "number", y: "number" } },
  "window.set_size_anchored": { reply: "null", args: { width: "number", height: "number" } },
  "window.set_input_region": { reply: "null", args: { rects: "rects" } },
  "window.set_sprite_sheet": { reply: "null", args: { path: "text" } },
  "window.show_sprite": { reply: "null", args: { frame: "json", then: "optional json" } },
  "window.hide_sprite": { reply: "null", args: {} },
  "window.set_focus": { reply: "null", args: {} },
  "window.show": { reply: "null", args: {} },
  "window.start_dragging": { reply: "null", args: {} },
  "window.toggle_maximize": { reply: "null", args: {} },
  "store.load": { reply: "null", args: { path: "text" } },
  "store.get": { reply: "json", args: { path: "text", key: "text" } },
  "store.has": { reply: "boolean", args: { path: "text", key: "text" } },
  "store.set": { reply: "null", args: { path: "text", key: "text", value: "json" } },
  "store.delete": { reply: "boolean", args: { path: "text", key: "text" } },
  "store.clear": { reply: "null", args: { path: "text" } },
  "store.reset": { reply: "null", args: { path: "text" } },
  "store.keys": { reply: "texts", args: { path: "text" } },
  "store.values": { reply: "jsons", args: { path: "text" } },
  "store.entries": { reply: "entries", args: { path: "text" } },
  "store.length": { reply: "number", args: { path: "text" } },
  "store.reload": { reply: "null", args: { path: "text" } },
  "store.save": { reply: "null", args: { path: "text" } },
  "event.listen": { reply: "null", args: { event: "text" } },
  "event.unlisten": { reply: "null", args: { event: "text" } },
  "event.emit": { reply: "null", args: { event: "text", payload: "optional json" } },
  "event.emit_to": { reply: "null", args: { target: "text", event: "text", payload: "optional json" } },
  "opener.open_url": { reply: "null", args: { url: "text" } },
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

// One line a command: name, reply kind, then its arguments sorted.
function line(name: string, reply: string, args: string[]): string {
  return `${name} -> ${reply} (${[...args].sort().join(", ")})`;
}

test("the views' commands, their arguments and replies are exactly the shell's, kinds and all", () => {
  const native = execFileSync(nativeNamesProgram(), { encoding: "utf8" })
    .split("\n")
    .filter((text) => text !== "")
    .map((text) => {
      const [name, reply, ...args] = text.split(" ");
      return line(name, reply, args);
    });
  const views = Object.entries(viewCommands).map(([name, { reply, args }]) =>
    line(
      name,
      reply,
      Object.entries(args as Record<string, string>).map(([arg, kind]) =>
        kind.startsWith("optional ") ? `${arg}?:${kind.slice("optional ".length)}` : `${arg}:${kind}`,
      ),
    ),
  );
  expect(views.sort()).toEqual(native.sort());
});

test("the architecture page lists every command the shell has, and no other", () => {
  const page = readFileSync(resolve(__dirname, "../../../docs/architecture.md"), "utf8");
  const list = /<!-- commands -->([\s\S]*?)<!-- \/commands -->/.exec(page)?.[1] ?? "";
  const listed = new Set([...list.matchAll(/`([a-z_.]+)`/g)].map((m) => m[1]));
  expect([...listed].sort()).toEqual(Object.keys(viewCommands).sort());
});
