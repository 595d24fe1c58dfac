// A transparent window shows only what the view paints now: content that
// moved on or went away leaves no old pixels behind.
import { test, before, after } from "node:test";
import { startDisplay, tempHome, launchApp, waitFor, findWindows, geometry, screenshot, countPixels } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/moving.js", import.meta.url).pathname;

let display;
before(async () => (display = await startDisplay()));
after(() => display?.stop());

const yellow = (r, g, b) => r > 220 && g > 190 && b < 110;

test("a square that hopped across the window is drawn once, without a trail", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [scenario] });
  try {
    await waitFor("the hops to end", () => app.output.includes('"what":"stopped"'));
    const rect = geometry(display, findWindows(display, "Dorvelle")[0]);
    // The square is 40 pixels wide; a trail would be hundreds. The view is
    // made clean once its drawing has settled: wait for that picture.
    const row = () => screenshot(display, "transparency-row", { x: rect.x, y: rect.y + 60, width: rect.width, height: 1 });
    await waitFor("the square alone on its row (see the transparency-row screenshot)", () => countPixels(row(), yellow) === 40);
  } finally {
    await app.stop();
    home.remove();
  }
});
