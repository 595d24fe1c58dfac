// Displays for the app: Xvfb (with a compositor or a window manager), a tray
// host, weston and Mutter headless with XWayland.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSessionBus } from "./bus.mjs";
import { waitFor } from "./proc.mjs";

// An X server of our own; `compositor` runs xcompmgr so transparency shows.
// `windowManager` ("openbox", or DORVELLE_TEST_WM) runs a real window manager
// with xcompmgr beside it, and waits until it manages the screen.
export async function startDisplay({ width = 1280, height = 800, compositor = false, windowManager = process.env.DORVELLE_TEST_WM } = {}) {
  // -noreset: an X server whose last client leaves resets itself, and a
  // client that connects meanwhile is turned away ("cannot open display");
  // in the tests the last client leaves all the time (each xdotool, each app
  // stopped before the next starts). -ardelay 65535: no key repeats, so a
  // key whose release comes late on a busy machine is still typed once.
  // -s 0: the screen saver never comes on by itself (after ten minutes
  // without input it would rest the banana in a long run); a test turns it on.
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset", "-ardelay", "65535", "-s", "0"], {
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
    server.on("exit", (code) => reject(new Error(`Xvfb exited ${code}${said ? `: ${said}` : ""}`)));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const children = [server];
  // An X client that gets no answer (a server held by a grab that never
  // ends) fails after half a minute rather than stopping the test for good.
  const x = (command, args) => execFileSync(command, args, { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 30000 });
  // Xvfb names its display as it starts listening; wait until a client gets in.
  await waitFor(`the display ${display} to take clients`, () => {
    try {
      return /^\d+ \d+/.test(x("xdotool", ["getdisplaygeometry"]));
    } catch {
      return false;
    }
  });
  if (compositor || windowManager) children.push(spawn("xcompmgr", [], { env, stdio: "ignore" }));
  const config = windowManager && new URL(`../app/wm/${windowManager}.xml`, import.meta.url).pathname;
  const args = windowManager === "openbox" ? ["--sm-disable", "--config-file", config] : [];
  // The window manager's own window, named on the root; a new one is a new manager.
  const managerWindow = () => {
    try {
      return /window id # (0x[0-9a-f]+)/.exec(x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]))?.[1];
    } catch {
      return undefined;
    }
  };
  const startManager = async (extra, before) => {
    children.push(spawn(windowManager, [...args, ...extra], { env, stdio: "ignore" }));
    await waitFor(`${windowManager} to manage the screen`, () => {
      try {
        const now = managerWindow();
        return now && now !== before && /= \d/.test(x("xprop", ["-root", "_NET_NUMBER_OF_DESKTOPS"]));
      } catch {
        return false;
      }
    });
  };
  if (windowManager) await startManager([]);
  return {
    display,
    windowManager,
    env: { DISPLAY: display },
    x,
    // A new instance of the window manager takes over from the running one,
    // as when a desktop restarts its own; resolves once it manages the screen.
    replaceWindowManager: () => startManager(["--replace"], managerWindow()),
    // Whether the X server still runs, and what it said.
    state: () => `Xvfb ${display} ${server.exitCode === null && server.signalCode === null ? "runs" : `ended (${server.exitCode ?? server.signalCode})`}${said ? `, said: ${said}` : ""}`,
    // Resolves once every process has ended: an X server still closing
    // removes its socket files, which by then may be the next server's on
    // the same display number.
    // A process still there ten seconds after SIGTERM is killed.
    stop() {
      const ended = children.map((c) => new Promise((resolve) => {
        if (c.exitCode !== null || c.signalCode !== null) return resolve();
        c.on("exit", resolve);
        const timer = setTimeout(() => c.kill("SIGKILL"), 10000);
        c.on("exit", () => clearTimeout(timer));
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
