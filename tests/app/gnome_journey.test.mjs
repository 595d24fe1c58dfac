// The banana under GNOME Shell, as a person there meets it: one shell for
// the whole file (it takes long to start), the real app with the watch
// scenario, the pairing service. What the compositor decided is asked of the
// shell itself (its windows, their stacking, Alt+Tab's list); pointer input
// goes through the compositor, so drags and clicks meant for the window
// below are real. Screenshots: gnome-screenshot-NN-*.png in the test output.
import { mkdirSync, writeFileSync } from "node:fs";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  tempHome, launchApp, waitFor, waitForWindow, geometry, latest, settledView, startPairingService, countPixels, bananaYellow, pageWhite,
  chooseFromMenu, property, join,
  windowBelow,
} from "./harness.mjs";
import { startGnomeShell, shellScreenshot, crop } from "../support/gnome.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1920, height: 1080 };
const margin = 12;

let shell, why, service;
before(async () => {
  ({ shell, why } = await startGnomeShell(screen));
  if (!shell) return;
  service = await startPairingService();
  service.cli("wrote", "2025-03-01");
  service.cli("today", "2025-03-01");
});
after(async () => {
  service?.stop();
  await shell?.pointer?.stop();
  await shell?.stop();
});


// The shell's own view of a window, found by its title.
const metaWindow = (title) => `global.get_window_actors().map((a) => a.meta_window).find((w) => w.get_title() === ${JSON.stringify(title)})`;
function described(title) {
  return shell.evaluate(`(() => {
    const w = ${metaWindow(title)};
    if (!w) return null;
    const r = w.get_frame_rect();
    const order = global.display.sort_windows_by_stacking(global.get_window_actors().map((a) => a.meta_window)).map((s) => s.get_title());
    return { above: w.is_above(), sticky: w.is_on_all_workspaces(), skipTaskbar: w.is_skip_taskbar(), fullscreen: w.is_fullscreen(),
      shown: w.showing_on_its_workspace(), rect: [r.x, r.y, r.width, r.height], stackedAt: order.lastIndexOf(w.get_title()) };
  })()`);
}
// Alt+Tab's list: the windows a person can switch to.
const switchable = () => shell.evaluate("global.display.get_tab_list(Meta.TabList.NORMAL, null).map((w) => w.get_title())");

