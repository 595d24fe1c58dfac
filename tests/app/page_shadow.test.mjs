// The page window on a plain desktop under a compositor: the sheet's shadow
// fades out inside the window's see-through margin, so nothing marks where
// the window ends.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDisplay, tempHome, launchApp, waitFor, waitForWindow, screenshot, startPairingService, settledView } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";

// The desk opens the page window at once; the page reports its size and
// whether its writing sheet is there.
const scenario = `(() => {
  const d = window.__dorvelle;
  if (!d) return;
  if (location.pathname !== "/page.html") {
    window.addEventListener("load", () => d.invoke("open_page"));
    return;
  }
  let last = "";
  setInterval(() => {
    const seen = {
      viewport: { width: innerWidth, height: innerHeight },
      writing: !!document.querySelector(".sheet #body"),
      moving: document.getAnimations().length > 0,
    };
    const text = JSON.stringify(seen);
    if (text !== last) d.invoke("probe.report", { what: "page", value: (last = text, seen) });
  }, 100);
})();`;

let display, service, workDir;
before(async () => {
  display = await startDisplay({ width: 1280, height: 900, compositor: true });
  workDir = mkdtempSync(join(tmpdir(), "dorvelle-page-shadow-"));
  service = await startPairingService();
});
after(() => {
  service?.stop();
  const stopped = display?.stop();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
  return stopped;
});

const around = 6;
const paper = (r, g, b) => r > 225 && g > 215 && b > 190;

test("the sheet's shadow ends inside the page window: no edge where the window ends", async () => {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("shadow test"), parked: true }, null, 2));
  const scenarioFile = join(workDir, "page_shadow.js");
  writeFileSync(scenarioFile, scenario);
  const app = launchApp({ display, home, binary: probe, args: [scenarioFile] });
  try {
    const id = await waitForWindow(display, "dorvelle");
    const rect = await settledView(display, app, "page", id, { also: (seen) => seen.writing });
    const area = { x: rect.x - around, y: rect.y - around, width: rect.width + 2 * around, height: rect.height + 2 * around };
    const at = (shot, x, y) => [0, 1, 2].map((k) => shot.data[3 * (y * shot.width + x) + k]);
    // The fresh window's first picture that holds still, with the sheet painted.
    let shot = null;
    await waitFor("the page painted and at rest", () => {
      const earlier = shot;
      shot = screenshot(display, "page-shadow", area);
      return earlier && earlier.data.equals(shot.data) && paper(...at(shot, around + Math.floor(rect.width / 2), around + Math.floor(rect.height / 2)));
    });
    const desktop = at(shot, 0, 0);

    // Each side: the row or column just outside the window and the window's
    // own outermost one, the largest step between them and the desktop.
    const last = { x: around + rect.width - 1, y: around + rect.height - 1 };
    const sides = {
      top: (i) => [[around + i, around - 1], [around + i, around]],
      bottom: (i) => [[around + i, last.y + 1], [around + i, last.y]],
      left: (i) => [[around - 1, around + i], [around, around + i]],
      right: (i) => [[last.x + 1, around + i], [last.x, around + i]],
    };
    const found = [];
    for (const [side, pair] of Object.entries(sides)) {
      const length = side === "top" || side === "bottom" ? rect.width : rect.height;
      let most = 0;
      for (let i = 0; i < length; i++) {
        for (const [x, y] of pair(i)) most = Math.max(most, ...at(shot, x, y).map((c, k) => Math.abs(c - desktop[k])));
      }
      if (most > 2) found.push(`${side}: up to ${most} off the desktop`);
    }
    assert.deepEqual(found, [], `the window's edge shows; see ${shot.file}`);

    // The shadow is still there, below the sheet, inside the margin.
    const below = at(shot, around + Math.floor(rect.width / 2), last.y - 12);
    assert.ok(below.every((c, k) => c < desktop[k] - 2), `no shadow below the sheet (${below} on ${desktop}); see ${shot.file}`);
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    await app.stop();
    home.remove();
  }
});
