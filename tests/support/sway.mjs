// sway headless (wlroots' headless backend, software rendering) with
// XWayland and swaybar as a person's desktop for app tests. sway refuses to
// run as root, and its XWayland and session bus take no one else's clients:
// the session, the app and the X clients run as an unprivileged user; the
// tests talk to sway itself (IPC, screenshots, the virtual pointer) as
// they are. Geometry comes from `swaymsg -t get_tree`, pixels from grim.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, rmSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { outputDir } from "./app.mjs";
import { lineHelper, linePointer, waitFor } from "./proc.mjs";

export const pointerHelper = process.env.DORVELLE_SWAY_POINTER ?? "build/dorvelle-sway-pointer";
// nobody: present on every Debian system.
export const user = { uid: 65534, gid: 65534 };
export const asUser = ["setpriv", `--reuid=${user.uid}`, `--regid=${user.gid}`, "--clear-groups"];

const findProgram = (name) => {
  try {
    return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
};

// Hands a file or a tree to the session's user.
export function giveToUser(path) {
  execFileSync("chown", ["-R", `${user.uid}:${user.gid}`, path]);
}

// Resolves to `{ sway }`, or to `{ why }` where sway is not installed or
// cannot start.
export async function startSway({ width = 1920, height = 1080 } = {}) {
  for (const program of ["sway", "swaybar", "grim", "setpriv", "dbus-run-session", "xev"]) {
    if (!findProgram(program)) return { why: `${program} is not installed (scripts/install-deps installs it)` };
  }
  if (!existsSync(pointerHelper)) return { why: `${pointerHelper} was not built (it needs wayland-scanner)` };
  const runtime = mkdtempSync(join(tmpdir(), "dorvelle-sway-"));
  chmodSync(runtime, 0o755);
  const home = join(runtime, "home");
  mkdirSync(home, { mode: 0o700 });
  const said = join(runtime, "said");
  mkdirSync(said);
  const config = join(home, "config");
  // The window below (xev) floats over the whole output, as a raised
  // window would; the page window floats by itself (its fixed size).
  writeFileSync(config, [
    "xwayland enable",
    `output HEADLESS-1 resolution ${width}x${height} position 0,0`,
    "default_border none",
    "focus_follows_mouse no",
    `for_window [title="under the desk"] floating enable, resize set ${width} ${height}, move position 0 0`,
    `exec sh -c 'echo "$DISPLAY" > ${said}/display; echo "$DBUS_SESSION_BUS_ADDRESS" > ${said}/bus'`,
    "bar {", "  position top", "  tray_output *", "}", "",
  ].join("\n"));
  giveToUser(runtime);
  const env = {
    PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home,
    WLR_BACKENDS: "headless", WLR_LIBINPUT_NO_DEVICES: "1", WLR_RENDERER: "pixman", NO_AT_BRIDGE: "1",
  };
  let log = "";
  const server = spawn(asUser[0], [...asUser.slice(1), "dbus-run-session", "--", "sway", "--config", config],
    { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  server.stdout.on("data", (d) => (log = (log + d).slice(-200000)));
  server.stderr.on("data", (d) => (log = (log + d).slice(-200000)));
  const ended = new Promise((resolve) => server.on("exit", resolve));
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) {
      // The whole session: sway, its bar, XWayland and the bus.
      try {
        process.kill(-server.pid, "SIGTERM");
      } catch {
        // ended meanwhile
      }
      await ended;
    }
    rmSync(runtime, { recursive: true, force: true });
  };
  const session = { runtime: home };
  const why = await Promise.race([
    new Promise((resolve) => server.on("error", (e) => resolve(`sway cannot start: ${e.message}`))),
    ended.then((code) => `sway ended (${code}) as it started: ${log.slice(-2000)}`),
    waitFor("sway's sockets", () => {
      const names = readdirSync(home);
      const wayland = names.find((n) => /^wayland-\d+$/.test(n));
      const ipc = names.find((n) => /^sway-ipc\..*\.sock$/.test(n));
      const display = existsSync(join(said, "display")) && readFileSync(join(said, "display"), "utf8").trim();
      const bus = existsSync(join(said, "bus")) && readFileSync(join(said, "bus"), "utf8").trim();
      if (!wayland || !ipc || !display || !bus) return false;
      Object.assign(session, { wayland: join(home, wayland), ipc: join(home, ipc), display, bus });
      return true;
    }, { timeout: 120000 }).then(() => null, (e) => `sway's sockets did not come: ${e.message}; it said: ${log.slice(-2000)}`),
  ]);
  if (why) {
    await stop();
    return { why };
  }
  const swaymsg = (...args) => execFileSync("swaymsg", ["-s", session.ipc, "-r", ...args], { encoding: "utf8" });
  const sway = {
    log: () => log, stop, home,
    // What a client of this session needs, the app and the X clients alike.
    env: { WAYLAND_DISPLAY: session.wayland, XDG_RUNTIME_DIR: home, DISPLAY: session.display, DBUS_SESSION_BUS_ADDRESS: session.bus },
    command: (text) => JSON.parse(swaymsg(text)),
    tree: () => JSON.parse(swaymsg("-t", "get_tree")),
    workspaces: () => JSON.parse(swaymsg("-t", "get_workspaces")),
    // A method call on the session's bus, as its user.
    busCall(dest, path, method, ...args) {
      return execFileSync(asUser[0], [...asUser.slice(1), "gdbus", "call", "--session", "--dest", dest, "--object-path", path,
        "--method", method, "--", ...args.map(String)], { env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: session.bus }, encoding: "utf8" });
    },
    // Part of the screen as raw RGB, saved as a PNG under the test output.
    screenshot(name, rect = { x: 0, y: 0, width, height }) {
      mkdirSync(outputDir, { recursive: true });
      const ppm = execFileSync("grim", ["-t", "ppm", "-g", `${rect.x},${rect.y} ${rect.width}x${rect.height}`, "-"],
        { env: { ...process.env, WAYLAND_DISPLAY: session.wayland, XDG_RUNTIME_DIR: home }, maxBuffer: 64 << 20 });
      const file = join(outputDir, `${name}.png`);
      execFileSync("convert", ["ppm:-", file], { input: ppm });
      const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString("latin1"));
      return { file, width: Number(header[1]), height: Number(header[2]), data: ppm.subarray(header[0].length) };
    },
  };
  sway.pointer = await virtualPointer({ WAYLAND_DISPLAY: session.wayland, XDG_RUNTIME_DIR: home }, width, height);
  return { sway };
}

