// The tray as a person uses it, on a desktop whose tray host is trayer:
// both status items embedded, left clicks toggle the banana, the title sits on
// the configured item, and "quit" from the menu ends the app in order.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDisplay, startTrayHost, tempHome, launchApp, waitFor, geometry, windowName, existsSync, join, quietPeriod, deskShown } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/set_title.js", import.meta.url).pathname;

let display;
let tray;
before(async () => {
  display = await startDisplay({ width: 1280, height: 800 });
  tray = await startTrayHost(display);
});
after(() => {
  tray?.stop();
  return display?.stop();
});

// The two embedded items, told apart by their images' widths: 22 and 32.
function statusItems() {
  let ids = [];
  try {
    ids = display.x("xdotool", ["search", "--onlyvisible", "--classname", "^main$"]).split("\n").filter(Boolean);
  } catch {
    return null;
  }
  const items = ids.map((id) => ({ id, ...geometry(display, id) }));
  const configured = items.find((i) => i.width === 22);
  const menu = items.find((i) => i.width === 32);
  return configured && menu ? { configured, menu } : null;
}

// Relative to the item's window where it is now: trayer moves its icons
// when it grows to take the second one.
function click(item, button) {
  display.x("xdotool", ["mousemove", "--window", item.id, String(item.width / 2), String(item.height / 2), "click", String(button)]);
}

// The app's visible windows: the menu, once it pops up, is one more.
const appWindows = (app) => {
  try {
    return display.x("xdotool", ["search", "--onlyvisible", "--pid", String(app.child.pid)]).split("\n").filter(Boolean);
  } catch {
    return [];
  }
};


test("tray items toggle the banana, carry the title, and quit in order", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [scenario] });
  try {
    const items = await waitFor("both status items in the tray", statusItems);
    await waitFor("the desk window", () => deskShown(display));

    // The title goes beside the configured item, never the menu item.
    await waitFor("the status title", () => windowName(display, items.configured.id) === "not yet");
    assert.notEqual(windowName(display, items.menu.id), "not yet");

    for (const item of [items.configured, items.menu]) {
      click(item, 1);
      await waitFor("the banana to hide", () => !deskShown(display));
      click(item, 1);
      await waitFor("the banana to come back", () => deskShown(display));
    }

    // A right click on the configured item does nothing.
    click(items.configured, 3);
    await quietPeriod("a right click toggles nothing");
    assert.ok(deskShown(display));

    // The menu opens on a right click; "quit" is its last item.
    const before = appWindows(app).length;
    click(items.menu, 3);
    await waitFor("the menu", () => appWindows(app).length > before);
    assert.ok(deskShown(display), "a right click does not toggle");
    display.x("xdotool", ["key", "Up", "Return"]);
    const end = await app.exit;
    assert.equal(end.code, 0, app.output);
    assert.ok(existsSync(join(home.dataDir, ".window-state.json")), "positions written at the orderly exit");
  } finally {
    await app.stop();
    home.remove();
  }
});
