// A view whose web process crashes is loaded again, later each time it
// crashes again soon after, and left after a few crashes in a row. The
// crashes are SIGKILLs sent to the app's web processes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { startDisplay, tempHome, launchApp, waitFor, reported, descendants } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/loads.js", import.meta.url).pathname;

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

const name = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};
const webProcesses = (app) => descendants(app.child.pid).filter((pid) => name(pid).startsWith("WebKitWebProces"));

test("a crashed view is loaded again after a growing delay, and no more after five crashes in a row", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [scenario] });
  const loads = () => reported(app, "load").filter((l) => l.view === "desk").length;
  const crash = () => {
    const pids = webProcesses(app);
    assert.ok(pids.length > 0, `no web process to crash; the app's output: ${app.output.slice(-2000)}`);
    for (const pid of pids) process.kill(pid, "SIGKILL");
  };
  try {
    await waitFor("the desk view loaded", () => loads() === 1);
    for (let n = 1; n <= 5; n++) {
      const crashed = Date.now();
      crash();
      await waitFor(`the desk view loaded again after crash ${n}`, () => loads() === n + 1);
      // Never sooner than its delay: 0.5 s, doubling.
      const waited = Date.now() - crashed;
      assert.ok(waited >= 500 * 2 ** (n - 1), `reload ${n} came after ${waited} ms`);
    }
    crash();
    await waitFor("the app to leave the view", () => /not loaded again/.test(app.output));
    assert.equal(loads(), 6);
    assert.equal(app.exited, null, app.output);
  } finally {
    await app.stop();
    home.remove();
  }
});
