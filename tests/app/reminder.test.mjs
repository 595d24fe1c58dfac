// The daily reminder against a notification server on a private session bus:
// off, nothing; on at a time just passed with no page today, one silent
// notification whose "write" opens the page; a page today, none; while the
// desktop wants quiet (do-not-disturb, a full-screen window in front) none,
// until that ends. The app runs in a zone where it is about noon, so a time
// a minute ago is today's.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import {
  startDisplay, startSessionBus, startNotificationServer, startWatcher, chooseFromMenu, tempHome, launchApp,
  waitFor, waitForWindow, quietPeriod, readJson, join, startPairingService, latest, shownControl, clickControl,
  settledView, screenshot,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
// The service's days: a page three days ago, then one on the second test's day.
const days = { first: "2025-03-10", wroteFirst: "2025-03-07", second: "2025-03-11", later: "2025-03-14" };
// A reminder held back is looked at again a minute later.
const heldRetry = { timeout: 180_000 };

// A whole-hour zone where it is now about noon.
const offset = ((12 - new Date().getUTCHours() + 36) % 24) - 12;
const zone = offset >= 0 ? `Etc/GMT-${offset}` : `Etc/GMT+${-offset}`;
const local = (date, options) => new Intl.DateTimeFormat("en-CA", { timeZone: zone, ...options }).format(date);
const aMinuteAgo = () => local(new Date(Date.now() - 60_000), { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
const localDay = () => local(new Date(), { year: "numeric", month: "2-digit", day: "2-digit" });

let display, bus, server, service;
before(async () => {
  // A window manager: the active window and its full screen are its to say.
  display = await startDisplay({ width: 1280, height: 800, windowManager: "openbox" });
  bus = await startSessionBus();
  server = await startNotificationServer(bus);
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("wrote", days.wroteFirst);
});
after(async () => {
  await server?.stop();
  bus?.stop();
  await service?.stop();
  return display?.stop();
});

// A paired home whose store holds `reminder`; GNOME's notification settings
// are read from a key file in it.
async function pairedHome(reminder, { banners = true } = {}) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const token = await service.pair();
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token, parked: true, reminder: JSON.stringify(reminder) }, null, 2));
  setBanners(home, banners);
  return home;
}

function setBanners(home, shown) {
  const dir = join(home.configDir, "glib-2.0", "settings");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "keyfile"), `[org/gnome/desktop/notifications]\nshow-banners=${shown}\n`);
}

function start(home) {
  const app = launchApp({ display, home, binary: probe, args: [watch], env: { ...bus.env, TZ: zone, GSETTINGS_BACKEND: "keyfile" } });
  const desk = () => latest(app, "desk") ?? {};
  const store = () => readJson(join(home.dataDir, "dorvelle.json")) ?? {};
  const setting = () => JSON.parse(store().reminder ?? "null");
  return { app, desk, store, setting };
}

const shownSince = (count) => server.shown().slice(count);
// The banana of a day with no page yet, however long ago the last was.
const noPageYet = (desk) => ["waiting", "restless", "rogue", "gone"].includes(desk()["#sprite"]?.state);

test("off, nothing; on from the panel a minute after its time, one silent notification whose write opens the page, once", async () => {
  service.cli("today", days.first);
  const time = aMinuteAgo();
  const home = await pairedHome({ on: false, time });
  const { app, desk, store, setting } = start(home);
  const before = server.shown().length;
  try {
    await waitFor("the banana of a day with no page yet", () => noPageYet(desk));
    await quietPeriod("no reminder while it is off");
    assert.deepEqual(shownSince(before), []);

    const deskId = await waitForWindow(display, "Dorvelle");
    const click = async (selector) => {
      const control = await shownControl(app, "desk", selector);
      clickControl(display, await settledView(display, app, "desk", deskId), control);
    };
    await click("#sprite");
    await click("#menu");
    await waitFor("the switch named by its time", () => desk()["#reminder"]?.text === `remind me at ${time}`);
    screenshot(display, "reminder-more");
    await click("#reminder");
    await waitFor("one notification", () => shownSince(before).length === 1);
    const [shown] = shownSince(before);
    assert.equal(shown.summary, "no page yet today.");
    assert.deepEqual(shown.actions, ["default", "write", "write", "write"]);
    assert.equal(shown.hints["suppress-sound"], true);
    assert.equal(shown.hints.urgency, 1);
    assert.equal(shown.hints["desktop-entry"], "com.quentaro.dorvelle.desktop");
    assert.deepEqual(setting(), { on: true, time });
    await waitFor("the day it was given kept", () => store()["reminder.given"] === localDay());

    server.invoke(shown.id, "write");
    await waitForWindow(display, "dorvelle");
    await quietPeriod("no second reminder that day");
    assert.equal(shownSince(before).length, 1);
  } finally {
    await app.stop();
    home.remove();
  }
});

