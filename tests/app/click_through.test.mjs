// A click on a see-through part of the desk window reaches the window below
// it, and a click on the banana still opens the panel; with the panel open
// the window has grown and the place that takes clicks has moved with it.
// Once on a bare X server, once under openbox, which frames the window and
// carries the shape over to its frame, and once under openbox replaced by a
// new openbox while the app runs (as a desktop's restart does), whose new
// frame has to be given the shape again. The window below is xev's, which
// says where each press it gets was.
import { writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, settledView, latest, startPairingService,
  windowBelow,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let service;
before(async () => {
  service = await startPairingService();
  service.cli("wrote", "2025-03-01");
  service.cli("today", "2025-03-01");
});
after(() => service?.stop());

/** xev's window over the whole screen, under everything the app shows; `presses()` lists where it was pressed. */
// The report's members come in the probe's order: compare as lists.
const corners = ({ x, y, width, height }) => [x, y, width, height];
const inside = (rect, [x, y]) => x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;

/** The whole pixels a reported box touches, as the view sends it. */
function covering({ x, y, width, height }) {
  const left = Math.floor(x);
  const top = Math.floor(y);
  return { x: left, y: top, width: Math.ceil(x + width) - left, height: Math.ceil(y + height) - top };
}

/** The window a window manager has framed `id` in, or the root's id while no one has. */
const parent = (display, id) => /Parent window id: (0x[0-9a-f]+)/.exec(display.x("xwininfo", ["-children", "-id", String(id)]))[1];
const root = (display) => /Window id: (0x[0-9a-f]+)/.exec(display.x("xwininfo", ["-root"]))[1];

for (const [windowManager, replaced] of [[null, false], ["openbox", false], ["openbox", true]]) {
  const under = windowManager ? ` under ${windowManager}${replaced ? " replaced while the app runs" : ""}` : "";
  test(`a click beside the banana reaches the window below${under}`, async () => {
    const display = await startDisplay({ windowManager });
    const home = tempHome();
    let below, app;
    try {
      below = await windowBelow(display, { width: 1280, height: 800 });
      mkdirSync(home.dataDir, { recursive: true });
      writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("click test") }, null, 2));
      app = launchApp({ display, home, binary: probe, args: [watch] });
      const id = await waitForWindow(display, "Dorvelle");
      const screen = geometry(display, below.id);
      const x = (...args) => display.x("xdotool", args.map(String));

      // The shape is the region the view sent last; it is the banana's box
      // once the banana is at rest in its window.
      const region = () => latest(app, "input region main")?.rects;
      const shaped = (what, selectors) => settledView(display, app, "desk", id, {
        also: (seen) => selectors.every((s) => seen[s]) &&
          // In any order: the region lists what shows in document order.
          JSON.stringify(region()?.map(corners).map(String).sort()) ===
            JSON.stringify(selectors.map((s) => String(corners(covering(seen[s])))).sort()),
      }).catch((failure) => {
        failure.message += `; ${what}: the region last sent ${JSON.stringify(region())}, the view ${JSON.stringify(latest(app, "desk"))}`;
        throw failure;
      });
      // openbox carries the shape over to its frame on its own time: until
      // it has, a click goes to the frame. Clicked until the window below
      // has it, never more than the limit.
      const reachesBelow = async (what, at) => {
        assert.ok(inside(screen, at), `${what}: ${at} is not over the window below (${JSON.stringify(screen)})`);
        const before = below.presses().length;
        await waitFor(`${what}: the click at ${at} on the window below`, () => {
          if (below.presses().slice(before).some(([px, py]) => px === at[0] && py === at[1])) return true;
          x("mousemove", at[0], at[1], "click", 1);
          return false;
        }, { every: 500 });
      };

      let rect = await shaped("the banana", ["#sprite"]);
      const sprite = latest(app, "desk")["#sprite"];
      assert.deepEqual([rect.width, rect.height], [376, 154]);
      // Beside the banana, in the middle of the see-through part.
      await reachesBelow("beside the banana", [rect.x + 100, rect.y + 77]);

      if (replaced) {
        // The new openbox frames the window anew once it manages the screen.
        const frame = parent(display, id);
        await display.replaceWindowManager();
        await waitFor("the desk window in the new window manager's frame", () => ![frame, root(display)].includes(parent(display, id)));
        rect = await shaped("the banana in its new frame", ["#sprite"]);
        await reachesBelow("beside the banana in its new frame", [rect.x + 100, rect.y + 77]);
      }

      // The banana still takes its click: the panel opens, and the window below has none of it.
      const pressed = below.presses().length;
      x("mousemove", Math.round(rect.x + sprite.x + sprite.width / 2), Math.round(rect.y + sprite.y + sprite.height / 2), "click", 1);
      rect = await shaped("the panel open", [".panel.open", "#sprite"]);
      assert.equal(below.presses().length, pressed, "the click on the banana went through it");
      assert.ok(rect.height >= 168, `the window is ${rect.height} high with the panel open`);

      // Just above the banana: inside its box as it was before the window
      // grew upwards (28 px from the top), see-through now.
      const top = latest(app, "desk")["#sprite"].y;
      assert.ok(top - 6 >= 28 && top - 6 < 148, `the banana's top is at ${top}`);
      await reachesBelow("above the banana", [rect.x + rect.width - 60, rect.y + top - 6]);
      assert.ok(latest(app, "desk")[".panel.open"], "the panel closed");
    } finally {
      const end = await app?.stop();
      await below?.stop();
      home.remove();
      await display.stop();
      if (end) assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
    }
  });
}
