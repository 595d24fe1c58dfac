// A start draws the banana the desk last showed before its page has
// started, and the page takes that picture over without a pixel moving.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, geometry, screenshot, countPixels, bananaYellow,
  readJson, join, startPairingService, reported, reports,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const today = "2025-03-01";

let display, service;
before(async () => {
  display = await startDisplay({ width: 1024, height: 700 });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("today", today);
  service.cli("wrote", today);
});
after(async () => {
  await service?.stop();
  return display?.stop();
});

test("the banana kept for the start is drawn before the page and handed over in place", async () => {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair(), parked: true }));
  // Motion reduced: the banana holds one still picture, so two moments compare.
  mkdirSync(join(home.configDir, "gtk-3.0"), { recursive: true });
  writeFileSync(join(home.configDir, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
  try {
    // A first run shows the banana and keeps its picture for the next start.
    const first = launchApp({ display, home, binary: probe, args: [watch] });
    await waitFor("the banana handed to the window", () => reported(first, "handed").length > 0);
    // Kept by the view after it hands the frame over: on disk once the store has written it.
    await waitFor("a picture kept for the next start", () => readJson(join(home.dataDir, "dorvelle.json"))?.["desk.opening"]);
    await first.stop();

    const app = launchApp({ display, home, binary: probe, args: [watch] });
    try {
      const id = await waitForWindow(display, "Dorvelle");
      await waitFor("the window's first picture of the banana", () => reported(app, "drawn").length > 0);
      // The box the banana stands in: 120 pixels, 8 in from the right and 6 up.
      const rect = geometry(display, id);
      const box = { x: rect.x + rect.width - 8 - 120, y: rect.y + rect.height - 6 - 120, width: 120, height: 120 };
      const before = screenshot(display, "opening-before", box);
      assert.ok(countPixels(before, bananaYellow) > 1000, `no banana at first; see ${before.file}`);
      await waitFor("the page's own banana", () => reported(app, "handed").length > 0);
      const order = reports(app).map((r) => r.what).filter((w) => w === "drawn" || w === "handed");
      assert.equal(order[0], "drawn", "the window drew the banana before the page had one");
      // Once the page has drawn itself around it, the banana is the same.
      await waitFor("the desk's line", () => (reported(app, "desk").at(-1)?.[".line"]?.text ?? "") !== "");
      await waitFor("the same banana in the same place", () => screenshot(display, "opening-after", box).data.equals(before.data), { timeout: 10000 });
    } finally {
      await app.stop();
    }
  } finally {
    home.remove();
  }
});
