// "bigger" and "smaller" in the real app, pressed again and again without
// moving the pointer: the window grows and shrinks about its bottom-right
// corner, and each press lands on the control pressed before. Escape then
// closes the panel.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, readJson, startPairingService, latest,
  settledView, clickControl, shownControl, pressControl, screenshot,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, service;
before(async () => {
  display = await startDisplay({ width: 1280, height: 800 });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
});
after(() => {
  service?.stop();
  return display?.stop();
});

test("bigger and smaller stay under the pointer press after press; Escape closes the panel", async () => {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const storeFile = join(home.dataDir, "dorvelle.json");
  writeFileSync(storeFile, JSON.stringify({ token: await service.pair("desk sizes test") }));
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const x = (...args) => display.x("xdotool", args.map(String));
  try {
    const id = await waitForWindow(display, "Dorvelle");
    clickControl(display, await settledView(display, app, "desk", id), await shownControl(app, "desk", "#sprite"));
    await shownControl(app, "desk", "#menu");
    let rect = await settledView(display, app, "desk", id);
    await pressControl(display, app, "desk", rect, latest(app, "desk")["#menu"]);
    await shownControl(app, "desk", "#bigger");
    rect = await settledView(display, app, "desk", id, { also: (seen) => seen["#bigger"]?.width > 0 });
    // Parked in the bottom-right corner of the screen, as at a first start.
    const corner = [rect.x + rect.width, rect.y + rect.height];
    assert.ok(corner[0] > 1280 - 24 && corner[1] > 800 - 24, `the window's corner at ${corner}`);

    // Where the pointer stays for each control; every press at that one spot.
    const spots = {};
    const steps = [["bigger", 144], ["bigger", 168], ["bigger", 192], ["smaller", 168], ["smaller", 144]];
    for (const [control, px] of steps) {
      const seen = latest(app, "desk")[`#${control}`];
      spots[control] ??= [Math.round(rect.x + seen.x + seen.width / 2), Math.round(rect.y + seen.y + seen.height / 2)];
      x("mousemove", ...spots[control], "click", 1);
      await waitFor(`the store at ${px}`, () => readJson(storeFile)?.["sprite-px"] === String(px));
      rect = await settledView(display, app, "desk", id, {
        also: (view, r) => view["#sprite"]?.width === px && r.width === Math.max(376, 256 + Math.max(px, 120)),
      });
      assert.deepEqual([rect.x + rect.width, rect.y + rect.height], corner, "the corner stays");
      // The control pressed is still where the pointer is.
      const now = latest(app, "desk")[`#${control}`];
      const [px0, py0] = spots[control];
      assert.ok(
        px0 >= rect.x + now.x && px0 < rect.x + now.x + now.width && py0 >= rect.y + now.y && py0 < rect.y + now.y + now.height,
        `#${control} moved from under the pointer at ${px0},${py0}: now ${JSON.stringify(now)} in ${JSON.stringify(rect)}`,
      );
    }
    screenshot(display, "desk-sizes-held", rect);

    // Escape, with the keyboard following the pointer: the panel closes, the window goes back to its idle size.
    x("key", "Escape");
    rect = await settledView(display, app, "desk", id, { also: (seen) => !seen[".panel.open"] });
    assert.deepEqual([rect.width, rect.height], [400, 178]);
    assert.deepEqual([rect.x + rect.width, rect.y + rect.height], corner, "the corner stays");
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
});
