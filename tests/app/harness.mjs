// Runs the real app under a virtual X display with a temporary HOME and
// looks at it as a person would: windows, geometry, pixels, files.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, copyFileSync, existsSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPairingService as startService } from "../support/pairing-service.mjs";
import { latest } from "../support/probe-reports.mjs";

export const appBinary = process.env.DORVELLE_BIN ?? "build/dorvelle";
export const serviceBinary = process.env.DORVELLE_SERVICE_BIN ?? "build/dorvelle-pairing-service";
export const outputDir = process.env.TEST_OUTPUT ?? join(tmpdir(), "dorvelle-test-output");
export const dataDirName = "com.quentaro.dorvelle.desktop";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The limit only bounds a failure: on a busy machine a start or a refresh can
// take many seconds, and a passing wait never comes near it.
export async function waitFor(what, probe, { timeout = 60000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(every);
  }
}

// An X server of our own; `compositor` runs xcompmgr so transparency shows.
// `windowManager` ("openbox", or DORVELLE_TEST_WM) runs a real window manager
// with xcompmgr beside it, and waits until it manages the screen.
export async function startDisplay({ width = 1280, height = 800, compositor = false, windowManager = process.env.DORVELLE_TEST_WM } = {}) {
  // -noreset: an X server whose last client leaves resets itself, and a
  // client that connects meanwhile is turned away ("cannot open display");
  // in the tests the last client leaves all the time (each xdotool, each app
  // stopped before the next starts). -ardelay 65535: no key repeats, so a
  // key whose release comes late on a busy machine is still typed once.
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset", "-ardelay", "65535"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  // Its last words, for a failure that may be the server's.
  let said = "";
  server.stderr.on("data", (d) => (said = (said + d).slice(-2000)));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    server.on("exit", (code) => reject(new Error(`Xvfb exited ${code}`)));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const children = [server];
  const x = (command, args) => execFileSync(command, args, { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  // Xvfb names its display as it starts listening; wait until a client gets in.
  await waitFor(`the display ${display} to take clients`, () => {
    try {
      return /^\d+ \d+/.test(x("xdotool", ["getdisplaygeometry"]));
    } catch {
      return false;
    }
  });
  if (compositor || windowManager) children.push(spawn("xcompmgr", [], { env, stdio: "ignore" }));
  if (windowManager) {
    const config = new URL(`./wm/${windowManager}.xml`, import.meta.url).pathname;
    const args = windowManager === "openbox" ? ["--sm-disable", "--config-file", config] : [];
    children.push(spawn(windowManager, args, { env, stdio: "ignore" }));
    await waitFor(`${windowManager} to manage the screen`, () => {
      try {
        return /window id/.test(x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])) && /= \d/.test(x("xprop", ["-root", "_NET_NUMBER_OF_DESKTOPS"]));
      } catch {
        return false;
      }
    });
  }
  return {
    display,
    windowManager,
    env: { DISPLAY: display },
    x,
    // Whether the X server still runs, and what it said.
    state: () => `Xvfb ${display} ${server.exitCode === null && server.signalCode === null ? "runs" : `ended (${server.exitCode ?? server.signalCode})`}${said ? `, said: ${said}` : ""}`,
    // Resolves once every process has ended: an X server still closing
    // removes its socket files, which by then may be the next server's on
    // the same display number.
    stop() {
      const ended = children.map((c) => new Promise((resolve) => {
        if (c.exitCode !== null || c.signalCode !== null) resolve();
        else c.on("exit", resolve);
      }));
      for (const c of [...children].reverse()) c.kill("SIGTERM");
      return Promise.all(ended);
    },
  };
}

