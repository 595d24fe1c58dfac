// The accessibility bus on a test's private session bus, and a reader of
// the app's accessible objects and events on it (a11y_probe.py, run by the
// system's Python with pyatspi), as a screen reader would see them.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor } from "../app/harness.mjs";
import { startSessionBus } from "./bus.mjs";
import { startDisplay } from "./display.mjs";

const probeScript = fileURLToPath(new URL("./a11y_probe.py", import.meta.url));
const python = "/usr/bin/python3";

/**
 * Turns accessibility on for `bus` (the bus starts at-spi2-core's launcher
 * for the name). Resolves with null, or with why the accessibility bus
 * cannot be had here.
 */
export function enableAccessibility(bus) {
  if (!existsSync(python)) return `${python} is missing`;
  try {
    bus.call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>");
    const address = bus.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress");
    if (!/unix:|tcp:/.test(address)) return `the accessibility bus gave no address (${address})`;
  } catch (failure) {
    return `the accessibility bus did not start: ${String(failure.stderr || failure.message).trim().split("\n")[0]}`;
  }
  return null;
}

/** Starts the reader; `ask` sends a command and resolves with its reply, `events` is every event so far. */
export async function startReader(env) {
  const child = spawn(python, [probeScript], { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  const reader = { events: [], replies: new Map(), said: "", ready: false, exited: null };
  let rest = "";
  child.stdout.on("data", (d) => {
    rest += d;
    let at;
    while ((at = rest.indexOf("\n")) >= 0) {
      const message = JSON.parse(rest.slice(0, at));
      rest = rest.slice(at + 1);
      if (message.ready) reader.ready = true;
      else if (message.event) reader.events.push(message);
      else reader.replies.set(message.id, message);
    }
  });
  child.stderr.on("data", (d) => (reader.said = (reader.said + d).slice(-3000)));
  child.on("exit", (code) => (reader.exited = code));
  await waitFor("the accessibility reader", () => {
    if (reader.exited !== null) throw new Error(`the reader ended (${reader.exited}): ${reader.said}`);
    return reader.ready;
  });
  let next = 0;
  reader.ask = async (command, what = JSON.stringify(command)) => {
    const id = ++next;
    child.stdin.write(JSON.stringify({ ...command, id }) + "\n");
    const message = await waitFor(what, () => reader.replies.get(id));
    if (message.error) throw new Error(`${what}: ${message.error}`);
    return message.reply;
  };
  /** The first event from `since` on (an index into `events`) that `match` takes. */
  reader.event = (what, match, since = 0) => waitFor(what, () => reader.events.slice(since).find(match));
  reader.mark = () => reader.events.length;
  reader.stop = () => {
    child.stdin.end();
    child.kill("SIGTERM");
  };
  return reader;
}

/**
 * A display and a private session bus with accessibility on, for tests
 * that read the app as a screen reader does. `unavailable` says why there
 * is none here (then nothing else is set).
 */
export async function startA11ySession() {
  const display = await startDisplay({ width: 1280, height: 800 });
  // The accessibility bus's socket goes under the runtime folder (else in
  // ~/.cache, where any other session's launcher would take its place).
  const runtimeDir = mkdtempSync(join(tmpdir(), "dorvelle-a11y-"));
  const bus = await startSessionBus({ activation: { XDG_RUNTIME_DIR: runtimeDir } });
  return {
    display,
    bus,
    env: { ...bus.env, ...display.env },
    unavailable: enableAccessibility(bus),
    stop() {
      bus.stop();
      rmSync(runtimeDir, { recursive: true, force: true });
      return display.stop();
    },
  };
}