/** xev's window over the screen: `presses()` lists where it was pressed. */
test("the banana under GNOME Shell: placed, above, everywhere, see-through, clicked through, dragged, in the tray, out of a full screen's way", async (t) => {
  if (!shell) {
    t.skip(`GNOME Shell cannot start here: ${why}`);
    return;
  }
  const { display, pointer } = shell;
  const home = tempHome();
  let step = 0;
  const shot = (name) => shellScreenshot(shell, `gnome-${String(++step).padStart(2, "0")}-${name}`);
  let below, app;
  try {
    below = await windowBelow(display, screen);
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("gnome") }, null, 2));
    // The shell's own session bus: its AppIndicator extension is the tray.
    app = launchApp({ display, home, binary: probe, args: [watch], env: shell.bus.env });
    const deskId = await waitForWindow(display, "Dorvelle");
    const desk = () => latest(app, "desk") ?? {};
    const settled = (also) => settledView(display, app, "desk", deskId, { also });
    // At rest with the banana drawn and the input shape sent for it.
    let rect = await settled((seen) => seen["#sprite"] && latest(app, "input region main")?.rects?.length);

    // Placed 12 px from the bottom-right corner (the top bar takes none of it).
    await waitFor("the parked corner", () => {
      const r = described("Dorvelle")?.rect;
      return r && r[0] + r[2] === screen.width - margin && r[1] + r[3] === screen.height - margin;
    });
    rect = geometry(display, deskId);
    let seen = described("Dorvelle");
    assert.ok(seen.above && seen.sticky && seen.skipTaskbar, `the desk window as the shell has it: ${JSON.stringify(seen)}`);

    // Above the window below even once that one is raised and focused.
    shell.evaluate(`${metaWindow("under the desk")}.activate(global.get_current_time())`);
    await waitFor("the window below focused", () => shell.evaluate("global.display.focus_window?.get_title() === 'under the desk'"));
    assert.ok(described("Dorvelle").stackedAt > described("under the desk").stackedAt, "the banana went under a raised window");

    // See-through beside the banana: the window below shows there.
    const sprite = desk()["#sprite"];
    const beside = { x: rect.x + 10, y: rect.y + 40, width: 80, height: 80 };
    assert.ok(sprite.x > 100, `the banana stands at ${sprite.x} in its window`);
    await waitFor("the banana drawn over the window below", () => {
      const full = shot("parked");
      const banana = crop(full, { x: rect.x + Math.round(sprite.x), y: rect.y + Math.round(sprite.y), width: Math.round(sprite.width), height: Math.round(sprite.height) });
      return countPixels(banana, bananaYellow) > 1000 && countPixels(crop(full, beside), pageWhite) === beside.width * beside.height;
    });

    // A click beside the banana reaches the window below, through the compositor.
    const at = [rect.x + 100, rect.y + 77];
    const pressed = below.presses().length;
    await waitFor(`the click at ${at} on the window below`, async () => {
      if (below.presses().slice(pressed).some(([px, py]) => px === at[0] && py === at[1])) return true;
      await pointer.click(...at);
      return false;
    }, { every: 1000 });

    // A drag on the banana moves the window with the pointer.
    const from = described("Dorvelle").rect;
    const grip = [Math.round(rect.x + sprite.x + sprite.width / 2), Math.round(rect.y + sprite.y + sprite.height / 2)];
    await pointer.moveTo(...grip);
    await pointer.button(true);
    let to = grip;
    await waitFor("the window dragged", async () => {
      to = [to[0] - 20, to[1] - 10];
      await pointer.moveTo(...to);
      return described("Dorvelle").rect[0] !== from[0];
    });
    await pointer.button(false);
    await waitFor("the window where the pointer left it", () => {
      const r = described("Dorvelle").rect;
      return r[0] === from[0] + to[0] - grip[0] && r[1] === from[1] + to[1] - grip[1];
    });
    assert.ok(!desk()[".panel.open"], "a drag opened the panel");
    rect = await settled();
    shot("dragged");

    // The tray: both items with the shell's tray host.
    const trayItems = await waitFor("the app's two tray items with the shell", () => {
      const reply = shell.bus.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
        "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
      // The extension lists each as the bus name, "@" and the object path.
      const items = [...reply.matchAll(/'([^'/@]+)@?(\/[^']*)'/g)].map((m) => ({ dest: m[1], path: m[2] }));
      return items.length >= 2 && items;
    });

    // The page window opens from the panel and is in Alt+Tab's list; the desk never is.
    const click = async (selector) => {
      const control = await waitFor(`${selector} on screen`, () => desk()[selector]?.width > 0 && desk()[selector]);
      const r = await settled();
      await pointer.click(Math.round(r.x + control.x + control.width / 2), Math.round(r.y + control.y + control.height / 2));
    };
    await click("#sprite");
    await waitFor("the panel open", () => desk()[".panel.open"]);
    if (!desk()["#write"]?.width) await click("#back");
    await click("#write");
    await waitForWindow(display, "dorvelle");
    await waitFor("the page in Alt+Tab's list", () => switchable().includes("dorvelle"));
    assert.ok(!switchable().includes("Dorvelle"), `the desk in Alt+Tab's list: ${switchable()}`);
    shot("page");

    // A window full screen on the banana's monitor covers it, and the banana
    // is back above once the full screen ends.
    shell.evaluate(`(() => { const w = ${metaWindow("under the desk")}; w.make_fullscreen(); w.activate(global.get_current_time()); })()`);
    await waitFor("the banana below the full-screen window", () => {
      const d = described("Dorvelle");
      const f = described("under the desk");
      return f.fullscreen && !d.above && d.stackedAt < f.stackedAt;
    }).catch((failure) => {
      failure.message += `; the desk ${JSON.stringify(described("Dorvelle"))}, the full screen ${JSON.stringify(described("under the desk"))}, ` +
        display.x("xprop", ["-root", "_NET_ACTIVE_WINDOW"]) + property(display, below.id, "_NET_WM_STATE");
      throw failure;
    });
    rect = geometry(display, deskId);
    await waitFor("the banana covered on screen", () => countPixels(crop(shot("full-screen"), rect), bananaYellow) === 0);
    // Hidden from the tray meanwhile, it stays hidden after; shown, it is above again.
    chooseFromMenu(shell.bus, trayItems, "show or hide the banana");
    await waitFor("the desk hidden", () => desk().visibility === "hidden");
    shell.evaluate(`${metaWindow("under the desk")}.unmake_fullscreen()`);
    await waitFor("the full screen over", () => !described("under the desk").fullscreen);
    seen = described("Dorvelle");
    assert.ok(!seen?.shown || desk().visibility === "hidden", `the banana came back on its own: ${JSON.stringify(seen)}`);
    chooseFromMenu(shell.bus, trayItems, "show or hide the banana");
    await waitFor("the banana above again", () => {
      const d = described("Dorvelle");
      return d?.shown && d.above && d.stackedAt > described("under the desk").stackedAt;
    });
    await waitFor("the banana on screen again", () => countPixels(crop(shot("back"), geometry(display, deskId)), bananaYellow) > 1000);
  } finally {
    const end = await app?.stop();
    await below?.stop();
    home.remove();
    if (end) assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
});
