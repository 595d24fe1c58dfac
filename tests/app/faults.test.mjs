// The app meeting bad luck: killed while typing, while saving and in the
// middle of a delivery; a store file damaged in every way. Nothing written
// may be lost, nothing delivered twice, and the app must still start.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, readJson, quietPeriod, join,
  startPairingService, latest, clickControl, pressControl, shownControl, settledView, queuedPages,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, service;
before(async () => {
  display = await startDisplay();
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--present");
  service.cli("today", "2025-03-01");
  service.cli("wrote", "2025-02-28");
});
after(() => {
  service?.stop();
  return display?.stop();
});

const x = (...args) => display.x("xdotool", args.map(String));

async function pairedHome(extra = {}) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"),
    JSON.stringify({ parked: true, token: await service.pair("fault test"), ...extra }, null, 2));
  return home;
}

// The app with its page window open, as the person left it.
async function openPage(home) {
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const desk = () => latest(app, "desk") ?? {};
  const page = () => latest(app, "page") ?? {};
  const control = (what, selector) => shownControl(app, what, selector);
  const deskId = await waitForWindow(display, "Dorvelle");
  await waitFor("the banana", () => desk()["#sprite"]?.state);
  clickControl(display, await settledView(display, app, "desk", deskId), await control("desk", "#sprite"));
  await control("desk", ".panel.open");
  clickControl(display, await settledView(display, app, "desk", deskId), await control("desk", "#write"));
  const pageId = await waitForWindow(display, "dorvelle");
  await control("page", "#body");
  const rect = await settledView(display, app, "page", pageId);
  return {
    app, page,
    async type(text) {
      await pressControl(display, app, "page", rect, await control("page", "#body"));
      x("type", "--delay", "30", text);
    },
    async save() {
      clickControl(display, rect, await control("page", "#save"));
    },
  };
}

const store = (home) => readJson(join(home.dataDir, "dorvelle.json")) ?? {};
const queued = (home) => queuedPages(home.dataDir);
const draftBody = (home) => JSON.parse(store(home)["page.draft"] ?? "{}").body ?? "";

test("killed while typing: the draft holds what reached the store, in a whole file", async () => {
  const home = await pairedHome();
  const typed = "the rain kept on all afternoon and into the evening.";
  let run = await openPage(home);
  try {
    await run.type(typed);
    await waitFor("some of it stored", () => draftBody(home).length > 10);
    run.app.child.kill("SIGKILL");
    await run.app.exit;
    const kept = draftBody(home); // the file parses: nothing half written
    assert.ok(typed.startsWith(kept) && kept.length > 10, JSON.stringify(kept));

    run = await openPage(home);
    await waitFor("the draft back in the page", () => run.page()["#body"]?.text === kept);
  } finally {
    await run.app.stop();
    home.remove();
  }
});

test("killed right after save: the page is in the draft or the outbox, never lost", async () => {
  const home = await pairedHome();
  service.cli("fault", "--next", 1000, "--delay", 4000);
  let run = await openPage(home);
  try {
    await run.type("saved just in time.");
    await waitFor("the draft stored", () => draftBody(home) === "saved just in time.");
    await run.save();
    run.app.child.kill("SIGKILL");
    await run.app.exit;
    const inOutbox = queued(home).some((r) => r.body === "saved just in time.");
    assert.ok(inOutbox || draftBody(home) === "saved just in time.", JSON.stringify(store(home)));
  } finally {
    service.cli("fault", "--next", 0, "--delay", 0);
    await run.app.stop();
    home.remove();
  }
});

test("killed in the middle of a delivery: it arrives after the restart, exactly once", async () => {
  const home = await pairedHome();
  // Every request now takes three seconds: the save is in flight when the app dies.
  service.cli("fault", "--next", 1000, "--delay", 3000);
  let run = await openPage(home);
  try {
    await run.type("halfway there.");
    await waitFor("the draft stored", () => draftBody(home) === "halfway there.");
    await run.save();
    await waitFor("the page queued", () => queued(home).length === 1);
    const { clientId } = queued(home)[0];
    // Most often the save is held at the service by now; either way the page
    // must be there once, after the kill.
    await quietPeriod("the save on its way to the held-back service");
    run.app.child.kill("SIGKILL");
    await run.app.exit;
    assert.equal(queued(home).length, 1, "still queued after the kill");

    service.cli("fault", "--next", 0, "--delay", 0);
    // The dead app's request may still finish on the service meanwhile: the
    // page is stored once whichever arrives first.
    run = { app: launchApp({ display, home, binary: probe, args: [watch] }) };
    await waitFor("the outbox emptied", () => queued(home).length === 0);
    const pages = service.pages().filter((p) => p.clientId === clientId);
    assert.equal(pages.length, 1, "one page at the service, however often it was sent");
  } finally {
    service.cli("fault", "--next", 0, "--delay", 0);
    await run.app.stop();
    home.remove();
  }
});

