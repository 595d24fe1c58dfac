// The banana is always there: a start with the pairing service away shows the
// banana it last knew, aged to the local day; the panel and the page work,
// and a page saved meanwhile waits in the outbox until the service is back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync, mkdirSync } from "node:fs";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, findWindows, readJson, join, startPairingService, latest,
  clickControl, shownControl, typeInto, settledView, screenshot, pageOpenedBy, queuedPages,
} from "./harness.mjs";
import { testApiKey } from "../support/pairing-service.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const wroteDay = "2025-03-01";

let display, service;
before(async () => {
  display = await startDisplay({ width: 1280, height: 800 });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("today", wroteDay);
  service.cli("wrote", wroteDay);
});
after(async () => {
  await service?.stop();
  return display?.stop();
});

async function stateFor(token) {
  const response = await fetch(`${service.url}/functions/v1/desktop-pair`, {
    method: "POST",
    headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
    body: JSON.stringify({ action: "state", token }),
  });
  return response.json();
}

// The local calendar day in `timeZone`, `daysAgo` days before now.
function localDay(timeZone, daysAgo = 0) {
  const [y, m, d] = new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date()).split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d - daysAgo)).toISOString().slice(0, 10);
}

// A paired home whose store keeps `desk` as arrived on `day`.
function homeKeeping(token, desk, day) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const kept = JSON.stringify({ v: 1, desk, day, at: Date.now() });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token, parked: true, "desk.last": kept }, null, 2));
  return home;
}

function driving(app) {
  const desk = () => latest(app, "desk") ?? {};
  const page = () => latest(app, "page") ?? {};
  const control = (what, selector) => shownControl(app, what, selector);
  let deskId;
  const click = async (selector) => {
    deskId ??= await waitForWindow(display, "Dorvelle");
    await control("desk", selector);
    clickControl(display, await settledView(display, app, "desk", deskId), await control("desk", selector));
  };
  const openPage = async () => {
    if (!desk()[".panel.open"]) await click("#sprite");
    await control("desk", ".panel.open");
    return pageOpenedBy(display, app, () => click("#write"));
  };
  return { desk, page, control, openPage };
}

test("with the service away the kept banana shows at once, the page waits in the outbox, and goes once the service is back", async () => {
  const token = await service.pair();
  const home = homeKeeping(token, await stateFor(token), localDay(Intl.DateTimeFormat().resolvedOptions().timeZone));
  const queued = () => queuedPages(home.dataDir);
  service.cli("fault", "--next", 1000, "--reset");
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const { desk, page, control, openPage } = driving(app);
  try {
    await waitFor("the kept banana", () => desk()["#sprite"]?.state === "here");
    screenshot(display, "offline-desk");
    const written = await openPage();
    await typeInto(display, app, "page", written.rect, "#body", "written offline");
    clickControl(display, written.rect, await control("page", "#save"));
    await waitFor("the offline lines", () => page()["#when"]?.text === "saved on this computer.");
    assert.equal(queued().length, 1, "the page waits in the outbox");
    assert.equal(service.pages().length, 0);
    await waitFor("the page window to close itself", () => findWindows(display, "dorvelle").length === 0);
    assert.equal(desk()["#sprite"]?.state, "here", "the banana stays");

    // The service is back: the next page window delivers the queue.
    service.cli("fault", "--next", 0, "--status", 500);
    await openPage();
    await waitFor("the outbox emptied", () => queued().length === 0);
    const pages = service.pages();
    assert.equal(pages.length, 1, "delivered once");
    assert.equal(pages[0].bodyLength, "written offline".length);
  } finally {
    service.cli("fault", "--next", 0, "--status", 500);
    await app.stop();
    home.remove();
  }
});

test("kept yesterday in a time zone far ahead, \"wrote today\" starts as waiting with the service away", async () => {
  const token = await service.pair();
  const zone = "Pacific/Kiritimati";
  const wroteToday = { ...(await stateFor(token)), last_saved_day_key: wroteDay, today_key: wroteDay };
  const home = homeKeeping(token, wroteToday, localDay(zone, 1));
  service.cli("fault", "--next", 1000, "--reset");
  const app = launchApp({ display, home, binary: probe, args: [watch], env: { TZ: zone } });
  const { desk } = driving(app);
  try {
    await waitFor("the aged banana", () => desk()["#sprite"]?.state === "waiting");
  } finally {
    service.cli("fault", "--next", 0, "--status", 500);
    await app.stop();
    home.remove();
  }
});

test("paired with nothing kept and the service away, ned stands in and says why; the service's answer replaces it", async () => {
  const token = await service.pair();
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const store = join(home.dataDir, "dorvelle.json");
  writeFileSync(store, JSON.stringify({ token, parked: true }, null, 2));
  service.cli("fault", "--next", 1000, "--reset");
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const { desk, page, control, openPage } = driving(app);
  const unreached = "can't reach the service. check the connection.";
  try {
    await waitFor("the stand-in", () => desk()["#sprite"]?.state === "waiting" && desk()[".line"]?.text === unreached);
    screenshot(display, "offline-stand-in");
    // WebKit's own "Load failed" reaches neither view.
    const written = await openPage();
    await waitFor("the page's hint", () => page()[".hint"]?.text === unreached);
    assert.equal(readJson(store)["desk.last"], undefined, "the stand-in is not kept");
    assert.equal(readJson(store)["desk.opening"], undefined);

    // The service is back: the saved page's refresh brings its banana.
    service.cli("fault", "--next", 0, "--status", 500);
    await typeInto(display, app, "page", written.rect, "#body", "back again");
    clickControl(display, written.rect, await control("page", "#save"));
    await waitFor("the service's banana", () => desk()["#sprite"]?.state === "here" && desk()[".line"]?.text !== unreached);
    await waitFor("the state kept", () => readJson(store)?.["desk.last"]);
  } finally {
    service.cli("fault", "--next", 0, "--status", 500);
    await app.stop();
    home.remove();
  }
});
