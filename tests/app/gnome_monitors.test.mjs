// Two monitors under Mutter (GNOME's compositor) headless: the banana stands
// on the right one; when that one is taken out of the layout (as an unplug
// does, through Mutter's DisplayConfig) the banana goes to the same corner
// of the monitor that remains, and back to its place when the monitor
// returns. The place on the right monitor is what the file keeps throughout.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { startMutter, tempHome, launchApp, waitFor, waitForWindow, geometry, readJson, join } from "./harness.mjs";
import { displayConfig } from "../support/gnome.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

test("a monitor pulled out sends the banana to the same corner of the other, and it comes back", async (t) => {
  const mutter = await startMutter({ monitors: ["1920x1080", "1280x1024"] });
  if (!mutter.display) {
    t.skip(`two monitors need Mutter headless here: ${mutter.why}`);
    return;
  }
  const { display } = mutter;
  const config = displayConfig(display.bus);
  const connectors = config.state().monitors.map((m) => m.connector);
  assert.equal(connectors.length, 2, JSON.stringify(config.state()));
  const home = tempHome();
  // A record from before monitors were remembered: the banana on the right
  // monitor, 224 px from its right edge and 270 px from its bottom.
  mkdirSync(home.dataDir, { recursive: true, mode: 0o700 });
  const record = { width: 376, height: 154, x: 2600, y: 600, prev_x: 2600, prev_y: 600, maximized: false, visible: true, decorated: true, fullscreen: false };
  const stateFile = join(home.dataDir, ".window-state.json");
  writeFileSync(stateFile, JSON.stringify({ main: record }, null, 2));
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ parked: true }, null, 2));
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  try {
    const desk = await waitForWindow(display, "Dorvelle");
    const at = (what, expected) => waitFor(what, () => {
      const r = geometry(display, desk);
      return r.x + r.width === expected.right && r.y + r.height === expected.bottom ? r : null;
    }).catch((failure) => {
      failure.message += `; the window at ${JSON.stringify(geometry(display, desk))}; the app said: ${app.output.split("\n").filter((l) => !l.startsWith("report ")).join("\n").slice(-3000)}`;
      throw failure;
    });
    const home_place = { right: 2976, bottom: 754 };
    await at("the banana on the right monitor", home_place);

    config.use([connectors[0]]);
    // The same distances from the bottom-right corner of the 1920 x 1080 one.
    await at("the banana in the same corner of the remaining monitor", { right: 1920 - 224, bottom: 1080 - 270 });

    config.use(connectors);
    await at("the banana back on the right monitor", home_place);

    // Written whole at the exit: the place on the right monitor, by its name.
    await app.stop();
    const kept = readJson(stateFile).main;
    assert.equal(kept.x + kept.width, home_place.right, JSON.stringify(kept));
    assert.equal(kept.y + kept.height, home_place.bottom, JSON.stringify(kept));
    assert.match(kept.monitor, /\S/, JSON.stringify(kept));
    assert.equal(kept.monitor_x, kept.x - 1920, JSON.stringify(kept));
  } finally {
    await app.stop();
    home.remove();
    await display.stop();
  }
});