// trayer as the desktop's tray (an XEmbed host) on `display`, once it is up.
export async function startTrayHost(display) {
  const trayer = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"], {
    env: { ...process.env, ...display.env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let said = "";
  trayer.stderr.on("data", (d) => (said = (said + d).slice(-2000)));
  await waitFor("the tray", () => {
    if (trayer.exitCode !== null || trayer.signalCode !== null) throw new Error(`trayer ended (${trayer.exitCode ?? trayer.signalCode}): ${said}`);
    try {
      return display.x("xdotool", ["search", "--class", "^trayer$"]).trim();
    } catch {
      return false;
    }
  });
  return { stop: () => trayer.kill() };
}

// weston on its headless backend, with its socket in a runtime folder of its
// own. With `xwayland` it also serves X11 clients: weston takes the first free
// display number and says which in its log; the wait ends once weston's X
// window manager runs there.
export async function startWeston({ width = 1280, height = 800, xwayland = false } = {}) {
  const runtime = mkdtempSync(join(tmpdir(), "dorvelle-weston-"));
  const socket = "wayland-dorvelle";
  const args = ["--backend=headless-backend.so", "--use-pixman", `--width=${width}`, `--height=${height}`,
    `--socket=${socket}`, "--no-config", "--idle-time=0", ...(xwayland ? ["--xwayland"] : [])];
  const server = spawn("weston", args, { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  server.stderr.on("data", (d) => (log += d));
  const gone = new Promise((resolve, reject) => server.on("exit", (code) => reject(new Error(`weston exited ${code}:\n${log}`))));
  gone.catch(() => {});
  const display = await Promise.race([gone, waitFor("weston's socket", () =>
    existsSync(join(runtime, socket)) && (!xwayland || /xserver listening on display (:\d+)/.exec(log)?.[1]))]);
  const env = { WAYLAND_DISPLAY: socket, XDG_RUNTIME_DIR: runtime, ...(xwayland ? { DISPLAY: display } : {}) };
  const x = (command, commandArgs) => execFileSync(command, commandArgs, { env: { ...process.env, ...env }, encoding: "utf8" });
  if (xwayland) {
    await Promise.race([gone, waitFor("weston's X window manager", () => {
      try {
        return /window id/.test(x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]));
      } catch {
        return false;
      }
    })]);
  }
  return {
    display: xwayland ? display : null,
    env,
    x,
    log: () => log,
    stop() {
      server.kill("SIGTERM");
      return new Promise((resolve) => {
        if (server.exitCode !== null || server.signalCode !== null) resolve();
        else server.on("exit", resolve);
      }).then(() => rmSync(runtime, { recursive: true, force: true }));
    },
  };
}

// A fresh HOME with no XDG variables, so every path falls back under it.
export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), "dorvelle-home-"));
  return {
    home,
    dataDir: join(home, ".local", "share", dataDirName),
    configDir: join(home, ".config"),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

// Every app under test has a session bus named: a test's own (startSessionBus
// and its `env`), or none at all. Without one GLib starts a bus of its own
// through dbus-launch where that is installed (desktops bring it), and
// dbus-launch stays in the app's process group long after the app has ended.
export const noSessionBus = { DBUS_SESSION_BUS_ADDRESS: "disabled:" };

export function cleanEnv(extra) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) if (key.startsWith("XDG_") || key === "DISPLAY") delete env[key];
  return { ...env, NO_AT_BRIDGE: "1", ...noSessionBus, ...extra };
}

let lastLaunched = null;

