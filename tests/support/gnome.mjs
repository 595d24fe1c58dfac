// GNOME Shell headless, as a person's desktop for app tests: its own
// session and system buses, runtime folder and settings (a key file, so
// nothing reaches the machine's own), the AppIndicator extension as the tray
// host. Pointer input goes through Mutter's RemoteDesktop interface, which
// reaches the compositor (xdotool's reaches only XWayland's clients);
// screenshots through gnome-screenshot on XWayland.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { outputDir } from "./app.mjs";
import { startSessionBus } from "./bus.mjs";
import { lineHelper, linePointer, waitFor } from "./proc.mjs";

const extension = "ubuntu-appindicators@ubuntu.com";

// Settings the shell reads at start: the extension on, no welcome tour, no
// hot corner (the pointer passes the top left), no lock or blanking.
const keyfile = `[org/gnome/shell]
disable-user-extensions=false
enabled-extensions=['${extension}']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-hot-corners=false

[org/gnome/desktop/session]
idle-delay=uint32 0

[org/gnome/desktop/screensaver]
lock-enabled=false
`;

const findProgram = (name) => {
  try {
    return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
};

// Resolves to `{ shell }`, or to `{ why }` where the shell is not installed
// or cannot start.
export async function startGnomeShell({ width = 1920, height = 1080 } = {}) {
  if (!findProgram("gnome-shell")) return { why: "gnome-shell is not installed (scripts/install-deps installs it)" };
  if (!existsSync(join("/usr/share/gnome-shell/extensions", extension))) return { why: `the ${extension} extension is not installed` };
  const runtime = mkdtempSync(join(tmpdir(), "dorvelle-gnome-"));
  const config = join(runtime, "config");
  mkdirSync(join(config, "glib-2.0", "settings"), { recursive: true });
  writeFileSync(join(config, "glib-2.0", "settings", "keyfile"), keyfile);
  const session = await startSessionBus();
  const system = await startSessionBus();
  const socket = "wayland-dorvelle-gnome";
  const env = {
    ...process.env, ...session.env, DBUS_SYSTEM_BUS_ADDRESS: system.address, XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "keyfile", NO_AT_BRIDGE: "1",
  };
  for (const key of ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"]) delete env[key];
  let log = "";
  const server = spawn("gnome-shell", ["--headless", "--wayland", "--unsafe-mode", "--wayland-display", socket,
    "--virtual-monitor", `${width}x${height}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  server.stdout.on("data", (d) => (log = (log + d).slice(-20000)));
  server.stderr.on("data", (d) => (log = (log + d).slice(-20000)));
  const ended = new Promise((resolve) => server.on("exit", resolve));
  const cleanUp = () => {
    session.stop();
    system.stop();
    rmSync(runtime, { recursive: true, force: true });
  };
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) {
      server.kill("SIGTERM");
      await ended;
    }
    cleanUp();
  };
  const xEnv = {};
  const x = (command, args, options = {}) => execFileSync(command, args.map(String), {
    env: { ...process.env, ...session.env, ...xEnv }, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options,
  });
  const display = { env: xEnv, x, state: () => `gnome-shell ${server.exitCode === null && server.signalCode === null ? "runs" : "ended"}, said: ${log.slice(-2000)}` };
  const why = await Promise.race([
    new Promise((resolve) => server.on("error", (e) => resolve(`gnome-shell cannot start: ${e.message}`))),
    ended.then((code) => `gnome-shell ended (${code}) as it started: ${log.slice(-2000)}`),
    waitFor("GNOME Shell's XWayland", () => {
      const number = /Using public X11 display (:\d+)/.exec(log)?.[1];
      const auth = readdirSync(runtime).find((f) => f.startsWith(".mutter-Xwaylandauth"));
      if (!number || !auth) return false;
      Object.assign(xEnv, { DISPLAY: number, XAUTHORITY: join(runtime, auth) });
      display.display = number;
      return /window id/.test(x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]));
    }, { timeout: 180000 }).then(() => null, (e) => `GNOME Shell's X display did not come: ${e.message}; it said: ${log.slice(-2000)}`),
  ]);
  if (why) {
    await stop();
    return { why };
  }
  const shell = {
    display, bus: session, log: () => log, stop,
    // JavaScript run in the shell (unsafe mode lets Eval through); its
    // result as JSON text, parsed.
    evaluate(script) {
      const reply = session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", JSON.stringify(script));
      const m = /^\((true|false), '([^]*)'\)$/.exec(reply);
      if (!m) throw new Error(`Eval replied ${reply}`);
      if (m[1] !== "true") throw new Error(`Eval failed: ${m[2]}`);
      return m[2] === "" ? undefined : JSON.parse(m[2].replace(/\\'/g, "'").replace(/\\\\/g, "\\"));
    },
  };
  // The shell starts in the overview; the desktop is what a person works in.
  await waitFor("the shell on its bus", () => {
    try {
      return shell.evaluate("Main.layoutManager._startingUp === false");
    } catch {
      return false;
    }
  }, { timeout: 120000 });
  shell.evaluate("Main.overview.hide(); true");
  await waitFor("the overview gone", () => shell.evaluate("!Main.overview.visible && !Main.overview.animationInProgress"));
  shell.pointer = await remotePointer(session, { width, height });
  return { shell };
}

// A virtual pointer of Mutter's, through a helper that holds the session
// (Mutter ends it when its caller leaves the bus). Relative motion only
// (absolute needs a screen cast stream); a push far right and down pins it
// in the bottom-right corner, from where every place is a known offset. The
// top-left corner would open the overview, so the pointer never starts there.
export const pointerHelper = process.env.DORVELLE_GNOME_POINTER ?? "build/dorvelle-gnome-pointer";

async function remotePointer(bus, screen) {
  const helper = await lineHelper(pointerHelper, bus.env);
  let at = null;
  return linePointer(helper, async (x, y) => {
    if (!at) {
      await helper.send(`move ${10 * screen.width} ${10 * screen.height}`);
      at = [screen.width - 1, screen.height - 1];
    }
    await helper.send(`move ${x - at[0]} ${y - at[1]}`);
    at = [x, y];
  });
}

// The screen as raw RGB through gnome-screenshot, saved under the test output.
export function shellScreenshot(shell, name) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  rmSync(file, { force: true });
  shell.display.x("gnome-screenshot", ["-f", file], { env: { ...process.env, ...shell.bus.env, ...shell.display.env, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1" } });
  const raw = execFileSync("convert", [file, "-depth", "8", "rgb:-"], { maxBuffer: 64 << 20 });
  const width = Number(execFileSync("identify", ["-format", "%w", file], { encoding: "utf8" }));
  return { file, width, height: raw.length / 3 / width, data: raw };
}

// The pixels of `rect` in a screenshot, as one that countPixels takes.
export function crop(shot, rect) {
  const data = Buffer.alloc(rect.width * rect.height * 3);
  for (let row = 0; row < rect.height; row++) {
    const from = ((rect.y + row) * shot.width + rect.x) * 3;
    shot.data.copy(data, row * rect.width * 3, from, from + rect.width * 3);
  }
  return { width: rect.width, height: rect.height, data };
}

export { spawn };

// Mutter's monitor layout on `bus` (org.gnome.Mutter.DisplayConfig): the
// monitors as connector and current mode, and a temporary layout of some of
// them side by side from the left, as plugging and unplugging make.
export function displayConfig(bus) {
  const dest = ["org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"];
  const state = () => {
    const text = bus.call(...dest, "org.gnome.Mutter.DisplayConfig.GetCurrentState");
    const serial = Number(/^\(uint32 (\d+),/.exec(text)[1]);
    const monitors = [...text.matchAll(/\(\('([^']+)', '[^']*', '[^']*', '[^']*'\), \[\('([^']+)', (\d+), (\d+)/g)]
      .map((m) => ({ connector: m[1], mode: m[2], width: Number(m[3]) }));
    return { serial, monitors };
  };
  return {
    state,
    // Only `connectors` in the layout, the first of them primary.
    use(connectors) {
      const { serial, monitors } = state();
      let x = 0;
      const logical = connectors.map((c, i) => {
        const m = monitors.find((mon) => mon.connector === c);
        if (!m) throw new Error(`no monitor ${c} in ${JSON.stringify(monitors)}`);
        const text = `(${x}, 0, 1.0, uint32 0, ${i === 0}, [('${m.connector}', '${m.mode}', @a{sv} {})])`;
        x += m.width;
        return text;
      });
      bus.call(...dest, "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial, 1, `[${logical.join(", ")}]`, "@a{sv} {}");
    },
  };
}
