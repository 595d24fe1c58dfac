// The tray in a real StatusNotifierItem host: Xfce's panel with its status
// tray plugin, on a private session bus, under Xvfb. Both items register with
// the panel's watcher and are drawn in the panel; a left click on each, as a
// person gives it, hides the banana and a second brings it back. The panel's
// picture is kept in the test output.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import {
  startDisplay, startSessionBus, tempHome, launchApp, waitFor, geometry, screenshot, join, existsSync, deskShown } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/set_title.js", import.meta.url).pathname;
const WATCHER = ["org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher"];

// One panel across the top with only the status tray in it; written where
// the panel's settings daemon reads it, so the panel asks nothing at its start.
const panelSettings = `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
`;

let display, bus, panel, panelHome;
before(async () => {
  display = await startDisplay();
  panelHome = tempHome();
  const settings = join(panelHome.configDir, "xfce4", "xfconf", "xfce-perchannel-xml");
  mkdirSync(settings, { recursive: true });
  writeFileSync(join(settings, "xfce4-panel.xml"), panelSettings);
  // The settings daemon is started by the bus, so it takes the panel's HOME from there.
  bus = await startSessionBus({ activation: { HOME: panelHome.home } });
  panel = spawn("xfce4-panel", ["--disable-wm-check"], {
    env: { ...process.env, ...display.env, ...bus.env, HOME: panelHome.home },
    stdio: "ignore",
  });
  await waitFor("the panel's tray as a host", () => /true/.test(watcherProperty("IsStatusNotifierHostRegistered")));
});
after(async () => {
  if (panel && panel.exitCode === null) {
    const ended = new Promise((resolve) => panel.on("exit", resolve));
    panel.kill();
    await ended;
  }
  // The settings daemon writes its files as the bus goes: its folder is
  // removed once it has ended.
  const daemon = settingsDaemon();
  bus?.stop();
  if (daemon) await waitFor("the panel's settings daemon to end", () => !existsSync(`/proc/${daemon}`));
  await display?.stop();
  panelHome?.remove();
});

function settingsDaemon() {
  try {
    const reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.xfce.Xfconf");
    return Number(/uint32 (\d+)/.exec(reply)[1]);
  } catch {
    return null;
  }
}

// Quietly: until the panel holds the watcher's name the bus says there is none.
function watcherProperty(name) {
  try {
    return execFileSync("gdbus", ["call", "--session", "--dest", WATCHER[0], "--object-path", WATCHER[1],
      "--method", "org.freedesktop.DBus.Properties.Get", WATCHER[0], name], {
      env: { ...process.env, ...bus.env }, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"],
    });
  } catch {
    return "";
  }
}

// The items the panel's watcher holds, as "bus name/object path" texts.
const registered = () => [...watcherProperty("RegisteredStatusNotifierItems").matchAll(/'([^']+)'/g)].map((m) => m[1]);

// The panel's own window across the top (not its plugins' or hidden ones).
function panelRect() {
  const ids = display.x("xdotool", ["search", "--onlyvisible", "--class", "xfce4-panel"]).split("\n").filter(Boolean);
  return ids.map((id) => geometry(display, id)).find((r) => r.width > 100);
}

// Runs of panel columns that hold pixels other than the panel's background
// (its colour at the far right end, where nothing is drawn): the icons.
function icons(shot) {
  const at = (x, y) => (y * shot.width + x) * 3;
  const bg = at(shot.width - 2, Math.floor(shot.height / 2));
  const differs = (i) => Math.abs(shot.data[i] - shot.data[bg]) + Math.abs(shot.data[i + 1] - shot.data[bg + 1]) +
    Math.abs(shot.data[i + 2] - shot.data[bg + 2]) > 48;
  const runs = [];
  for (let x = 0; x < shot.width; x++) {
    let count = 0;
    for (let y = 0; y < shot.height; y++) if (differs(at(x, y))) count++;
    const last = runs.at(-1);
    if (count < 2) continue;
    if (last && x - last.to <= 3) {
      last.to = x;
      last.pixels += count;
    } else runs.push({ from: x, to: x, pixels: count });
  }
  return runs.filter((r) => r.to - r.from >= 8 && r.pixels >= 40);
}


test("both items are hosted and drawn in Xfce's panel, and a left click on either toggles the banana", async () => {
  const rect = await waitFor("the panel on screen", panelRect);
  assert.deepEqual(icons(screenshot(display, "tray-host-empty", rect)), [], "an empty panel before the app");

  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [scenario], env: bus.env });
  try {
    await waitFor("the desk window", () => deskShown(display));
    await waitFor("both items held by the panel's watcher", () => registered().length === 2);
    let shot;
    const drawn = await waitFor("both items drawn in the panel", () => {
      const found = icons((shot = screenshot(display, "tray-host", rect)));
      return found.length === 2 ? found : null;
    });

    for (const icon of drawn) {
      const click = ["mousemove", String(rect.x + Math.round((icon.from + icon.to) / 2)), String(rect.y + Math.round(rect.height / 2)), "click", "1"];
      display.x("xdotool", click);
      await waitFor(`the banana hidden by a click at column ${icon.from}`, () => !deskShown(display));
      display.x("xdotool", click);
      await waitFor(`the banana back after a click at column ${icon.from}`, () => deskShown(display));
    }
    assert.equal(app.exited, null, app.output);
    assert.ok(shot.file);
  } catch (failure) {
    screenshot(display, "tray-host-failure");
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    await app.stop();
    home.remove();
  }
});
