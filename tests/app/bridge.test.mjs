// The real bridge in the running app: commands, refusals and events
// between the two windows, driven by a scenario script in both views.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDisplay, tempHome, launchApp, waitFor, findWindows, geometry, windowName, readJson, join } from "./harness.mjs";
import { reports } from "../support/probe-reports.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/bridge.js", import.meta.url).pathname;
const themeScenario = new URL("./scenarios/theme.js", import.meta.url).pathname;

let display;
before(async () => (display = await startDisplay({ width: 1280, height: 800 })));
after(() => display?.stop());

// What each window answers about itself: the desk is held at its size and
// kept above, the page may be resized; neither is fullscreen or disabled.
const windowStates = {
  "desk window": {
    title: "Dorvelle", theme: "light", is_visible: true, is_decorated: false, is_resizable: false,
    is_always_on_top: true, is_fullscreen: false, is_maximized: false, is_minimized: false,
    is_maximizable: false, is_minimizable: true, is_closable: true, is_enabled: true,
  },
  "page window": {
    title: "dorvelle", theme: "light", is_visible: true, is_decorated: false, is_resizable: true,
    is_always_on_top: false, is_fullscreen: false, is_maximized: false, is_minimized: false,
    is_maximizable: true, is_minimizable: true, is_closable: true, is_enabled: true,
  },
};

test("commands, refusals and events cross the real bridge", async () => {
  const home = tempHome();
  // No GTK_THEME from outside: the theme comes from GTK's settings.
  const app = launchApp({ display, home, binary: probe, args: [scenario], env: { GTK_THEME: "" } });
  try {
    const heard = await waitFor("the page to hear the desk", () => reports(app).find((r) => r.what === "page heard"));
    assert.deepEqual(heard.value, { from: "desk" });

    const pages = findWindows(display, "dorvelle");
    assert.equal(pages.length, 1, "one page window for two open_page calls");
    assert.equal(windowName(display, pages[0]), "dorvelle");
    const rect = geometry(display, pages[0]);
    assert.deepEqual(rect, { x: (1280 - 480) / 2, y: Math.trunc((800 - 720) / 4), width: 480, height: 720 });

    const byWhat = Object.fromEntries(reports(app).map((r) => [r.what, r.value]));
    assert.equal(typeof byWhat.host_name, "string");
    assert.equal(byWhat["set_title number"], "invalid args `title` for command `set_title`: expected a text");
    assert.equal(byWhat["window.close"], "command window.close not found");
    assert.equal(byWhat["open file"], "opening file:///etc/passwd is not allowed");
    assert.equal(byWhat.set_title, null);
    assert.equal(byWhat.locks, "object");
    assert.equal(byWhat["store.save"], null);
    assert.equal(readJson(join(home.dataDir, "dorvelle.json")).probe, 'written "here"');
    assert.notEqual(byWhat["store outside"], "no error");
    assert.equal(byWhat["page got the desk's lock"], false, "the two views share their Web Locks");
    for (const [what, state] of Object.entries(windowStates)) assert.deepEqual(byWhat[what], state, what);

    await waitFor("close_page", () => reports(app).find((r) => r.what === "closed"));
    await waitFor("the page window to go", () => findWindows(display, "dorvelle").length === 0);
    const end = await app.exit;
    assert.equal(end.code, 0, app.output);
    assert.doesNotMatch(app.output, /-(CRITICAL|WARNING) \*\*/, "GTK and GLib stay quiet");
  } finally {
    await app.stop();
    home.remove();
  }
});

test("a window is dark where GTK draws it dark", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [themeScenario], env: { GTK_THEME: "Adwaita:dark" } });
  try {
    const theme = await waitFor("the theme", () => reports(app).find((r) => r.what === "theme"));
    assert.equal(theme.value, "dark");
    assert.equal((await app.exit).code, 0, app.output);
  } finally {
    await app.stop();
    home.remove();
  }
});
