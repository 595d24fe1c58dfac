// The desktop's text made larger (Xft.dpi, GDK_DPI_SCALE), alone and at
// scale 2: the views keep their own size, so the banana takes a click where
// it is drawn, the panel and its "write" are inside the desk window and the
// page's "photo" inside the page window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, latest, geometry, screenshot, bananaYellow,
  startPairingService,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
// The page's add-photo control, which watch.js does not report.
const photo = `(() => {
  const d = window.__dorvelle;
  if (!d || location.pathname !== "/page.html") return;
  setInterval(() => {
    const r = document.querySelector(".sheet .add")?.getBoundingClientRect();
    if (r) d.invoke("probe.report", { what: "photo", value: { x: r.x, y: r.y, width: r.width, height: r.height } });
  }, 150);
})();`;

let display, service, home, scenario;
before(async () => {
  display = await startDisplay({ compositor: true });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  scenario = join(home.home, "text-size.js");
  writeFileSync(scenario, readFileSync(watch, "utf8") + "\n" + photo);
});
after(() => {
  service?.stop();
  home?.remove();
  return display?.stop();
});

const cases = [
  { dpi: 96 }, { dpi: 120 }, { dpi: 144 }, { dpi: 96, dpiScale: 1.25 }, { dpi: 96, dpiScale: 1.5 },
].flatMap((c) => [1, 2].map((scale) => ({ ...c, scale })));

// `inner` (CSS pixels) inside a view of `viewport`.
const inside = (inner, viewport) =>
  inner.x >= 0 && inner.y >= 0 && inner.x + inner.width <= viewport.width && inner.y + inner.height <= viewport.height;

for (const { dpi, dpiScale, scale } of cases) {
  test(`Xft.dpi ${dpi}${dpiScale ? `, GDK_DPI_SCALE ${dpiScale}` : ""}, scale ${scale}`, async () => {
    execFileSync("xrdb", ["-merge"], { input: `Xft.dpi: ${dpi}\n`, env: { ...process.env, ...display.env } });
    writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair(`text ${dpi} ${scale}`), parked: true }));
    const env = { GDK_SCALE: String(scale), ...(dpiScale ? { GDK_DPI_SCALE: String(dpiScale) } : {}) };
    const app = launchApp({ display, home, binary: probe, args: [scenario], env });
    // A view fills its window (the window's physical pixels are its own times the scale), at rest.
    const settled = (what, id, also = () => true) => waitFor(`the ${what} in its window, at rest`, () => {
      const r = geometry(display, id);
      const seen = latest(app, what);
      const v = seen?.viewport;
      return v && v.width * scale === r.width && v.height * scale === r.height && !seen.moving && also(seen) ? { r, seen } : null;
    });
    const click = (r, at) => display.x("xdotool", ["mousemove", String(Math.round(r.x + at.x)), String(Math.round(r.y + at.y)), "click", "1"]);
    try {
      const deskId = await waitForWindow(display, "Dorvelle");
      const { r } = await settled("desk", deskId, (seen) => seen["#sprite"]?.width > 0);
      // The drawn banana's middle, from what is on screen.
      const shot = screenshot(display, `text-size-${dpi}-${dpiScale ?? 1}-${scale}`, r);
      const yellow = { x0: Infinity, y0: Infinity, x1: -1, y1: -1 };
      for (let i = 0; i < shot.width * shot.height; i++) {
        if (!bananaYellow(shot.data[3 * i], shot.data[3 * i + 1], shot.data[3 * i + 2])) continue;
        const x = i % shot.width, y = Math.floor(i / shot.width);
        Object.assign(yellow, { x0: Math.min(yellow.x0, x), y0: Math.min(yellow.y0, y), x1: Math.max(yellow.x1, x), y1: Math.max(yellow.y1, y) });
      }
      assert.ok(yellow.x1 >= 0, `no banana drawn; see ${shot.file}`);
      click(r, { x: (yellow.x0 + yellow.x1) / 2, y: (yellow.y0 + yellow.y1) / 2 });
      const panel = await settled("desk", deskId, (seen) => seen[".panel.open"] && seen["#write"]?.width > 0);
      assert.ok(inside(panel.seen[".panel.open"], panel.seen.viewport), `the panel inside the window: ${JSON.stringify(panel.seen)}`);
      const write = panel.seen["#write"];
      assert.ok(inside(write, panel.seen.viewport), `"write" inside the window: ${JSON.stringify(write)}`);

      click(panel.r, { x: (write.x + write.width / 2) * scale, y: (write.y + write.height / 2) * scale });
      const pageId = await waitForWindow(display, "dorvelle");
      const page = await settled("page", pageId, () => latest(app, "photo"));
      assert.ok(inside(latest(app, "photo"), page.seen.viewport), `"photo" inside the page window: ${JSON.stringify(latest(app, "photo"))}`);
    } catch (failure) {
      failure.message += `\nthe app said:\n${app.output.slice(-2000)}`;
      throw failure;
    } finally {
      await app.stop();
    }
  });
}
