// The first picture after pairing, under openbox with xcompmgr at scales 1
// and 2: once the card has shrunk to the banana and it has slid in, the
// banana's box shows the desktop beside the banana, with no trail of its
// slide (the view's store, blended over, kept every step of it until a click).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, latest, geometry, screenshot, pressControl,
  shownControl, startPairingService, readJson, join,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, service;
before(async () => {
  display = await startDisplay({ windowManager: "openbox" });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
});
after(() => {
  service?.stop();
  return display?.stop();
});

// Pixels of the banana's box, in the strips beside the banana (wider than
// its shadow reaches), that are not the desktop's colour. The focus ring's
// own soft shadow (focus lands on the banana after the card) darkens them by
// a few levels; each step of a trail by tens.
const kShade = 16;
function trail(shot, desktop, scale) {
  const strip = 16 * scale;
  let n = 0;
  for (let y = 0; y < shot.height; y++)
    for (let x = 0; x < shot.width; x++) {
      if (x >= strip && x < shot.width - strip) continue;
      const i = (y * shot.width + x) * 3;
      if ([0, 1, 2].some((k) => Math.abs(shot.data[i + k] - desktop[k]) > kShade)) n++;
    }
  return n;
}

for (const scale of [1, 2]) {
  test(`after pairing at scale ${scale}, the banana's box is clean`, async () => {
    const home = tempHome();
    const app = launchApp({ display, home, binary: probe, args: [watch], env: { GDK_SCALE: String(scale) } });
    try {
      const deskId = await waitForWindow(display, "Dorvelle");
      const code = await shownControl(app, "desk", "#code");
      // Where the view lays out its window (physical pixels: its own times the scale), at rest.
      const settled = (also = () => true) => waitFor("the desk laid out in its window, at rest", () => {
        const r = geometry(display, deskId);
        const seen = latest(app, "desk");
        const v = seen?.viewport;
        return v && v.width * scale === r.width && v.height * scale === r.height && !seen.moving && also(seen) ? r : null;
      });
      const at = await settled();
      await pressControl(display, app, "desk", at, { x: code.x * scale, y: code.y * scale, width: code.width * scale, height: code.height * scale });
      display.x("xdotool", ["type", "--delay", "60", service.cli("code")]);
      display.x("xdotool", ["key", "Return"]);
      await waitFor("the token in the store", () => readJson(join(home.dataDir, "dorvelle.json"))?.token);
      // The banana in, at rest, in the window as the view lays it out.
      const r = await settled((seen) => seen["#sprite"]?.width > 0 && !seen[".pair"]);
      const desktop = [...screenshot(display, `pairing-picture-${scale}-desktop`, { x: r.x - 4, y: r.y, width: 1, height: 1 }).data];
      const s = latest(app, "desk")["#sprite"];
      const box = { x: r.x + Math.round(s.x * scale), y: r.y + Math.round(s.y * scale), width: Math.round(s.width * scale), height: Math.round(s.height * scale) };
      // Clean within moments, and staying so.
      let shots = 0;
      await waitFor("a clean box", () => trail(screenshot(display, `pairing-picture-${scale}`, box), desktop, scale) === 0, { timeout: 5000 });
      while (++shots <= 5) {
        const shot = screenshot(display, `pairing-picture-${scale}`, box);
        assert.equal(trail(shot, desktop, scale), 0, `a trail beside the banana; see ${shot.file}`);
      }
      assert.deepEqual(geometry(display, deskId), r, "the window stood still meanwhile");
    } catch (failure) {
      failure.message += `\nthe app said:\n${app.output.slice(-2000)}`;
      throw failure;
    } finally {
      await app.stop();
      home.remove();
    }
  });
}
