// The page window under a compositor: after a resize, a file drag over the
// sheet and typing, the see-through margin around the sheet (its shadow)
// looks as it does in a fresh window. A repaint of the whole sheet paints
// the shadow again, and a webview that blends repaints over its old picture
// would darken it with each one.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, screenshot, countPixels, startPairingService, latest, settledView,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";

// The desk opens the page window at once. The page reports its layout, and
// takes a file drag over its sheet as the body's text says: "drag" starts
// one, "leave" ends it.
const scenario = `(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const report = (what, value) => d.invoke("probe.report", { what, value });
  if (location.pathname !== "/page.html") {
    window.addEventListener("load", () => d.invoke("open_page"));
    return;
  }
  const files = () => {
    const t = new DataTransfer();
    t.items.add(new File(["x"], "a.png", { type: "image/png" }));
    return t;
  };
  // Counts the view's changes of size from the first typed "abc" on.
  let typing = false;
  let resizedWhileTyping = 0;
  document.addEventListener("input", (e) => (typing ||= e.target.id === "body" && e.target.value.includes("abc")), true);
  window.addEventListener("resize", () => typing && resizedWhileTyping++);
  let last = "";
  setInterval(() => {
    const sheet = document.querySelector(".sheet");
    const body = document.querySelector("#body");
    if (!sheet || !body) return;
    if (body.value.endsWith("drag") && !sheet.classList.contains("drop") && !sheet.dataset.dragged) {
      sheet.dataset.dragged = "1";
      sheet.dispatchEvent(new DragEvent("dragover", { dataTransfer: files(), bubbles: true, cancelable: true }));
    }
    if (body.value.endsWith("leave") && sheet.classList.contains("drop")) {
      sheet.dispatchEvent(new DragEvent("dragleave", { dataTransfer: files(), bubbles: true, cancelable: true }));
    }
    const r = body.getBoundingClientRect();
    const seen = {
      viewport: { width: innerWidth, height: innerHeight },
      body: { x: r.x, y: r.y, width: r.width, height: r.height, text: body.value },
      drop: sheet.classList.contains("drop"),
      resizedWhileTyping,
      moving: false,
    };
    const text = JSON.stringify(seen);
    if (text !== last) report("page", (last = text, seen));
  }, 100);
})();`;

let display, service, workDir;
before(async () => {
  display = await startDisplay({ width: 1280, height: 900, compositor: true });
  workDir = mkdtempSync(join(tmpdir(), "dorvelle-page-margin-"));
  service = await startPairingService();
});
after(() => {
  service?.stop();
  const stopped = display?.stop();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
  return stopped;
});

const x = (...args) => display.x("xdotool", args.map(String));
// The drop outline, in the accent colour.
const banana = (r, g, b) => r > 220 && g > 170 && g < 215 && b < 90;

// The margin's four bands (16 pixels wide), each as long as `along` and
// measured from the window's right or bottom edge, so that windows of two
// sizes compare alike. One screenshot, saved under `name`.
function margins(name, rect, band = 16, along = 360) {
  const shot = screenshot(display, name, rect);
  const crop = (left, top, width, height) => {
    const rows = [];
    for (let y = top; y < top + height; y++) rows.push(shot.data.subarray(3 * (y * shot.width + left), 3 * (y * shot.width + left + width)));
    return Buffer.concat(rows);
  };
  const { width, height } = rect;
  return {
    file: shot.file,
    bands: {
      top: crop(width - along, 0, along, band),
      bottom: crop(width - along, height - band, along, band),
      left: crop(0, height - along, band, along),
      right: crop(width - band, height - along, band, along),
    },
  };
}

// Where `now` differs from `fresh`: per band, the pixels and the largest step.
function differences(fresh, now) {
  const found = [];
  for (const [side, before] of Object.entries(fresh.bands)) {
    const after = now.bands[side];
    let pixels = 0, most = 0;
    for (let i = 0; i < before.length; i += 3) {
      const step = Math.max(...[0, 1, 2].map((k) => Math.abs(before[i + k] - after[i + k])));
      if (step > 0) pixels++;
      most = Math.max(most, step);
    }
    if (pixels) found.push(`${side}: ${pixels} pixels, up to ${most}`);
  }
  return found.join("; ");
}

test("after a resize, a file drag over the sheet and typing, the page's margin is what a fresh window shows", async () => {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("margin test"), parked: true }, null, 2));
  const scenarioFile = join(workDir, "page_margin.js");
  writeFileSync(scenarioFile, scenario);
  const app = launchApp({ display, home, binary: probe, args: [scenarioFile] });
  try {
    const id = await waitForWindow(display, "dorvelle");
    let rect = await settledView(display, app, "page", id);
    // The fresh window's picture once it holds still, its view as tall as
    // the window (not shortened for a moment).
    let fresh = null;
    await waitFor("the fresh window at rest", () => {
      const earlier = fresh;
      fresh = margins("page-margin-fresh", rect);
      return earlier && differences(earlier, fresh) === "" && latest(app, "page").viewport.height === rect.height;
    });
    const body = () => latest(app, "page").body.text;

    x("windowsize", id, 520, 780);
    rect = await settledView(display, app, "page", id, { also: (seen) => seen.viewport.width === 520 && seen.viewport.height === 780 });
    // Without a window manager the keyboard follows the pointer.
    x("mousemove", rect.x + rect.width / 2, rect.y + rect.height / 2);

    x("type", "--delay", "30", "drag");
    await waitFor("the drop outline on the screen", () => latest(app, "page").drop && countPixels(screenshot(display, "page-margin-dragging", rect), banana) > 1000);
    x("type", "--delay", "30", " leave");
    await waitFor("the drop outline gone", () => !latest(app, "page").drop && countPixels(screenshot(display, "page-margin-dragged", rect), banana) === 0);

    let now;
    const clean = (what) =>
      waitFor(what, () => differences(fresh, (now = margins("page-margin-after", rect))) === "")
        .catch(() => assert.fail(`the margin differs from the fresh window's (${differences(fresh, now)}); see ${now.file} and ${fresh.file}`));
    await clean("the margin as in the fresh window after the drag");

    for (let round = 0; round < 5; round++) {
      x("type", "--delay", "30", " abc");
      await waitFor("the typed text", () => body().endsWith(" abc"));
      x("key", "BackSpace", "BackSpace", "BackSpace", "BackSpace");
      await waitFor("the typed text erased", () => body().endsWith("leave"));
    }

    await clean("the margin as in the fresh window after typing");
    // Typing paints inside the sheet only, so the view kept its size (a
    // report after the last resize it could have made counts it).
    x("type", "--delay", "30", " end");
    await waitFor("the last report", () => body().endsWith(" end"));
    assert.equal(latest(app, "page").resizedWhileTyping, 0, "the view changed its size while typing");
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    await app.stop();
    home.remove();
  }
});
