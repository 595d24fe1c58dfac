// The whole journey as a person lives it, in one script of steps: the real
// app (with the watch scenario, which only reports what is on screen) under
// Xvfb, the local pairing service, xdotool for every click, drag and key, and
// the tray menu (through a StatusNotifierWatcher on a private session bus) to
// hide and show the banana. It runs bare and under openbox (DORVELLE_TEST_WM).
// Each step leaves a screenshot, journey-NN-*.png, in the test output.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, findWindows, geometry, screenshot, countPixels, bananaYellow,
  readJson, join, startPairingService, latest, reported, clickControl, pressControl, shownControl, typeInto,
  settledView, startSessionBus, startWatcher, chooseFromMenu, pageOpenedBy, queuedPages,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1280, height: 800 };
const margin = 12;

let display, service, bus;
before(async () => {
  display = await startDisplay({ ...screen, compositor: true });
  bus = await startSessionBus();
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("today", "2025-03-01");
  service.cli("wrote", "2025-03-01");
});
after(() => {
  service?.stop();
  bus?.stop();
  return display?.stop();
});

let step = 0;
const shot = (name) => screenshot(display, `journey-${String(++step).padStart(2, "0")}-${name}`);
const x = (...args) => display.x("xdotool", args.map(String));
const bottomRight = (r) => ({ x: r.x + r.width, y: r.y + r.height });