// "remind me at TIME" chosen in the tray menu: on at the time the panel set.
async function turnOnFromTray(watcher, time, setting) {
  await waitFor("both items registered", () => watcher.registrations().length === 2);
  chooseFromMenu(bus, watcher.registrations(), `remind me at ${time}`);
  await waitFor("the reminder on at its time", () => setting()?.on === true && setting().time === time);
}

test("the tray's item turns it on at the time the panel set; with a page today, none", async () => {
  service.cli("today", days.second);
  service.cli("wrote", days.second);
  const time = aMinuteAgo();
  const home = await pairedHome({ on: false, time });
  const watcher = startWatcher(bus);
  const { app, desk, setting } = start(home);
  const before = server.shown().length;
  try {
    await waitFor("the banana that wrote today", () => desk()["#sprite"]?.state === "here");
    await turnOnFromTray(watcher, time, setting);
    await quietPeriod("no reminder on a day with a page");
    assert.deepEqual(shownSince(before), []);
  } finally {
    await app.stop();
    await watcher.stop();
    home.remove();
  }
});

// Each with a fresh day owed: the held reminder comes once quiet ends.
const quiets = [
  {
    name: "GNOME's banners off",
    home: () => ({ banners: false }),
    begin: async () => {},
    end: async (home) => setBanners(home, true),
  },
  {
    name: "the notification service inhibited",
    home: () => ({}),
    begin: () => server.inhibit(true),
    end: () => server.inhibit(false),
  },
];
for (const quiet of quiets) {
  test(`${quiet.name}: none until it ends, then one`, async () => {
    service.cli("today", days.later);
    const home = await pairedHome({ on: true, time: aMinuteAgo() }, quiet.home());
    await quiet.begin();
    const { app, desk, store } = start(home);
    const before = server.shown().length;
    try {
      await waitFor("the banana of a day with no page yet", () => noPageYet(desk));
      await quietPeriod("no reminder while the desktop wants quiet");
      assert.deepEqual(shownSince(before), []);
      assert.equal(store()["reminder.given"], undefined);
      await quiet.end(home);
      await waitFor("the held reminder", () => shownSince(before).length === 1, heldRetry);
    } finally {
      await server.inhibit(false);
      await app.stop();
      home.remove();
    }
  });
}

test("a full-screen window in front: none until it leaves, then one", async () => {
  service.cli("today", days.later);
  const time = aMinuteAgo();
  const home = await pairedHome({ on: false, time });
  const watcher = startWatcher(bus);
  const { app, desk, setting } = start(home);
  const before = server.shown().length;
  let film;
  try {
    await waitFor("the banana of a day with no page yet", () => noPageYet(desk));
    film = spawn("/usr/bin/python3", ["-c", [
      "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk",
      "w = Gtk.Window(title='film'); w.fullscreen(); w.show_all(); Gtk.main()",
    ].join("\n")], { env: { ...display.env, ...bus.env }, stdio: "ignore" });
    await waitFor("the film full screen in front", () => {
      const active = /window id # (0x[0-9a-f]+)/.exec(display.x("xprop", ["-root", "_NET_ACTIVE_WINDOW"]))?.[1];
      if (!active) return false;
      const of = (name) => display.x("xprop", ["-id", active, name]);
      return /"film"/.test(of("WM_NAME")) && /_NET_WM_STATE_FULLSCREEN/.test(of("_NET_WM_STATE"));
    });
    // From the tray, so nothing takes the focus from the film.
    await turnOnFromTray(watcher, time, setting);
    await quietPeriod("no reminder over a full-screen window");
    assert.deepEqual(shownSince(before), []);
    film.kill();
    await waitFor("the held reminder", () => shownSince(before).length === 1, heldRetry);
  } finally {
    film?.kill();
    await app.stop();
    await watcher.stop();
    home.remove();
  }
});
