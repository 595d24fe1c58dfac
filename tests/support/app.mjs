// The app under test: its binaries, a temporary HOME, its environment and
// its start, and the local pairing service on the port it was built for.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPairingService as startService } from "./pairing-service.mjs";
import { groupEnded } from "./proc.mjs";

export const appBinary = process.env.DORVELLE_BIN ?? "build/dorvelle";
export const serviceBinary = process.env.DORVELLE_SERVICE_BIN ?? "build/dorvelle-pairing-service";
export const outputDir = process.env.TEST_OUTPUT ?? join(tmpdir(), "dorvelle-test-output");
export const dataDirName = "com.quentaro.dorvelle.desktop";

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

// The app started last, for what a failed wait reports.
export const lastLaunchedApp = () => lastLaunched;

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
  // An app that has not ended a minute after the signal is stuck: its
  // threads' stacks go into its output, and it is killed, so the test fails
  // saying where instead of running into the suite's time limit.
  app.stop = async (signal = "SIGTERM") => {
    if (!app.exited) child.kill(signal);
    let timer;
    const stuck = new Promise((resolve) => (timer = setTimeout(resolve, 60000, "stuck")));
    const first = await Promise.race([app.exit, stuck]);
    clearTimeout(timer);
    if (first !== "stuck") return first;
    app.output += `\n(the app did not end within a minute of ${signal}; its threads:)\n${stacks(child.pid)}`;
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // the group ended meanwhile
    }
    return { ...(await app.exit), stuck: true };
  };
  return app;
}


// Every thread's stack of a running process, as gdb sees it.
function stacks(pid) {
  const gdb = spawnSync("gdb", ["-p", String(pid), "-batch", "-nx", "-ex", "thread apply all bt 30"], { encoding: "utf8", timeout: 60000 });
  return gdb.error ? `(no stacks: ${gdb.error.message})` : gdb.stdout.split("\n").filter((l) => /^(Thread|#)/.test(l)).join("\n");
}

// The service on the port the app was built for (8787); waits while another
// run holds it.
export const startPairingService = (options = {}) => startService({ port: 8787, binary: serviceBinary, ...options });

// The pages queued in a data directory's outbox, oldest first, as the app
// keeps them: a list of each page's progress, each page's text beside it.
export function queuedPages(dataDir) {
  const read = (name) => {
    try {
      return JSON.parse(JSON.parse(readFileSync(join(dataDir, "outbox.d", name), "utf8")));
    } catch {
      return null;
    }
  };
  return (read("queue") ?? []).map((entry) => {
    const page = read(`page.${entry.clientId.toLowerCase()}`) ?? {};
    return { ...entry, body: page.body, title: page.title, pics: page.sizes ?? [] };
  });
}