test("a person's journey with the banana", async () => {
  const home = tempHome();
  const store = () => readJson(join(home.dataDir, "dorvelle.json")) ?? {};
  const queued = () => queuedPages(home.dataDir);
  const watcher = startWatcher(bus);
  const launch = () => launchApp({ display, home, binary: probe, args: [watch], env: bus.env });
  let app = launch();
  const desk = () => latest(app, "desk") ?? {};
  const page = () => latest(app, "page") ?? {};
  let deskId = await waitForWindow(display, "Dorvelle");
  const deskRect = () => geometry(display, deskId);
  const control = (what, selector) => shownControl(app, what, selector);
  // The desk's layout fills the window as X has it: what it reports is where
  // clicks land, and the window is at the size it asked for.
  const settled = () => settledView(display, app, "desk", deskId);
  const click = async (selector) => {
    await control("desk", selector);
    clickControl(display, await settled(), await control("desk", selector));
  };
  const tapBanana = () => click("#sprite");
  // The running app's two tray items: the last two that registered.
  const trayItems = () => waitFor("the app's tray items", () => {
    const items = watcher.registrations();
    return items.length >= 2 * starts && items.slice(-2);
  });
  let starts = 1;
  const refresh = async () => {
    // The desk refreshes when its document becomes visible again.
    const corner = bottomRight(await settled());
    chooseFromMenu(bus, await trayItems(), "show or hide the banana");
    await waitFor("the desk hidden", () => desk().visibility === "hidden");
    chooseFromMenu(bus, await trayItems(), "show or hide the banana");
    await waitFor("the desk shown", () => desk().visibility === "visible");
    assert.deepEqual(bottomRight(await settled()), corner, "the banana back where it stood");
  };
  const stateIs = (state) => waitFor(`the banana ${state}`, () => desk()["#sprite"]?.state === state);
  const openPanel = async () => {
    if (!desk()[".panel.open"]) await tapBanana();
    await control("desk", ".panel.open");
    await settled();
  };
  const openPage = async () => {
    await openPanel();
    if (!desk()["#write"]?.width) await click("#back");
    return pageOpenedBy(display, app, () => click("#write"));
  };
  // Without a window manager the keyboard follows the pointer.
  const typeIntoPage = (pageWindow, selector, text) => typeInto(display, app, "page", pageWindow.rect, selector, text);

  try {
    // 1. The first start parks the banana in the bottom-right corner.
    await control("desk", ".pair");
    await waitFor("the parked corner", () => {
      const r = deskRect();
      return r.x + r.width === screen.width - margin && r.y + r.height === screen.height - margin;
    });
    await waitFor("the parked key", () => store().parked === true);
    shot("parked");

    // 2. A code typed with a hyphen pairs it, and the banana slides in.
    const code = service.cli("code");
    // The field is centred: a click that came after the first keys would
    // put the rest amid them.
    await pressControl(display, app, "desk", await settled(), await control("desk", "#code"));
    x("type", "--delay", "60", `${code.slice(0, 3).toLowerCase()}-${code.slice(3)}`);
    x("key", "Return");
    await waitFor("the token in the store", () => store().token);
    await stateIs("here");
    await waitFor("the banana drawn", () => {
      const r = deskRect();
      const area = screenshot(display, "journey-sprite", { x: r.x + r.width - 140, y: r.y + r.height - 130, width: 140, height: 130 });
      return countPixels(area, bananaYellow) > 1500;
    });
    shot("paired");
    const corner = bottomRight(deskRect());

    // 3. A tap opens the panel; the window grows around its bottom-right corner.
    await tapBanana();
    await control("desk", ".panel.open");
    await waitFor("the talk size", () => deskRect().height > 154);
    // Grown in one change: the corner is where it was the moment the size is.
    assert.deepEqual(bottomRight(deskRect()), corner);
    await settled();
    assert.deepEqual(bottomRight(deskRect()), corner);
    shot("panel");

    // 4. A 5-pixel drag moves the window and opens nothing.
    const before = deskRect();
    const sprite = await control("desk", "#sprite");
    x("mousemove", Math.round(before.x + sprite.x + sprite.width / 2), Math.round(before.y + sprite.y + sprite.height / 2));
    x("mousedown", 1);
    x("mousemove_relative", "--", 5, 0);
    // A person keeps moving until the window follows.
    let pulled = { x: 5, y: 0 };
    await waitFor("the window dragged", () => {
      x("mousemove_relative", "--", -4, -3);
      pulled = { x: pulled.x - 4, y: pulled.y - 3 };
      return deskRect().x !== before.x;
    });
    x("mouseup", 1);
    // The window follows the pointer from where it was pressed.
    const moved = await waitFor("the window where the pointer left it", () => {
      const r = deskRect();
      return r.x === before.x + pulled.x && r.y === before.y + pulled.y ? r : null;
    });
    assert.ok(desk()[".panel.open"], "the panel stays as it was");
    shot("dragged");

    // 5. "bigger" grows the banana.
    await click("#menu");
    await click("#bigger");
    await waitFor("the bigger size stored", () => Number(store()["sprite-px"]) > 120);
    const spritePx = store()["sprite-px"];
    await waitFor("the bigger banana's width", async () => (await settled()).width > 376);
    assert.deepEqual(bottomRight(deskRect()), bottomRight(moved));
    shot("bigger");

    // 6. Quit from the panel; the next start puts the banana exactly where it was, as big.
    const atQuit = bottomRight(deskRect());
    await click("#quit");
    assert.equal((await app.exit).code, 0, app.output.slice(-2000));
    app = launch();
    starts++;
    deskId = await waitForWindow(display, "Dorvelle");
    await stateIs("here");
    await settled();
    assert.deepEqual(bottomRight(deskRect()), atQuit);
    assert.equal(store()["sprite-px"], spritePx);
    assert.deepEqual(atQuit, bottomRight(moved), "resizes keep the bottom-right corner where the drag left it");
    shot("restarted");

    // 7. "write" opens the page; typing survives closing and reopening it.
    let pageWindow = await openPage();
    await typeIntoPage(pageWindow, "#body", "first words");
    await waitFor("the draft stored", () => store()["page.draft"]?.includes("first words"));
    clickControl(display, pageWindow.rect, await control("page", "#close"));
    await waitFor("the page closed", () => findWindows(display, "dorvelle").length === 0);
    pageWindow = await openPage();
    await waitFor("the draft restored", () => page()["#body"]?.text === "first words");
    shot("draft-restored");

    // 8. Saved while the service fails, with a photo: it stays queued, then arrives once.
    service.cli("fault", "--next", 1000, "--status", 500);
    await typeIntoPage(pageWindow, "#body", " (photo)");
    await waitFor("the photo taken", () => page()[".thumb"]);
    clickControl(display, pageWindow.rect, await control("page", "#save"));
    await waitFor("the offline lines", () => page()["#when"]?.text === "saved on this computer.");
    shot("saved-offline");
    assert.equal(queued().length, 1, "the page waits in the outbox");
    assert.equal(store()["page.outbox"], undefined, "the settings file never carries the photos");
    assert.equal(store()["page.draft"], undefined);
    assert.equal(service.pages().length, 0);
    await waitFor("the page window to close itself", () => findWindows(display, "dorvelle").length === 0);

    service.cli("fault", "--next", 0, "--status", 500);
    await refresh();
    await waitFor("the outbox emptied", () => queued().length === 0);
    const pages = service.pages();
    assert.equal(pages.length, 1, "delivered exactly once");
    assert.equal(pages[0].bodyLength, "first words (photo)".length);
    assert.equal(Number(pages[0].photos), 1, "with its photo");
    shot("delivered");

    // 9. The days pass: waiting, restless, packing, gone with the peel.
    for (const [day, state] of [["2025-03-02", "waiting"], ["2025-03-03", "restless"], ["2025-03-05", "rogue"], ["2025-03-06", "gone"]]) {
      service.cli("today", day);
      await refresh();
      await stateIs(state);
      if (state === "gone") await waitFor("the peel", () => desk()[".peel"]);
      await settled();
      shot(state);
    }

    // 10. A page written brings the banana back, with its save acknowledgement:
    // it slides in and plays pictures no return and no rest ever shows.
    const heardBefore = latest(app, "desk heard");
    pageWindow = await openPage();
    await typeIntoPage(pageWindow, "#body", "back again.");
    clickControl(display, pageWindow.rect, await control("page", "#save"));
    await waitFor("the delivered lines", () => page()["#when"]?.text === "saved.");
    const heard = await waitFor("the desk told", () => latest(app, "desk heard") !== heardBefore && latest(app, "desk heard"));
    await stateIs("here");
    await waitFor("the slide", () => reported(app, "sprite animation").some((a) => a.at >= heard && a.name === "slide"));
    const acknowledged = () => new Set(reported(app, "drawn").filter((d) => d.at >= heard).map((d) => d.picture));
    // A return plays two pictures and rest at most one more: four or more is the acknowledgement.
    await waitFor("the save acknowledgement's pictures", () => acknowledged().size >= 4);
    shot("back");
    assert.equal(service.pages().length, 2);

    // 11. Unpair returns to the card.
    await waitFor("the page window to close itself", () => findWindows(display, "dorvelle").length === 0);
    await openPanel();
    await click("#menu");
    await click("#unpair");
    await control("desk", ".pair");
    await waitFor("the token forgotten", () => store().token === undefined);
    shot("unpaired");
  } catch (failure) {
    shot("failure");
    try {
      const windows = findWindows(display, "dorvelle").map((id) => JSON.stringify(geometry(display, id)));
      failure.message += `\nthe page windows now: ${windows.join(" ") || "none"}; the pointer: ${x("getmouselocation").trim()}`;
    } catch {
      // The display is gone: the failure says enough.
    }
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    const end = await app.stop();
    await watcher.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}`);
  }
});