test("a queue in the settings file, as older versions kept it, moves to its own file: nothing lost, nothing sent twice", async () => {
  // The second case is a move cut short: the new file written, the old key not yet removed.
  const cases = [
    ["only in the settings file", "5e1c2b3a-4d5f-4a6b-8c7d-9e0f1a2b3c4d", false],
    ["in both files", "6f2d3c4b-5e6a-4b7c-9d8e-0f1a2b3c4d5e", true],
  ];
  for (const [name, clientId, inBoth] of cases) {
    const pics = [{ jpeg: "/9j/2Q==", width: 1, height: 1 }];
    const queue = JSON.stringify([{ clientId, body: "from an older version.", title: "", pics, entryId: null, photosDone: 0 }]);
    const home = await pairedHome({ "page.outbox": queue });
    if (inBoth) writeFileSync(join(home.dataDir, "outbox.json"), JSON.stringify({ "page.outbox": queue }, null, 2));
    // Every save fails meanwhile: the page stays queued as it was.
    service.cli("fault", "--next", 1000, "--action", "save", "--status", 503);
    let run = await openPage(home);
    try {
      await run.type("typed after the move.");
      await waitFor(`${name}: the draft stored`, () => draftBody(home) === "typed after the move.");
      assert.equal(store(home)["page.outbox"], undefined, `${name}: gone from the settings file`);
      assert.deepEqual(queued(home).map((r) => [r.clientId, r.pics.length]), [[clientId, 1]], `${name}: once in its own file`);
      await run.app.stop();

      service.cli("fault", "--next", 0);
      run = { app: launchApp({ display, home, binary: probe, args: [watch] }) };
      await waitFor(`${name}: the outbox emptied`, () => queued(home).length === 0);
      const pages = service.pages().filter((p) => p.clientId === clientId);
      assert.deepEqual(pages.map((p) => Number(p.photos)), [1], `${name}: one page at the service, with its photo`);
    } finally {
      service.cli("fault", "--next", 0);
      await run.app.stop();
      home.remove();
    }
  }
});

test("killed during a delivery of 50 pages: after the restart each is at the service once, in order, and none is left", async () => {
  // Queued by an older version in the outbox's own file, each page with a photo.
  const ids = Array.from({ length: 50 }, (_, i) => `0a1b2c3d-4e5f-4a6b-8c7d-${String(i).padStart(12, "0")}`);
  const queue = ids.map((clientId, i) => ({
    clientId, body: `page ${i}.`, title: "", pics: [{ jpeg: "/9j/2Q==", width: 1, height: 1 }], entryId: null, photosDone: 0,
  }));
  const home = await pairedHome();
  writeFileSync(join(home.dataDir, "outbox.json"), JSON.stringify({ "page.outbox": JSON.stringify(queue) }, null, 2));
  const ours = () => service.pages().filter((p) => ids.includes(p.clientId));
  // Each request held a moment: the kill lands with requests in flight.
  service.cli("fault", "--next", 100000, "--delay", 150);
  let run = { app: launchApp({ display, home, binary: probe, args: [watch] }) };
  try {
    await waitFor("a third of the pages delivered", () => ours().length >= 17, { timeout: 120000 });
    run.app.child.kill("SIGKILL");
    await run.app.exit;
    const left = queued(home).length;
    assert.ok(left > 0 && left < 50, `part of the queue left after the kill: ${left}`);

    service.cli("fault", "--next", 0, "--delay", 0);
    run = { app: launchApp({ display, home, binary: probe, args: [watch] }) };
    await waitFor("the outbox emptied", () => queued(home).length === 0 && ours().length === 50, { timeout: 120000 });
    assert.deepEqual(ours().map((p) => p.clientId), ids, "each page once, oldest first");
    assert.deepEqual(ours().map((p) => Number(p.photos)), ids.map(() => 1), "each with its photo, once");
    assert.equal(readJson(join(home.dataDir, "outbox.json"))?.["page.outbox"], undefined, "the older file emptied");
  } finally {
    service.cli("fault", "--next", 0, "--delay", 0);
    await run.app.stop();
    home.remove();
  }
});

test("a damaged store: the app starts, keeps the damaged file aside, and crashes on nothing", async () => {
  const damaged = [
    ["truncated", '{\n  "token": "abc",\n  "page.outbox": "[{\\"clientId'],
    ["garbage", "\u0000\u00ff not json at all"],
    ["an array", "[1, 2, 3]"],
    ["wrong types for every key",
      JSON.stringify({ token: 5, "sprite-px": { big: true }, "page.draft": [1, 2], "page.outbox": 7, parked: "yes" })],
    ["texts that are not what they claim",
      JSON.stringify({ token: "", "sprite-px": "huge", "page.draft": "{not json", "page.outbox": "[{\"clientId\": 3}]", parked: true })],
  ];
  for (const [name, content] of damaged) {
    const home = tempHome();
    mkdirSync(home.dataDir, { recursive: true });
    const file = join(home.dataDir, "dorvelle.json");
    writeFileSync(file, content);
    const app = launchApp({ display, home, binary: probe, args: [watch] });
    try {
      await waitForWindow(display, "Dorvelle");
      // Every case ends at the pairing card: no token anyone could use.
      await waitFor(`${name}: the pairing card`, () => latest(app, "desk")?.[".pair"]);
      await quietPeriod("the app stays up");
      assert.equal(app.exited, null, `${name}: still running`);
      const wasLoadable = name.startsWith("wrong") || name.startsWith("texts");
      if (!wasLoadable) {
        await waitFor(`${name}: the damaged file kept`, () => existsSync(`${file}.damaged`));
        assert.equal(readFileSync(`${file}.damaged`, "utf8"), content);
      }
      assert.ok(readJson(file), `${name}: the store file is whole again`);
    } finally {
      const end = await app.stop();
      home.remove();
      assert.equal(end.code, 0, `${name}: ${app.output.slice(-1500)}`);
    }
  }
});
