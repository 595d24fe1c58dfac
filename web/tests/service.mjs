// The local pairing service for the view tests: a fresh SQLite file and a
// free port per start, plus its command line for playing the phone and
// injecting faults.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export const testApiKey = process.env.DORVELLE_API_KEY || "local_dev_key_not_a_secret_0000000000000000000";

function serviceBinary() {
  const named = process.env.DORVELLE_SERVICE_BIN;
  if (named) return resolve(named);
  for (const dir of ["build", "build-web"]) {
    const candidate = resolve(webDir, "..", dir, "dorvelle-pairing-service");
    if (existsSync(candidate)) return candidate;
  }
  throw new Error("set DORVELLE_SERVICE_BIN to the built dorvelle-pairing-service");
}

export async function startService() {
  const bin = serviceBinary();
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-service-"));
  const db = join(dir, "service.sqlite");
  const child = spawn(bin, ["serve", "--port", "0", "--db", db, "--api-key", testApiKey], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  const url = await new Promise((resolveUrl, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/\S+)/.exec(out);
      if (match) resolveUrl(match[1]);
    });
    child.on("exit", (code) => reject(new Error(`pairing service exited with ${code}: ${log}`)));
  });

  const cli = (...args) => execFileSync(bin, [...args, "--db", db], { encoding: "utf8" });
  return {
    url,
    cli,
    /** A fresh pairing token, claimed the way the pairing screen does. */
    async pair(deviceName = "test computer") {
      const code = cli("code").trim();
      const response = await fetch(`${url}/functions/v1/desktop-pair`, {
        method: "POST",
        headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
        body: JSON.stringify({ action: "claim", code, device_name: deviceName }),
      });
      return (await response.json()).token;
    },
    /** The pages the service holds: client id, entry id and photo count. */
    pages() {
      const [, ...rows] = cli("pages").trim().split("\n");
      return rows.map((row) => {
        const [clientId, entryId, , , , photos] = row.split("\t");
        return { clientId, entryId, photos: Number(photos) };
      });
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
