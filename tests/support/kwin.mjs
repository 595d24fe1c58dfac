// KWin headless (its virtual backend) with XWayland, as a person's desktop
// for app tests: its own session bus, runtime folder and settings. What KWin
// decided is asked of KWin itself through a script it runs; pointer input
// goes through its fake-input protocol, screenshots through ScreenShot2.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, copyFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { outputDir } from "./app.mjs";
import { startSessionBus } from "./bus.mjs";
import { lineHelper, linePointer, waitFor } from "./proc.mjs";

export const pointerHelper = process.env.DORVELLE_KWIN_POINTER ?? "build/dorvelle-kwin-pointer";
export const screenshotHelper = process.env.DORVELLE_KWIN_SCREENSHOT ?? "build/dorvelle-kwin-screenshot";

const findProgram = (name) => {
  try {
    return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
};

// Resolves to `{ kwin }`, or to `{ why }` where KWin is not installed or
// cannot start.
export async function startKWin({ width = 1920, height = 1080 } = {}) {
  const installed = findProgram("kwin_wayland");
  if (!installed) return { why: "kwin_wayland is not installed (scripts/install-deps installs it)" };
  for (const helper of [pointerHelper, screenshotHelper]) {
    if (!existsSync(helper)) return { why: `${helper} was not built (it needs wayland-scanner and plasma-wayland-protocols)` };
  }
  const runtime = mkdtempSync(join(tmpdir(), "dorvelle-kwin-"));
  // The installed binary carries a file capability that a container refuses
  // to run; a copy carries none.
  const binary = join(runtime, "kwin_wayland");
  copyFileSync(installed, binary);
  execFileSync("chmod", ["755", binary]);
  const config = join(runtime, "config");
  mkdirSync(config);
  const session = await startSessionBus();
  const socket = "wayland-dorvelle-kwin";
  const displayFile = join(runtime, "x-display");
  const tellDisplay = join(runtime, "tell-display");
  writeFileSync(tellDisplay, `#!/bin/sh\necho "$DISPLAY" > ${displayFile}\n`, { mode: 0o755 });
  const env = {
    ...process.env, ...session.env, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: config,
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS: "1", KWIN_WAYLAND_NO_PERMISSION_CHECKS: "1", NO_AT_BRIDGE: "1",
  };
  for (const key of ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"]) delete env[key];
  let log = "";
  // KWin starts the program given after its options once XWayland runs, with
  // DISPLAY set: that says which display it took.
  const server = spawn(binary, ["--virtual", "--xwayland", "--width", String(width), "--height", String(height),
    "--socket", socket, "--no-lockscreen", tellDisplay],
  { env, stdio: ["ignore", "pipe", "pipe"] });
  server.stdout.on("data", (d) => (log = (log + d).slice(-200000)));
  server.stderr.on("data", (d) => (log = (log + d).slice(-200000)));
  const ended = new Promise((resolve) => server.on("exit", resolve));
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) {
      server.kill("SIGTERM");
      await ended;
    }
    session.stop();
    rmSync(runtime, { recursive: true, force: true });
  };
  const xEnv = {};
  const x = (command, args, options = {}) => execFileSync(command, args.map(String), {
    env: { ...process.env, ...session.env, ...xEnv }, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options,
  });
  const display = { env: xEnv, x, state: () => `kwin ${server.exitCode === null && server.signalCode === null ? "runs" : "ended"}, said: ${log.slice(-2000)}` };
  const why = await Promise.race([
    new Promise((resolve) => server.on("error", (e) => resolve(`kwin_wayland cannot start: ${e.message}`))),
    ended.then((code) => `kwin_wayland ended (${code}) as it started: ${log.slice(-2000)}`),
    waitFor("KWin's XWayland", () => {
      const number = existsSync(displayFile) && readFileSync(displayFile, "utf8").trim();
      if (!number) return false;
      xEnv.DISPLAY = number;
      display.display = number;
      return /window id/.test(x("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]));
    }, { timeout: 180000 }).then(() => null, (e) => `KWin's X display did not come: ${e.message}; it said: ${log.slice(-2000)}`),
  ]);
  if (why) {
    await stop();
    return { why };
  }
  let scripts = 0;
  const kwin = {
    display, bus: session, log: () => log, stop,
    wayland: { WAYLAND_DISPLAY: socket, XDG_RUNTIME_DIR: runtime },
    // Runs `body` (a KWin script's statements ending in `return value;`)
    // in KWin and resolves to the value, which the script prints as JSON.
    async evaluate(body) {
      const id = `dorvelle${++scripts}`;
      const file = join(runtime, `${id}.js`);
      // A script that throws says so the same way, so a mistake fails at once.
      writeFileSync(file, `try { print(${JSON.stringify(`${id} `)} + JSON.stringify((function () { ${body} })())); } ` +
        `catch (e) { print(${JSON.stringify(`${id} `)} + JSON.stringify({ thrown: String(e) })); }\n`);
      session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", file, id);
      session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start");
      const value = await waitFor(`KWin's answer to ${id}`, () => {
        const m = new RegExp(`${id} (.*)\\n`).exec(log);
        return m && { text: m[1] };
      });
      session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", id);
      const result = JSON.parse(value.text);
      if (result?.thrown) throw new Error(`KWin's script failed: ${result.thrown}`);
      return result;
    },
    // Part of the screen as raw RGB, saved under the test output.
    screenshot(name, rect = { x: 0, y: 0, width, height }) {
      mkdirSync(outputDir, { recursive: true });
      const ppm = execFileSync(screenshotHelper, [rect.x, rect.y, rect.width, rect.height].map(String),
        { env: { ...process.env, ...session.env }, maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "pipe"] });
      const file = join(outputDir, `${name}.png`);
      execFileSync("convert", ["ppm:-", file], { input: ppm });
      const header = /^P6\n(\d+) (\d+)\n255\n/.exec(ppm.subarray(0, 40).toString("latin1"));
      return { file, width: Number(header[1]), height: Number(header[2]), data: ppm.subarray(header[0].length) };
    },
  };
  kwin.pointer = await fakePointer(kwin.wayland);
  return { kwin };
}

// The fake-input pointer, through a helper that holds the Wayland connection.
async function fakePointer(wayland) {
  return linePointer(await lineHelper(pointerHelper, wayland));
}
