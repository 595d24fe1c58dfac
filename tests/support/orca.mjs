// Orca itself, listening to the app on a test's accessibility bus, and
// speaking through a speech-dispatcher of our own whose only module writes
// each utterance to a log (speech/). What a person hears is that log.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor } from "./proc.mjs";

const speechConfig = fileURLToPath(new URL("./speech", import.meta.url));

const found = (program) => {
  try {
    return execFileSync("sh", ["-c", `command -v ${program}`], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
};

/** Null, or why Orca cannot be heard here. */
export function orcaMissing() {
  for (const program of ["orca", "speech-dispatcher"]) if (!found(program)) return `${program} is not installed`;
  if (!existsSync("/usr/lib/speech-dispatcher-modules/sd_generic")) return "speech-dispatcher's generic module is missing";
  return null;
}

// Orca said line by line, one utterance (or a piece of one, cut at a full
// stop) a line; phrases are looked for in the lines joined, lower case.
const spoken = (text) => text.replace(/\s+/g, " ").toLowerCase();

/**
 * Starts speech-dispatcher and Orca with `env` (the display and the session
 * bus whose accessibility bus the app is on), and waits until Orca has said
 * it is on.
 */
// Orca lets one instance run per user: a second refuses to start, and one
// started with --replace kills every other (a person's screen reader, a
// test beside it in another checkout). Tests take turns by a lock in /tmp,
// and none starts while an Orca it did not start runs.
async function orcaTurn() {
  const lock = spawn("flock", ["-o", join(tmpdir(), "dorvelle-orca.lock"), "sh", "-c", "echo held; exec cat"], {
    stdio: ["pipe", "pipe", "ignore"],
  });
  await new Promise((resolve, reject) => {
    lock.stdout.on("data", (d) => String(d).includes("held") && resolve());
    lock.on("exit", (code) => reject(new Error(`flock ended (${code})`)));
  });
  return { release: () => lock.stdin.end() };
}

function otherOrca() {
  try {
    return execFileSync("pgrep", ["-u", String(process.getuid()), "-x", "orca"], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

/** The test's turn with Orca, or why it cannot have one (an Orca it did not start runs). */
export async function takeOrcaTurn() {
  const turn = await orcaTurn();
  const running = otherOrca();
  if (!running) return { turn, unavailable: null };
  turn.release();
  return { turn: null, unavailable: `an Orca this test did not start runs (pid ${running.split("\n").join(", ")}); it is left alone` };
}

export async function startOrca(env, turn) {
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-orca-"));
  const log = join(dir, "said.log");
  const socket = join(dir, "speechd.sock");
  writeFileSync(log, "");
  // libao's null driver: nothing is played, and no sound server is needed.
  writeFileSync(join(dir, ".libao"), "default_driver=null\n");
  const quiet = { ...process.env, ...env, HOME: dir, XDG_CONFIG_HOME: join(dir, "config"), XDG_DATA_HOME: join(dir, "data"), XDG_CACHE_HOME: join(dir, "cache") };
  const children = [];
  const output = { text: "" };
  const started = (program, args, childEnv) => {
    const child = spawn(program, args, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
    const keep = (d) => (output.text = (output.text + d).slice(-6000));
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    child.exited = null;
    child.on("exit", (code, signal) => (child.exited = code ?? signal));
    children.push(child);
    return child;
  };
  const speechd = started(
    "speech-dispatcher",
    ["--run-single", "--timeout", "0", "--config-dir", speechConfig, "--communication-method", "unix_socket", "--socket-path", socket, "--log-dir", dir],
    { ...quiet, DORVELLE_SPEECH_LOG: log },
  );
  const orca = {
    log,
    said: () => readFileSync(log, "utf8"),
    /** Where the log is now: what is heard after it. */
    mark: () => readFileSync(log, "utf8").length,
    output: () => output.text,
    stop() {
      for (const child of children.reverse()) if (child.exited === null) child.kill("SIGTERM");
      return Promise.all(children.map((child) => (child.exited !== null ? null : new Promise((r) => child.once("exit", r))))).then(() => {
        rmSync(dir, { recursive: true, force: true });
        turn?.release();
      });
    },
  };
  /** Resolves once `phrase` (text, or a RegExp over the joined lower-case log) is heard after `since`. */
  orca.heard = (phrase, since = 0, { timeout = 60000 } = {}) =>
    waitFor(`Orca to say ${phrase}`, () => {
      for (const child of children) if (child.exited !== null) throw new Error(`${child.spawnfile} ended (${child.exited}): ${output.text}`);
      const text = spoken(orca.said().slice(since));
      return typeof phrase === "string" ? text.includes(phrase.toLowerCase()) && text : phrase.test(text) && text;
    }, { timeout }).catch((failure) => {
      failure.message += `\nOrca said since then:\n${orca.said().slice(since).slice(-3000)}`;
      throw failure;
    });
  try {
    await waitFor("speech-dispatcher's socket", () => {
      if (speechd.exited !== null) throw new Error(`speech-dispatcher ended (${speechd.exited}): ${output.text}`);
      return existsSync(socket);
    });
    // DORVELLE_ORCA_DEBUG=FILE keeps Orca's own account of each event it took.
    const debug = process.env.DORVELLE_ORCA_DEBUG ? ["--debug-file", process.env.DORVELLE_ORCA_DEBUG] : [];
    started("orca", ["--user-prefs", join(dir, "orca"), ...debug], { ...quiet, SPEECHD_ADDRESS: `unix_socket:${socket}` });
    await orca.heard("screen reader on");
  } catch (failure) {
    await orca.stop();
    throw failure;
  }
  return orca;
}
