// A store file that is there but cannot be read may be whole (the token,
// unsent pages): the app runs without it, says so, and leaves it as it was.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { startDisplay, tempHome, launchApp, waitForWindow, waitFor, join, readFileSync, latest } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display;
before(async () => (display = await startDisplay()));
after(() => display?.stop());

test("an unreadable store is neither written over nor moved aside, and the reason is said", async () => {
  const home = tempHome();
  const file = join(home.dataDir, "dorvelle.json");
  const content = '{\n  "token": "the person\'s",\n  "parked": true\n}';
  mkdirSync(home.dataDir, { recursive: true });
  // No permission to read it; the superuser reads anything, so there a
  // directory stands where the file should be.
  const asRoot = process.getuid() === 0;
  if (asRoot) {
    mkdirSync(file);
    writeFileSync(join(file, "inside"), content);
  } else {
    writeFileSync(file, content);
    chmodSync(file, 0);
  }
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  try {
    await waitForWindow(display, "Dorvelle");
    await waitFor("the reason on stderr", () => app.output.includes(`cannot read ${file}`));
    await waitFor("the desk view", () => latest(app, "desk"));
    // The orderly exit writes every open store: nothing may reach this one.
    const exited = await app.stop();
    assert.equal(exited.code, 0, app.output);
    if (!asRoot) chmodSync(file, 0o600);
    assert.equal(readFileSync(asRoot ? join(file, "inside") : file, "utf8"), content);
    assert.deepEqual(readdirSync(home.dataDir).filter((name) => name.startsWith("dorvelle.json")), ["dorvelle.json"]);
  } finally {
    await app.stop();
    home.remove();
  }
});