// `exit` resolves once the app and the WebKit processes it started have all
// ended: they outlive the app by a moment and may still write under HOME (the
// network process closes its stores), which a removal of HOME would race.
// The app leads a process group of its own, which its WebKit processes join.
export function launchApp({ display, home, binary = appBinary, args = [], env = {} }) {
  const child = spawn(binary, args, {
    env: cleanEnv({ HOME: home.home ?? home, ...display.env, ...env }),
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  const app = { child, output: "", exited: null };
  lastLaunched = app;
  child.stdout.on("data", (d) => (app.output += d));
  child.stderr.on("data", (d) => (app.output += d));
  app.exit = new Promise((resolve) => child.on("exit", (code, signal) => {
    // Turned away by the X server: say whether the server was still there.
    if (/cannot open the X display/.test(app.output) && display.state) app.output += `(${display.state()})\n`;
    app.exited = { code, signal };
    resolve(groupEnded(child.pid).then(() => app.exited));
  }));
  app.stop = async (signal = "SIGTERM") => {
    if (!app.exited) child.kill(signal);
    return app.exit;
  };
  return app;
}

async function groupEnded(group) {
  try {
    return await waitFor(`the app's WebKit processes to end (process group ${group})`, () => {
      try {
        process.kill(-group, 0);
        return false;
      } catch (e) {
        if (e.code === "ESRCH") return true;
        throw e;
      }
    }, { every: 20 });
  } catch (failure) {
    failure.message += `; still in the group: ${groupMembers(group).join(", ") || "none"}`;
    throw failure;
  }
}

// The processes of a process group, as pid and name.
export function groupMembers(group) {
  const members = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) === group) members.push(`${name} ${stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"))}`);
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

// Visible windows whose name is exactly `name` (xdotool's own match ignores case).
export function findWindows(display, name) {
  let ids = [];
  for (let tries = 0; tries < 20; tries++) {
    try {
      ids = display.x("xdotool", ["search", "--onlyvisible", "--name", `^${name}$`]).split("\n").filter(Boolean);
      break;
    } catch (e) {
      // A window destroyed while xdotool walks the tree fails the whole
      // search with BadWindow: search again. Anything else is no match.
      if (!/BadWindow/.test(String(e.stderr))) return [];
    }
  }
  return ids.filter((id) => {
    try {
      return windowName(display, id) === name;
    } catch {
      return false; // gone meanwhile
    }
  });
}

export async function waitForWindow(display, name, options) {
  try {
    return await waitFor(`a window named ${name}`, () => findWindows(display, name)[0], options);
  } catch (e) {
    // What the app last started said and whether it still runs, for the cause.
    const app = lastLaunched;
    if (app) e.message += `; the app ${app.exited ? `ended ${JSON.stringify(app.exited)}` : "still runs"}, its output: ${app.output.slice(-2000)}`;
    // (Said already when the app was turned away by the server.)
    if (display.state && !/\(Xvfb /.test(app?.output ?? "")) e.message += `; ${display.state()}`;
    throw e;
  }
}

export function geometry(display, id) {
  const info = display.x("xwininfo", ["-id", id]);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), width: read("Width"), height: read("Height") };
}

export function windowName(display, id) {
  return display.x("xdotool", ["getwindowname", id]).trim();
}

export function property(display, id, name) {
  return display.x("xprop", ["-id", id, name]).trim();
}

