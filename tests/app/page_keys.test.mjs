// The page's keys in the real app, where WebKitGTK binds no key to its own
// undo: typing, pasting and deleting walked back with Ctrl+Z and forth with
// Ctrl+Shift+Z and Ctrl+Y, on screen and in the draft in the store file,
// then Ctrl+S saves the page as the save control does.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, readJson, startPairingService, latest,
  settledView, clickControl, typeInto, shownControl, screenshot,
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

test("undo and redo through a session of typing, pasting and deleting, the draft following; Ctrl+S saves", async () => {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const storeFile = join(home.dataDir, "dorvelle.json");
  writeFileSync(storeFile, JSON.stringify({ token: await service.pair("page keys test"), parked: true }));
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const key = (...keys) => display.x("xdotool", ["key", "--delay", "60", ...keys]);
  const draft = () => {
    const text = readJson(storeFile)?.["page.draft"];
    return text ? JSON.parse(text) : null;
  };
  try {
    const deskId = await waitForWindow(display, "Dorvelle");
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
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
});
