// A session that ends by taking the display away first (a logout from an X
// or XWayland session): there is no orderly exit, yet the banana's place and
// the stores reach the disk, and the next start puts the banana back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import {
  startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, join, existsSync, readFileSync,
  readJson, settledView,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1280, height: 800 };

const storeFile = (home) => join(home.dataDir, "dorvelle.json");
const stateFile = (home) => join(home.dataDir, ".window-state.json");
const bottomRight = (r) => ({ x: r.x + r.width, y: r.y + r.height });
const recorded = (home) => existsSync(stateFile(home)) && readJson(stateFile(home)).main;

async function start(display, home) {
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const id = await waitForWindow(display, "Dorvelle");
  // Sized around the pairing card: from here on the desk view moves it no more.
  const rect = await settledView(display, app, "desk", id, {
    also: (seen) => seen[".pair"] && seen.viewport.height >= 248,
  });
  return { app, id, rect };
}

test("moved, then the X server killed: the next start shows the banana in the same place", async () => {
  const home = tempHome();
  let display = await startDisplay(screen);
  try {
    const first = await start(display, home);
    display.x("xdotool", ["windowmove", first.id, "200", "300"]);
    const moved = await waitFor("the move", () => {
      const r = geometry(display, first.id);
      return r.x === 200 && r.y === 300 && r;
    });
    // Written by itself about a second after the move settled: no exit needed.
    await waitFor("the settled move in the state file", () => {
      const r = recorded(home);
      return r && r.x === moved.x && r.y === moved.y;
    });
    await waitFor("the parked key in the store", () => existsSync(storeFile(home)));
    // Gone again, so only writes made as the display goes can bring them back.
    rmSync(stateFile(home));
    rmSync(storeFile(home));

    await display.stop();
    const ended = await first.app.exit;
    assert.equal(ended.code, 1, first.app.output);
    assert.match(first.app.output, /the display went away; window positions and stores written/);
    const r = recorded(home);
    assert.deepEqual({ x: r.x, y: r.y }, { x: moved.x, y: moved.y }, first.app.output);
    assert.equal(readFileSync(storeFile(home), "utf8"), '{\n  "parked": true\n}');

    display = await startDisplay(screen);
    const again = await start(display, home);
    assert.deepEqual(bottomRight(again.rect), bottomRight(moved), JSON.stringify(again.rect));
    const exited = await again.app.stop();
    assert.equal(exited.code, 0, again.app.output);
  } finally {
    await display?.stop();
    home.remove();
  }
});
