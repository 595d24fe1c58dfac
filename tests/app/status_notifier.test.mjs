// The tray on a desktop whose host speaks StatusNotifierItem: a watcher on a
// private session bus. With no watcher the items are XEmbed icons (trayer
// hosts them); when one appears both items register with it and the icons
// leave the XEmbed tray; when it goes they come back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdirSync, chmodSync, writeFileSync } from "node:fs";
import { basename } from "node:path";
import { startDisplay, startSessionBus, startWatcher, tempHome, launchApp, waitFor, geometry, existsSync, join, deskShown } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const artDir = process.env.DORVELLE_ART_DIR ?? "build/art";
const scenario = new URL("./scenarios/set_title.js", import.meta.url).pathname;
const ITEM = "org.kde.StatusNotifierItem";

let display, bus, trayer;
before(async () => {
  display = await startDisplay({ width: 1280, height: 800 });
  bus = await startSessionBus();
  trayer = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"], {
    env: { ...process.env, ...display.env },
    stdio: "ignore",
  });
});
after(() => {
  trayer?.kill();
  bus?.stop();
  return display?.stop();
});

// How many XEmbed items the tray shows.
function embedded() {
  try {
    return display.x("xdotool", ["search", "--onlyvisible", "--classname", "^main$"]).split("\n").filter(Boolean)
      .filter((id) => geometry(display, id).width > 1).length;
  } catch {
    return 0;
  }
}

const get = (item, name) => bus.call(item.dest, item.path, "org.freedesktop.DBus.Properties.Get", ITEM, name);
const text = (reply) => /^\(<'(.*)'>,\)$/.exec(reply)?.[1] ?? /^\(<objectpath '(.*)'>,\)$/.exec(reply)?.[1];

// IconPixmap: [(width, height, bytes)], bytes in ARGB order.
function pixmap(item) {
  const reply = get(item, "IconPixmap");
  const m = /\[\((\d+), (\d+), \[(.*)\]\)\]/.exec(reply);
  assert.ok(m, `no pixmap in ${reply.slice(0, 200)}`);
  const bytes = [...m[3].matchAll(/0x([0-9a-f]{2})/g)].map((b) => parseInt(b[1], 16));
  return { width: Number(m[1]), height: Number(m[2]), bytes };
}

// The PNG as ARGB bytes.
function argbOf(file) {
  const rgba = execFileSync("convert", [file, "-depth", "8", "rgba:-"]);
  const out = [];
  for (let i = 0; i < rgba.length; i += 4) out.push(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]);
  return out;
}


// A process that has ended, for icon files it would have left.
const endedPid = () => {
  const child = spawnSync("true");
  return child.pid;
};

test("status items register with a watcher, carry title, icons and menu, and fall back to XEmbed without one", async () => {
  const home = tempHome();
  // Icon files left by earlier runs: those of processes that ended go at
  // the start, the rest stay.
  const runtime = join(home.home, "runtime");
  const icons = join(runtime, `${basename(probe)}-status-icons`);
  mkdirSync(icons, { recursive: true, mode: 0o700 });
  chmodSync(runtime, 0o700);
  const left = {
    ended: `${basename(probe)}-status-${endedPid()}-1.png`,
    running: `${basename(probe)}-status-${process.pid}-1.png`,
    other: "notes.png",
  };
  for (const file of Object.values(left)) writeFileSync(join(icons, file), "");
  const app = launchApp({ display, home, binary: probe, args: [scenario], env: { ...bus.env, XDG_RUNTIME_DIR: runtime } });
  let watcher;
  try {
    // No watcher on the bus: the XEmbed icons.
    await waitFor("both XEmbed items in the tray", () => embedded() === 2);
    await waitFor("the desk window", () => deskShown(display));

    watcher = startWatcher(bus);
    await waitFor("both items registered", () => watcher.registrations().length === 2);
    await waitFor("the XEmbed items to leave the tray", () => embedded() === 0);

    const items = watcher.registrations().map((r) => ({ ...r, pixmap: pixmap(r) }));
    const configured = items.find((i) => i.pixmap.width === 22);
    const menuItem = items.find((i) => i.pixmap.width === 32);
    assert.ok(configured && menuItem, JSON.stringify(items.map((i) => i.pixmap.width)));

    // Pixmaps are the images themselves, ARGB in network byte order.
    assert.deepEqual(configured.pixmap.bytes, argbOf(join(artDir, "icons", "tray.png")));
    assert.deepEqual(menuItem.pixmap.bytes, argbOf(join(artDir, "icons", "32x32.png")));
    for (const item of items) {
      const name = text(get(item, "IconName"));
      const dir = text(get(item, "IconThemePath"));
      assert.equal(dir, icons);
      assert.ok(name && existsSync(join(dir, `${name}.png`)), `icon ${name} in ${dir}`);
    }
    assert.ok(!existsSync(join(icons, left.ended)), "the icon of a process that ended is removed");
    assert.ok(existsSync(join(icons, left.running)), "the icon of a process that runs stays");
    assert.ok(existsSync(join(icons, left.other)), "a file of another name stays");

    // The status title: title, tooltip and label of the configured item only.
    await waitFor("the title on the configured item", () => text(get(configured, "Title")) === "not yet");
    assert.equal(text(get(configured, "XAyatanaLabel")), "not yet");
    assert.match(get(configured, "ToolTip"), /'not yet'/);
    // No title is the item's name, not its id, which hosts would show.
    assert.equal(text(get(menuItem, "Title")), "dorvelle");
    assert.equal(text(get(menuItem, "XAyatanaLabel")), "");

    // Activate on either item toggles the banana.
    for (const item of [configured, menuItem]) {
      bus.call(item.dest, item.path, `${ITEM}.Activate`, 0, 0);
      await waitFor("the banana to hide", () => !deskShown(display));
      bus.call(item.dest, item.path, `${ITEM}.Activate`, 0, 0);
      await waitFor("the banana to come back", () => deskShown(display));
    }

    // The menu: only on the menu item, in order, with its submenu and check mark.
    assert.equal(text(get(configured, "Menu")), "/NO_DBUSMENU");
    const menuPath = text(get(menuItem, "Menu"));
    const layout = bus.call(menuItem.dest, menuPath, "com.canonical.dbusmenu.GetLayout", 0, -1, "[]");
    const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
    assert.deepEqual(labels, ["show or hide the banana", "write", "corner", "bottom right", "bottom left",
      "top right", "top left", "remind me at 20:00", "start at login", "quit"]);
    assert.match(layout, /'children-display': <'submenu'>/);
    assert.match(layout, /'toggle-type': <'checkmark'>/);

    // The watcher goes: back to XEmbed; it comes back: registered again.
    watcher.child.kill("SIGTERM");
    await watcher.exit;
    await waitFor("the XEmbed items back in the tray", () => embedded() === 2);
    watcher = startWatcher(bus);
    await waitFor("both items registered again", () => watcher.registrations().length === 2);
    await waitFor("the XEmbed items to leave the tray again", () => embedded() === 0);

    // "quit" chosen through the menu ends the app in order.
    const quit = /\((\d+), \{[^}]*'label': <'quit'>/.exec(layout);
    assert.ok(quit, layout);
    bus.call(menuItem.dest, menuPath, "com.canonical.dbusmenu.Event", quit[1], '"clicked"', '<int32 0>', 0);
    const end = await app.exit;
    assert.equal(end.code, 0, app.output);
    assert.ok(existsSync(join(home.dataDir, ".window-state.json")), "positions written at the orderly exit");
  } finally {
    watcher?.child.kill("SIGTERM");
    await app.stop();
    home.remove();
  }
});