// The screen (or a part of it) as raw RGB, saved as a PNG under the test output.
export function screenshot(display, name, rect) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  display.x("import", ["-window", "root", file]);
  const crop = rect ? ["-crop", `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, "+repage"] : [];
  const raw = execFileSync("convert", [file, ...crop, "-depth", "8", "rgb:-"], { maxBuffer: 64 << 20 });
  const width = rect ? rect.width : Number(display.x("identify", ["-format", "%w", file]));
  return { file, width, height: raw.length / 3 / width, data: raw };
}

export function countPixels(shot, predicate) {
  let n = 0;
  for (let i = 0; i < shot.data.length; i += 3) if (predicate(shot.data[i], shot.data[i + 1], shot.data[i + 2])) n++;
  return n;
}

export function readJson(file) {
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : undefined;
}

export { copyFileSync, existsSync, readFileSync, join, mkdtempSync, tmpdir };

// ---- the local pairing service and what the probe's views report ----------

export { reported, latest } from "../support/probe-reports.mjs";

// The service on the port the app was built for (8787); waits while another
// run holds it.
export const startPairingService = (options = {}) => startService({ port: 8787, binary: serviceBinary, ...options });

// Waits until a view (as watch.js reports it) fills its window as X has it
// and nothing on it moves: what it reports is then where a click lands.
export function settledView(display, app, what, id, { timeout, also = () => true } = {}) {
  return waitFor(`the ${what} laid out in its window, at rest`, () => {
    const r = geometry(display, id);
    const seen = latest(app, what);
    const v = seen?.viewport;
    return v && v.width === r.width && v.height === r.height && !seen.moving && also(seen, r) ? r : null;
  }, { timeout });
}

// Moves the pointer to the middle of a reported control and clicks it.
export function clickControl(display, windowRect, control, button = 1) {
  const at = [Math.round(windowRect.x + control.x + control.width / 2), Math.round(windowRect.y + control.y + control.height / 2)];
  display.x("xdotool", ["mousemove", String(at[0]), String(at[1]), "click", String(button)]);
  return at;
}

// A control the view reports, once it takes room on screen.
export const shownControl = (app, what, selector) => waitFor(`${selector} on screen`, () => {
  const seen = latest(app, what)?.[selector];
  return seen?.width > 0 ? seen : null;
});

// Clicks a control and waits until the view has the press (its report's
// `presses` count goes up). WebKit sends a view key events and clicks in
// queues of their own: on a busy machine keys typed after a click can reach
// the page before it (a click in a centred field then lands amid the text),
// and a click after typing before the last keys.
export async function pressControl(display, app, what, windowRect, control) {
  const before = latest(app, what)?.presses ?? 0;
  const at = clickControl(display, windowRect, control);
  try {
    await waitFor(`the press on the ${what}`, () => (latest(app, what)?.presses ?? 0) > before);
  } catch (failure) {
    // Where the click went, and where the window was taken to be, for the cause.
    const r = windowRect;
    failure.message += `; clicked at ${at.join(",")}, the window taken to be at ${r.x},${r.y} ${r.width}x${r.height}`;
    throw failure;
  }
}

// Clicks a field the view reports and types `text` there; resolves once the
// view shows the text added to what the field held, so a click after it
// lands after the last key.
export async function typeInto(display, app, what, windowRect, selector, text) {
  const field = await shownControl(app, what, selector);
  await pressControl(display, app, what, windowRect, field);
  display.x("xdotool", ["type", "--delay", "40", text]);
  await waitFor(`"${text}" in ${selector}`, () => latest(app, what)?.[selector]?.text === field.text + text);
}

// ---- a private session bus ---------------------------------------------------

// A dbus-daemon of our own; `env` carries its address to the app and to gdbus.
// `activation` is added to the environment of the services the bus starts.
export async function startSessionBus({ activation = {} } = {}) {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env: { ...process.env, ...activation },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    daemon.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    daemon.on("exit", (code) => reject(new Error(`dbus-daemon exited ${code}`)));
  });
  const env = { DBUS_SESSION_BUS_ADDRESS: address };
  return {
    address,
    env,
    // A method call with gdbus; the reply in GVariant text.
    call(dest, path, method, ...args) {
      return execFileSync("gdbus", ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args.map(String)], {
        env: { ...process.env, ...env },
        encoding: "utf8",
      }).trim();
    },
    stop() {
      daemon.kill("SIGTERM");
    },
  };
}

// The test StatusNotifierWatcher on `bus`; `registrations()` lists the items
// that registered with it, as bus name and object path.
export function startWatcher(bus, binary = process.env.DORVELLE_SNI_WATCHER ?? "build/dorvelle-sni-watcher") {
  const child = spawn(binary, [], { env: { ...process.env, ...bus.env }, stdio: ["ignore", "pipe", "inherit"] });
  const watcher = { child, lines: [] };
  let text = "";
  child.stdout.on("data", (d) => {
    text += d;
    watcher.lines = text.split("\n").filter(Boolean);
  });
  watcher.exit = new Promise((resolve) => child.on("exit", resolve));
  watcher.registrations = () => watcher.lines.filter((l) => l.startsWith("registered ")).map((l) => {
    const [, dest, path] = l.split(" ");
    return { dest, path };
  });
  watcher.stop = () => {
    child.kill("SIGTERM");
    return watcher.exit;
  };
  return watcher;
}

// Chooses the menu entry labelled `label` from whichever of the registered
// items has a dbusmenu.
export function chooseFromMenu(bus, items, label) {
  for (const item of items) {
    const reply = bus.call(item.dest, item.path, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu");
    const menuPath = /objectpath '([^']*)'/.exec(reply)[1];
    if (menuPath === "/NO_DBUSMENU") continue;
    const layout = bus.call(item.dest, menuPath, "com.canonical.dbusmenu.GetLayout", 0, -1, "[]");
    const entry = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`).exec(layout);
    if (!entry) throw new Error(`no menu entry ${label} in ${layout}`);
    bus.call(item.dest, menuPath, "com.canonical.dbusmenu.Event", entry[1], '"clicked"', "<int32 0>", 0);
    return;
  }
  throw new Error("no item with a menu");
}

