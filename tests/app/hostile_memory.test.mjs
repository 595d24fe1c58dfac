// One 50 MB desk state from a broken service: the real app under Xvfb must
// not keep the memory it might have spent on it. Every process (the app and
// its WebKit children) is measured before, and again once the service is
// sane and the desk has taken a later good state.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { startDisplay, tempHome, launchApp, waitFor, waitForWindow, join, startPairingService, latest, descendants } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const MiB = 1024 * 1024;

let display, service;
before(async () => {
  display = await startDisplay();
  service = await startPairingService({ patience: 600_000 });
  service.cli("phone", "--banana", "ned", "--present");
  service.cli("wrote", "2025-03-01");
  service.cli("today", "2025-03-01");
});
after(() => {
  service?.cli("fault", "--next", "0");
  service?.stop();
  return display?.stop();
});

// The app and every process under it, with its resident size in bytes.
function residentSizes(pid) {
  const all = descendants(pid);
  const sizes = {};
  for (const p of all) {
    try {
      const status = readFileSync(`/proc/${p}/status`, "utf8");
      const name = /^Name:\s*(.*)$/m.exec(status)[1];
      const kib = Number(/^VmRSS:\s*(\d+) kB$/m.exec(status)?.[1] ?? 0);
      sizes[`${p} ${name}`] = kib * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return sizes;
}

const shown = (sizes) => Object.entries(sizes).map(([p, b]) => `${p}: ${(b / MiB).toFixed(1)} MiB`).join(", ");

test("a 50 MB state leaves every process within 20 MB of where it was", { timeout: 600_000 }, async () => {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ parked: true, token: await service.pair("memory test") }));
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  try {
    const desk = () => latest(app, "desk") ?? {};
    const id = await waitForWindow(display, "Dorvelle");
    const x = (...args) => display.x("xdotool", args.map(String));
    const refresh = async () => {
      // The desk asks for its state when its document becomes visible again.
      x("windowunmap", "--sync", id);
      await waitFor("the desk hidden", () => desk().visibility === "hidden");
      x("windowmap", "--sync", id);
      await waitFor("the desk shown", () => desk().visibility === "visible");
    };
    // A good state has come in once the banana shows the day's presence.
    const days = { "2025-03-01": "here", "2025-03-02": "waiting", "2025-03-03": "restless" };
    const goodRefreshTo = async (day) => {
      service.cli("today", day);
      await refresh();
      await waitFor(`the banana ${days[day]}`, () => desk()["#sprite"]?.state === days[day]);
    };
    await waitFor("the banana", () => desk()["#sprite"]?.state === "here");
    // Warm: the views have done a few rounds of what they do.
    for (const day of ["2025-03-02", "2025-03-03", "2025-03-01", "2025-03-02", "2025-03-03", "2025-03-01"]) await goodRefreshTo(day);
    const before = residentSizes(app.child.pid);

    service.cli("fault", "--next", "1", "--action", "state", "--size", String(50_000_000));
    await refresh();
    // The fault answers the first state request; the banana keeps "here"
    // until a later good state says otherwise.
    for (const day of ["2025-03-02", "2025-03-03", "2025-03-01"]) await goodRefreshTo(day);
    // A busy machine's network process may still hold the reply's buffers
    // for a while: what counts is that it lets them go, not when.
    const grown = (sizes) =>
      Object.entries(sizes).filter(([p, size]) => p in before && size - before[p] > 20 * MiB); // a process that came meanwhile is not this reply's
    let afterwards = residentSizes(app.child.pid);
    await waitFor("every process back within 20 MB", () => grown((afterwards = residentSizes(app.child.pid))).length === 0, {
      timeout: 60_000,
      every: 500,
    }).catch(() => {});

    console.log(`before: ${shown(before)}`);
    console.log(`after:  ${shown(afterwards)}`);
    for (const [p, size] of grown(afterwards))
      assert.fail(`${p} grew from ${(before[p] / MiB).toFixed(1)} to ${(size / MiB).toFixed(1)} MiB`);
  } finally {
    await app.stop();
    home.remove();
  }
});
