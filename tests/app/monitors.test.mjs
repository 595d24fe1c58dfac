// Two monitors, under Mutter headless with two virtual monitors (the only
// way this machine shows GDK two): the page window opens centred on the
// monitor that holds the banana, and is there from its first appearance.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { startMutter, tempHome, launchApp, waitFor, waitForWindow, geometry, reported, join } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/write.js", import.meta.url).pathname;

test("the page window opens on the banana's monitor, placed before it shows", async (t) => {
  const mutter = await startMutter({ monitors: ["1920x1080", "1280x1024"] });
  if (!mutter.display) {
    t.skip(`two monitors need Mutter headless here: ${mutter.why}`);
    return;
  }
  const { display } = mutter;
  const home = tempHome();
  // The banana stood on the right monitor last time, and was parked long ago.
  mkdirSync(home.dataDir, { recursive: true, mode: 0o700 });
  const record = { width: 0, height: 0, x: 2600, y: 600, prev_x: 2600, prev_y: 600, maximized: false, visible: true, decorated: true, fullscreen: false };
  writeFileSync(join(home.dataDir, ".window-state.json"), JSON.stringify({ main: record }, null, 2));
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ parked: true }, null, 2));
  const app = launchApp({ display, home, binary: probe, args: [scenario] });
  try {
    const desk = await waitForWindow(display, "Dorvelle");
    const deskAt = geometry(display, desk);
    assert.ok(deskAt.x >= 1920, `the banana on the right monitor: ${JSON.stringify(deskAt)}`);

    // Every place the page window is seen at, from its first appearance.
    const page = await waitForWindow(display, "dorvelle", { every: 10 });
    const seen = [geometry(display, page)];
    await waitFor("the page view loaded", () => {
      const now = geometry(display, page);
      if (JSON.stringify(now) !== JSON.stringify(seen.at(-1))) seen.push(now);
      return reported(app, "load").some((l) => l.view === "page");
    }, { every: 10 });
    const at = seen.at(-1);
    // Centred across the right monitor (1280 wide from x 1920), a quarter
    // of the free height down; no panel takes room there.
    assert.equal(at.x, 1920 + Math.trunc((1280 - at.width) / 2), JSON.stringify(seen));
    assert.equal(at.y, Math.trunc((1024 - at.height) / 4), JSON.stringify(seen));
    assert.equal(seen.length, 1, `the page window moved after it appeared: ${JSON.stringify(seen)}`);
  } finally {
    await app.stop();
    home.remove();
    await display.stop();
  }
});