// A process and every process under it, as /proc shows them.
export function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// ---- Mutter, for more than one monitor -------------------------------------

// Mutter headless with a virtual monitor for each of `monitors` ("WxH"), in
// private session and system buses and a runtime folder of its own. Its
// XWayland is the X display the app gets: GDK sees each virtual monitor
// there, side by side from the left. Resolves to `{ display }`, or to
// `{ why }` where Mutter is not installed or cannot start.
export async function startMutter({ monitors = ["1920x1080"] } = {}) {
  const runtime = mkdtempSync(join(tmpdir(), "dorvelle-mutter-"));
  const session = await startSessionBus();
  const system = await startSessionBus();
  const socket = "wayland-dorvelle-mutter";
  const env = { ...process.env, ...session.env, DBUS_SYSTEM_BUS_ADDRESS: system.address, XDG_RUNTIME_DIR: runtime };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const args = ["--headless", "--wayland", "--wayland-display", socket, ...monitors.flatMap((m) => ["--virtual-monitor", m])];
  let server;
  let log = "";
  const cleanUp = () => {
    session.stop();
    system.stop();
    rmSync(runtime, { recursive: true, force: true });
  };
  try {
    server = spawn("mutter", args, { env, stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    cleanUp();
    return { why: `mutter cannot start: ${e.message}` };
  }
  server.stdout.on("data", (d) => (log += d));
  server.stderr.on("data", (d) => (log += d));
  const ended = new Promise((resolve) => server.on("exit", resolve));
  const failed = new Promise((resolve) => server.on("error", (e) => resolve(`mutter cannot start: ${e.message}`)));
  const stop = async () => {
    if (server.pid !== undefined && server.exitCode === null && server.signalCode === null) {
      server.kill("SIGTERM");
      await ended;
    }
    cleanUp();
  };
  const x = (command, commandArgs) => execFileSync(command, commandArgs, { env: { ...process.env, ...display.env }, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  const display = { env: {}, x, state: () => `mutter ${server.exitCode === null && server.signalCode === null ? "runs" : "ended"}, said: ${log.slice(-2000)}` };
  const why = await Promise.race([
    failed,
    ended.then((code) => `mutter ended (${code}) as it started: ${log.slice(-2000)}`),
    waitFor("mutter's XWayland", () => {
      const number = /Using public X11 display (:\d+)/.exec(log)?.[1];
      const auth = readdirSync(runtime).find((f) => f.startsWith(".mutter-Xwaylandauth"));
      if (!number || !auth) return false;
      display.display = number;
      display.env = { DISPLAY: number, XAUTHORITY: join(runtime, auth) };
      try {
        return /window id/.test(x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]));
      } catch {
        return false;
      }
    }, { timeout: 120000 }).then(() => null, (e) => `mutter's X display did not come: ${e.message}; mutter said: ${log.slice(-2000)}`),
  ]);
  if (why) {
    await stop();
    return { why };
  }
  display.stop = stop;
  display.bus = session;
  return { display };
}