// Every node of sway's tree, floating ones included.
export function nodes(tree) {
  const out = [];
  const walk = (n) => {
    out.push(n);
    for (const c of [...(n.nodes ?? []), ...(n.floating_nodes ?? [])]) walk(c);
  };
  walk(tree);
  return out;
}

// The virtual pointer, through a helper that holds the Wayland connection.
async function virtualPointer(wayland, width, height) {
  return linePointer(await lineHelper(pointerHelper, { ...wayland, DORVELLE_POINTER_EXTENT: `${width}x${height}` }));
}

// xev over the whole output as the session's user, floated there by the
// config's rule: `presses()` lists where it was pressed.
export async function windowBelow(sway) {
  const name = "under the desk";
  const xev = spawn(asUser[0], [...asUser.slice(1), "xev", "-name", name, "-event", "button"], {
    env: { PATH: process.env.PATH, DISPLAY: sway.env.DISPLAY }, stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  xev.stdout.on("data", (d) => (output += d));
  const node = await waitFor("the window below", () => nodes(sway.tree()).find((n) => n.name === name && n.type === "floating_con"));
  return {
    node,
    presses: () => [...output.matchAll(/ButtonPress event[^]*?root:\((-?\d+),(-?\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]),
    stop: () => new Promise((resolve) => {
      if (xev.exitCode !== null || xev.signalCode !== null) return resolve();
      xev.on("exit", resolve);
      xev.kill();
    }),
  };
}
