// Started where there is no X display to use, the app says so in one line on
// stderr, ends with a failure and touches nothing: with no display at all, on
// a Wayland session without XWayland (a live weston it must not fall back to),
// and with DISPLAY naming a server that is not there.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { appBinary, startWeston, tempHome, cleanEnv, existsSync } from "./harness.mjs";

let weston;
before(async () => (weston = await startWeston()));
after(() => weston?.stop());

// A display number no X server on this machine answers on.
function unusedDisplay() {
  for (let n = 250; ; n++) if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return `:${n}`;
}

function run(env) {
  const home = tempHome();
  const base = cleanEnv({ HOME: home.home });
  delete base.WAYLAND_DISPLAY;
  const child = spawn(appBinary, [], { env: { ...base, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  // A start that goes on running is the failure; the limit only ends it.
  const limit = setTimeout(() => child.kill("SIGKILL"), 120000);
  return new Promise((resolve) => child.on("exit", (code, signal) => {
    clearTimeout(limit);
    const touched = existsSync(home.dataDir) || existsSync(home.configDir);
    home.remove();
    resolve({ code, signal, stdout, stderr, touched });
  }));
}

const noDisplay = "dorvelle could not start: no X display (DISPLAY is not set); on a Wayland session it needs XWayland";

test("with no X display it says so in one line and exits with 1", async () => {
  const missing = unusedDisplay();
  const cases = [
    { what: "no display at all", env: {}, line: noDisplay },
    { what: "a Wayland session without XWayland", env: () => weston.env, line: noDisplay },
    { what: "DISPLAY naming no server", env: { DISPLAY: missing }, line: `dorvelle could not start: cannot open the X display ${missing}` },
  ];
  for (const { what, env, line } of cases) {
    const end = await run(typeof env === "function" ? env() : env);
    const said = JSON.stringify(end);
    assert.equal(end.code, 1, `${what}: ${said}`);
    assert.deepEqual(end.stderr.split("\n").filter(Boolean), [line], `${what}: ${said}`);
    assert.equal(end.stdout, "", what);
    assert.equal(end.touched, false, `${what}: nothing written under HOME`);
  }
});
