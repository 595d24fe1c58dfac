// The real app through the accessibility stack a screen reader uses: AT-SPI
// on the test's own session bus, read with pyatspi. What is checked is what
// a person who listens gets: names, the banana's press action, the Tab
// order, where focus goes after a render, and each message arriving as an
// event from a live region.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { tempHome, launchApp, waitForWindow, startPairingService, startWatcher, waitFor } from "./harness.mjs";
import { startA11ySession, startReader } from "../support/a11y-bus.mjs";

let display, service, bus, reader, unavailable, session;
before(async () => {
  session = await startA11ySession();
  ({ display, bus, unavailable } = session);
  if (unavailable) {
    console.log(`app.a11y skipped: ${unavailable}`);
    return;
  }
  reader = await startReader(session.env);
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("wrote", "2025-03-01");
  service.cli("today", "2025-03-02");
});
after(() => {
  reader?.stop();
  service?.stop();
  return session?.stop();
});

const app = "dorvelle";
const banana = { app, role: "push button", name_end: "drag to move." };
const button = (name) => ({ app, role: "push button", name, showing: true });
const x = (...args) => display.x("xdotool", args.map(String));

/** A paired app on the accessibility bus; `run` gets it, and it must end with status 0. */
async function withApp(run) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("a11y test"), parked: true }));
  // The app's GTK side speaks AT-SPI only when asked to (the harness turns it off).
  const launched = launchApp({ display, home, env: { ...bus.env, NO_AT_BRIDGE: "0" } });
  try {
    await run(launched);
  } catch (failure) {
    const changes = reader.events.filter((e) => e.event !== "focus").slice(-12);
    failure.message += `\nthe app said:\n${launched.output.slice(-3000)}\nthe reader said:\n${reader.said}\nthe last changes it heard:\n${changes.map((e) => JSON.stringify(e)).join("\n")}`;
    throw failure;
  } finally {
    const end = await launched.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${launched.output.slice(-2000)}`);
  }
}

// Keys go to the window X has focused, as a person's do.
async function press(windowName, key) {
  x("windowfocus", "--sync", await waitForWindow(display, windowName));
  x("key", key);
}

const focusOn = (name, since) => reader.event(`focus on "${name}"`, (e) => e.event === "focus" && e.name === name, since);

test("desk: the banana's press opens its panel, Tab goes on into it, focus follows more and back, and the hint is heard", async (t) => {
  if (unavailable) return t.skip(unavailable);
  await withApp(async () => {
    const found = await reader.ask({ cmd: "find", ...banana }, "the banana");
    assert.ok(found.actions.length > 0, "the banana has a press action");
    assert.ok(found.expandable && !found.expanded, "it says its panel is closed");

    await reader.ask({ cmd: "press", ...banana });
    await reader.ask({ cmd: "find", ...button("write") }, "write, once the press opened the panel");
    await reader.ask({ cmd: "find", ...button("more") });
    await waitFor("the banana expanded", async () => (await reader.ask({ cmd: "find", ...banana })).expanded);

    // Tab from the banana: write, then more; then round again, every stop named.
    let since = reader.mark();
    await reader.ask({ cmd: "focus", ...banana });
    await reader.event("focus on the banana", (e) => e.event === "focus" && e.name.endsWith("drag to move."), since);
    since = reader.mark();
    await press("Dorvelle", "Tab");
    await focusOn("write", since);
    since = reader.mark();
    await press("Dorvelle", "Tab");
    await focusOn("more", since);
    since = reader.mark();
    for (let stops = 0; stops < 4; stops++) {
      const at = reader.mark();
      await press("Dorvelle", "Tab");
      const stop = await reader.event("the next focus", (e) => e.event === "focus", at);
      assert.notEqual(stop.name, "", `a Tab stop with no name: ${JSON.stringify(stop)}`);
      if (stop.name.endsWith("drag to move.")) break;
    }

    // more, then back: focus goes on to the first control each page shows.
    since = reader.mark();
    await reader.ask({ cmd: "press", ...button("more") });
    await focusOn("back", since);
    since = reader.mark();
    await reader.ask({ cmd: "press", ...button("back") });
    await focusOn("write", since);

    // The hint: the change itself is the event, from a polite live region.
    await reader.ask({ cmd: "press", ...button("more") });
    since = reader.mark();
    await reader.ask({ cmd: "press", ...button("use phone") });
    const heard = await reader.event("the hint heard", (e) => e.event === "live" && /asking the phone|the phone/.test(e.text + e.source), since);
    assert.equal(heard.politeness, "polite");

    // The site control is a link.
    await reader.ask({ cmd: "find", app, role: "link", name: "dorvelle.example", showing: true }, "the site as a link").catch(async () => {
      await reader.ask({ cmd: "find", app, role: "link", showing: true }, "the site as a link");
    });
  });
});

test("page: its window says it is the page, the fields and the photo control are named and reached by Tab, and the closing count is heard", async (t) => {
  if (unavailable) return t.skip(unavailable);
  await withApp(async () => {
    await reader.ask({ cmd: "press", ...banana }, "the banana");
    await reader.ask({ cmd: "press", ...button("write") }, "write");
    await reader.ask({ cmd: "find", app, role: "frame", name: "dorvelle page" }, "the page window, named as the page");
    const title = await reader.ask({ cmd: "find", app, role: "entry", name: "title" }, "the title field");
    assert.ok(title.focusable);
    await reader.ask({ cmd: "find", app, role: "push button", name: "add a photo", showing: true }, "the photo control");

    let since = reader.mark();
    await reader.ask({ cmd: "focus", app, role: "entry", name: "title" });
    await focusOn("title", since);
    const order = [];
    for (let i = 0; i < 2; i++) {
      since = reader.mark();
      await press("dorvelle", "Tab");
      order.push((await reader.event("the next focus", (e) => e.event === "focus", since)).name);
    }
    assert.deepEqual(order, ["page", "add a photo"]);

    // Typed as a person types, into the field focus is in.
    since = reader.mark();
    await reader.ask({ cmd: "focus", app, name: "page" });
    await focusOn("page", since);
    x("windowfocus", "--sync", await waitForWindow(display, "dorvelle"));
    x("type", "--delay", "40", "a line heard.");
    await waitFor("save on", async () => (await reader.ask({ cmd: "find", ...button("save") })).enabled);
    since = reader.mark();
    await reader.ask({ cmd: "press", ...button("save") }, "save");
    // The count: each second a change in the region that was there.
    const counts = new Set();
    await waitFor("the count heard three times", () => {
      for (const e of reader.events.slice(since)) if (e.event === "live" && /^\d+$/.test(e.text.trim())) counts.add(e.text.trim());
      return counts.size >= 3;
    });
  });
});

test("tray: the item with the menu has a name", async (t) => {
  if (unavailable) return t.skip(unavailable);
  const watcher = startWatcher(bus);
  try {
    await withApp(async () => {
      const items = await waitFor("two tray items", () => (watcher.registrations().length >= 2 ? watcher.registrations() : null));
      for (const item of items) {
        const get = (name) => bus.call(item.dest, item.path, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name);
        const menu = get("Menu");
        if (/NO_DBUSMENU/.test(menu)) continue;
        assert.match(get("Title"), /'dorvelle'/);
        assert.match(get("ToolTip"), /'dorvelle'/);
      }
    });
  } finally {
    await watcher.stop();
  }
});
