// The keyboard and the pointer in the real app. The page: WebKitGTK binds
// no key to its own undo, so typing, pasting and deleting are walked back
// with Ctrl+Z and forth with Ctrl+Shift+Z and Ctrl+Y, on screen and in the
// draft in the store file, then Ctrl+S saves as the save control does. The
// desk: "bigger" and "smaller" pressed again and again without moving the
// pointer while the window grows and shrinks about its bottom-right corner,
// each press landing on the control pressed before; then Escape closes the
// panel.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, readJson, startPairingService, latest,
  settledView, clickControl, typeInto, shownControl, pressControl, screenshot,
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

// A paired app on its first start (the desk parked in the screen's
// corner); `run` gets the app and its store file, and the app must end with
// status 0 after it.
async function withPairedApp(deviceName, run) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const storeFile = join(home.dataDir, "dorvelle.json");
  writeFileSync(storeFile, JSON.stringify({ token: await service.pair(deviceName) }));
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  try {
    await run({ app, storeFile, deskId: await waitForWindow(display, "Dorvelle") });
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
}

test("undo and redo through a session of typing, pasting and deleting, the draft following; Ctrl+S saves", () =>
  withPairedApp("page keys test", async ({ app, storeFile, deskId }) => {
    const key = (...keys) => display.x("xdotool", ["key", "--delay", "60", ...keys]);
    const draft = () => {
      const text = readJson(storeFile)?.["page.draft"];
      return text ? JSON.parse(text) : null;
    };
    clickControl(display, await settledView(display, app, "desk", deskId), await shownControl(app, "desk", "#sprite"));
    await shownControl(app, "desk", "#write");
    clickControl(display, await settledView(display, app, "desk", deskId), latest(app, "desk")["#write"]);
    const pageId = await waitForWindow(display, "dorvelle");
    const rect = await settledView(display, app, "page", pageId, { also: (seen) => seen["#save"] });

    await typeInto(display, app, "page", rect, "#title", "a walk");
    // Without a window manager the keyboard follows the pointer: it stays on the body from here.
    await typeInto(display, app, "page", rect, "#body", "rain on the way home.");
    const shows = (selector, text) =>
      waitFor(`${JSON.stringify(text)} in ${selector} and in the draft`, () => {
        const field = selector === "#body" ? "body" : "title";
        return latest(app, "page")?.[selector]?.text === text && draft()?.[field] === text;
      });
    await shows("#body", "rain on the way home.");
    key("ctrl+a", "ctrl+c", "ctrl+End", "ctrl+v");
    await shows("#body", "rain on the way home.rain on the way home.");
    key("BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace");
    await shows("#body", "rain on the way home.rain on the way ");

    // Each step as the field and the stored draft show it.
    const steps = [
      ["ctrl+z", "rain on the way home.rain on the way home."],
      ["ctrl+z", "rain on the way home."],
      ["ctrl+z", ""],
      ["ctrl+shift+z", "rain on the way home."],
      ["ctrl+y", "rain on the way home.rain on the way home."],
      ["ctrl+y", "rain on the way home.rain on the way "],
    ];
    for (const [pressed, text] of steps) {
      key(pressed);
      await shows("#body", text);
    }
    // The title's words too, from the same history.
    key("ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z");
    await shows("#title", "");
    assert.equal(latest(app, "page")["#body"].text, "");
    key("ctrl+y", "ctrl+y", "ctrl+y", "ctrl+y");
    await shows("#body", "rain on the way home.rain on the way ");
    await shows("#title", "a walk");
    screenshot(display, "page-keys-redone", rect);

    const { clientId } = draft();
    key("ctrl+s");
    await waitFor("the delivered lines", () => latest(app, "page")?.["#when"]?.text === "saved.");
    const page = service.pages().find((p) => p.clientId === clientId);
    assert.ok(page, "the service holds the page");
    assert.equal(page.title, "a walk");
    assert.equal(page.bodyLength, "rain on the way home.rain on the way ".length);
    assert.equal(draft(), null, "the draft is gone");
  }));

test("bigger and smaller stay under the pointer press after press; Escape closes the panel", () =>
  withPairedApp("desk sizes test", async ({ app, storeFile, deskId: id }) => {
    const x = (...args) => display.x("xdotool", args.map(String));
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
  }));
