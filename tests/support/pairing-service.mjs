// The local pairing service for every test layer and the benchmarks: a fresh
// SQLite file per start, its command line for playing the phone and injecting
// faults, a pairing claimed the way the pairing screen claims one, and the
// pages it holds.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export const testApiKey = process.env.DORVELLE_API_KEY || "local_dev_key_not_a_secret_0000000000000000000";

/** DORVELLE_SERVICE_BIN, else the service in the first build folder that has one. */
export function serviceBinary() {
  const named = process.env.DORVELLE_SERVICE_BIN;
  if (named) return resolve(named);
  for (const dir of ["build", "build-web"]) {
    const candidate = join(root, dir, "dorvelle-pairing-service");
    if (existsSync(candidate)) return candidate;
  }
  throw new Error("set DORVELLE_SERVICE_BIN to the built dorvelle-pairing-service");
}

// One try: the address once it listens, or what it said before it ended.
function listen(binary, port, db) {
  const child = spawn(binary, ["serve", "--port", String(port), "--api-key", testApiKey, "--db", db], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => (log = (log + chunk).slice(-4000)));
  return new Promise((resolveStart) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/\S+)/.exec(out);
      if (match) resolveStart({ child, url: match[1] });
    });
    child.on("exit", (code) => resolveStart({ failure: `the pairing service exited with ${code}: ${log}` }));
  });
}

/**
 * Starts the service. Port 0 takes a free port; the app and the benchmarks
 * use the port the app was built for (8787), which another run on this
 * machine may hold for as long as its test lasts, so a start on a fixed port
 * keeps trying until it is free (ctest's own limit ends a test that waits on
 * a port held for good).
 */
export async function startPairingService({ port = 0, patience = port === 0 ? 0 : Infinity, binary = serviceBinary() } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-service-"));
  const db = join(dir, "service.sqlite");
  const deadline = Date.now() + patience;
  let started;
  for (;;) {
    started = await listen(binary, port, db);
    if (started.url) break;
    // Only a port in use is worth waiting for; any other end is the answer.
    if (Date.now() >= deadline || !/cannot listen/.test(started.failure)) {
      rmSync(dir, { recursive: true, force: true });
      throw new Error(port === 0 ? started.failure : `the pairing service could not listen on port ${port}: ${started.failure}`);
    }
    await new Promise((r) => setTimeout(r, 1000));
  }
  let { child } = started;
  const { url } = started;
  const ended = () => child.exitCode !== null || child.signalCode !== null;
  async function end() {
    if (ended()) return;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await exited;
  }
  const cli = (...args) => execFileSync(binary, [...args.map(String), "--db", db], { encoding: "utf8" }).trim();
  return {
    url,
    cli,
    /** A fresh pairing token, claimed the way the pairing screen does. */
    async pair(deviceName = "test computer") {
      const response = await fetch(`${url}/functions/v1/desktop-pair`, {
        method: "POST",
        headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
        body: JSON.stringify({ action: "claim", code: cli("code"), device_name: deviceName }),
      });
      return (await response.json()).token;
    },
    /** The pages the service holds, one record a row of its `pages` listing. */
    pages() {
      const [header, ...rows] = cli("pages").split("\n").filter(Boolean).map((row) => row.split("\t"));
      return rows.map((row) => {
        const cell = Object.fromEntries(header.map((name, i) => [name, row[i]]));
        return {
          clientId: cell.client_id,
          entryId: cell.entry_id,
          day: cell.day,
          title: JSON.parse(cell.title),
          bodyLength: Number(cell.body_length),
          photos: Number(cell.photos),
        };
      });
    },
    /** Stops serving, its port closed, keeping its database for `resume`. */
    halt: end,
    /** Serves again on the same port from the same database. */
    async resume() {
      if (!ended()) return;
      const again = await listen(binary, new URL(url).port, db);
      if (!again.url) throw new Error(again.failure);
      child = again.child;
    },
    async stop() {
      await end();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
