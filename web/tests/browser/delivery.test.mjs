// Delivering pages when the answer is not the service's or never comes, with
// the real views and the local pairing service. The views keep the app's
// time limit; the test page gives up after 3 s, so a request that never
// answers can be waited out.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";
import { refresh } from "./desk-helpers.mjs";
import { imageMaker } from "./page-helpers.mjs";

let lab;
let images;
before(async () => {
  lab = await startLab({ lab: { requestTimeoutMs: 3000 } });
  images = imageMaker();
});
after(async () => {
  await lab?.close();
  images?.remove();
});

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
// Held back until the service stops: a request that never answers.
const neverAnswer = (action) => lab.service.cli("fault", "--next", "1", "--action", action, "--delay", "600000");

/** One browser profile holding a token: its pages share the store and the locks. */
async function pairedProfile() {
  const token = await lab.service.pair();
  const context = await lab.browser.newContext({ viewport: { width: 480, height: 720 } });
  const labPage = await lab.openLab(context);
  await labPage.evaluate((token) => localStorage.setItem("token", token), token);
  return { context, token, labPage };
}

async function openDesk(context) {
  const desk = await context.newPage();
  await desk.goto(await lab.deskUrl());
  await desk.waitForSelector("#sprite canvas, #sprite .peel");
  return desk;
}

const queue = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("page.outbox") ?? "[]"));
const held = (clientId) => lab.service.pages().filter((p) => p.clientId === clientId);
const isAction = (action) => (request) => request.postData()?.includes(`"action":"${action}"`) ?? false;

/** Waits until no view of this profile holds the delivery lock. */
const passOver = (page) =>
  page.waitForFunction(async () => !(await navigator.locks.query()).held.some((l) => l.name === "dorvelle.outbox.deliver"));

test("a 200 HTML answer to a photo keeps it queued; the next pass delivers page and photo once", async () => {
  const { context, token, labPage } = await pairedProfile();
  try {
    const page = await lab.openPage(context);
    await page.locator("#body").pressSequentially("through a portal");
    await page.setInputFiles("#file", [images.image(40, 30)]);
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 1);
    const { clientId } = JSON.parse(await page.evaluate(() => localStorage.getItem("page.draft")));

    lab.service.cli("fault", "--next", "1", "--action", "photo", "--status", "200", "--html");
    const portal = page.waitForResponse((r) => isAction("photo")(r.request()));
    await page.click("#save");
    const answer = await portal;
    assert.equal(answer.status(), 200);
    assert.equal(answer.headers()["content-type"], "text/html");
    await passOver(page);

    assert.equal(await page.locator("#when").textContent(), "saved on this computer.");
    const [kept, ...rest] = await queue(page);
    assert.deepEqual(rest, []);
    assert.equal(kept.clientId, clientId);
    assert.match(kept.entryId, uuid);
    assert.equal(kept.photosDone, 0, "the photo is not counted as delivered");
    assert.deepEqual(held(clientId).map((p) => p.photos), [0]);

    // What such an answer fails with.
    lab.service.cli("fault", "--next", "1", "--action", "photo", "--status", "200", "--html");
    const message = await labPage.evaluate(
      ([token, entryId]) => window.lab.photo(token, entryId, "/9j/2Q==", 1, 1).then(() => "taken", (e) => e.message),
      [token, kept.entryId],
    );
    assert.equal(message, "the service's answer could not be read.");

    // The next pass: the page window's start-up flush.
    await page.close();
    const next = await lab.openPage(context);
    await next.waitForFunction(() => localStorage.getItem("page.outbox") === null);
    assert.deepEqual(held(clientId).map((p) => p.photos), [1]);
  } finally {
    await context.close();
  }
});

test("a save that hangs in the page window: the desk keeps refreshing, then delivers once the window is gone", async () => {
  const { context } = await pairedProfile();
  // Two days since the last page: the banana is restless until this one arrives.
  lab.service.cli("wrote", "2031-03-01");
  lab.service.cli("today", "2031-03-03");
  try {
    const desk = await openDesk(context);
    assert.equal(await desk.locator("#sprite").getAttribute("data-state"), "restless");
    const page = await lab.openPage(context);
    await page.locator("#body").pressSequentially("stuck");
    const { clientId } = JSON.parse(await page.evaluate(() => localStorage.getItem("page.draft")));

    neverAnswer("save");
    let answered = false;
    const ended = (request) => isAction("save")(request) && (answered = true);
    page.on("requestfinished", ended);
    page.on("requestfailed", ended);
    const sent = page.waitForRequest(isAction("save"));
    await page.click("#save");
    await sent;

    for (const name of ["pip", "moss"]) {
      lab.service.cli("phone", "--name", name);
      await refresh(desk);
      await desk.waitForFunction((name) => document.getElementById("sprite")?.getAttribute("aria-label")?.startsWith(`${name}.`), name);
    }
    assert.equal(answered, false, "the save was still waiting while the desk refreshed");

    // The window goes and its pass with it; the desk's waiting flush takes
    // over and the banana looks again once the page is in.
    await page.close();
    await desk.waitForFunction(() => localStorage.getItem("page.outbox") === null);
    assert.equal(held(clientId).length, 1);
    await desk.waitForSelector('#sprite[data-state="here"]');
  } finally {
    lab.service.cli("phone", "--name", "");
    lab.service.cli("today", "--clear");
    await context.close();
  }
});

test("a save with no answer ends at the time limit; the lock is free and a later pass delivers once", { timeout: 60_000 }, async () => {
  const { context, token, labPage } = await pairedProfile();
  try {
    const desk = await openDesk(context);
    const record = {
      clientId: "6c1f2a3b-4d5e-4f60-8a1b-2c3d4e5f6a7b",
      body: "late",
      title: "",
      pics: [{ jpeg: "/9j/2Q==", width: 4, height: 3 }],
      entryId: null,
      photosDone: 0,
    };
    await labPage.evaluate((r) => window.lab.outbox.addToOutbox(r), record);

    neverAnswer("save");
    assert.equal(await labPage.evaluate((token) => window.lab.outbox.flushOutbox(token), token), false);
    assert.deepEqual(await queue(labPage), [record]);
    await passOver(labPage);

    neverAnswer("save");
    const message = await labPage.evaluate(
      ([token, r]) => window.lab.save(token, r.clientId, r.body, r.title).then(() => "taken", (e) => e.message),
      [token, record],
    );
    assert.equal(message, "the service did not answer in time.");

    // A later pass: the desk's next refresh.
    await refresh(desk);
    await desk.waitForFunction(() => localStorage.getItem("page.outbox") === null);
    assert.deepEqual(held(record.clientId).map((p) => p.photos), [1]);
  } finally {
    await context.close();
  }
});

// A queued page with one photo, as the page view makes it.
const pageWithPhoto = (clientId, jpeg = "/9j/2Q==") => ({
  clientId,
  body: `page ${clientId.slice(-4)}`,
  title: "",
  pics: [{ jpeg, width: 4, height: 3 }],
  entryId: null,
  photosDone: 0,
});

test("a service that answers photos with an empty 204: each photo goes once and the pages behind it follow", async () => {
  const { context, token, labPage } = await pairedProfile();
  try {
    const records = [pageWithPhoto("7d2e3f40-1a2b-4c3d-8e4f-5a6b7c8d9e01"), pageWithPhoto("7d2e3f40-1a2b-4c3d-8e4f-5a6b7c8d9e02")];
    for (const r of records) await labPage.evaluate((r) => window.lab.outbox.addToOutbox(r), r);
    lab.service.cli("fault", "--next", "2", "--action", "photo", "--status", "204", "--body-file", "/dev/null");
    assert.equal(await labPage.evaluate((token) => window.lab.outbox.flushOutbox(token), token), true);
    assert.deepEqual(await queue(labPage), []);
    const entries = records.map((r) => held(r.clientId)[0].entryId);
    assert.deepEqual(await labPage.evaluate(() => window.lab.sent), [
      `save ${records[0].clientId}`,
      `photo ${entries[0]}`,
      `save ${records[1].clientId}`,
      `photo ${entries[1]}`,
    ]);
  } finally {
    lab.service.cli("fault", "--next", "0");
    await context.close();
  }
});

test("a photo on a link slower than the time limit allows is still delivered, once", { timeout: 60_000 }, async () => {
  const { context, token, labPage } = await pairedProfile();
  try {
    // 48 kB of photo read at 8 kB a second: twice the test page's 3 s limit.
    const record = pageWithPhoto("8e3f4051-2b3c-4d4e-9f50-6b7c8d9e0f12", `/9j/${"A".repeat(48_000)}`);
    await labPage.evaluate((r) => window.lab.outbox.addToOutbox(r), record);
    lab.service.cli("fault", "--next", "1", "--action", "photo", "--read-rate", "8000");
    const started = Date.now();
    assert.equal(await labPage.evaluate((token) => window.lab.outbox.flushOutbox(token), token), true);
    assert.ok(Date.now() - started >= 6000, "the photo took longer than the limit for an answer");
    assert.deepEqual(held(record.clientId).map((p) => p.photos), [1]);
    assert.equal((await labPage.evaluate(() => window.lab.sent)).filter((s) => s.startsWith("photo")).length, 1);
  } finally {
    lab.service.cli("fault", "--next", "0");
    await context.close();
  }
});

// A photo the service took, sent again: once its answer is lost, once when
// the step could not be stored (a read-only data directory). Its key keeps
// one copy.
const sentAgain = [
  {
    name: "its answer cut off",
    async first(labPage, token) {
      lab.service.cli("fault", "--next", "1", "--action", "photo", "--cut", "0");
      return labPage.evaluate((token) => window.lab.outbox.flushOutbox(token), token);
    },
  },
  {
    name: "its progress not stored",
    async first(labPage, token) {
      return labPage.evaluate(async (token) => {
        const { createOutbox, runtime, photo, save } = window.lab;
        const readOnly = {
          get: (key) => runtime.store.get(key),
          set: async () => Promise.reject(new Error("read-only file system")),
          del: async () => Promise.reject(new Error("read-only file system")),
        };
        const sent = window.lab.sent;
        const service = {
          save,
          photo: (...args) => (sent.push(`photo ${args[1]}`), photo(...args)),
        };
        return createOutbox({ store: readOnly, service, locks: navigator.locks }).flushOutbox(token);
      }, token);
    },
  },
];
for (const { name, first } of sentAgain) {
  test(`a photo sent again after ${name} is stored once`, async () => {
    const { context, token, labPage } = await pairedProfile();
    try {
      const record = pageWithPhoto(name.includes("cut") ? "9f405162-3c4d-4e5f-a061-7c8d9e0f1a23" : "9f405162-3c4d-4e5f-a061-7c8d9e0f1a24");
      // Saved already, so only the photo is left to send.
      record.entryId = await labPage.evaluate(([token, r]) => window.lab.save(token, r.clientId, r.body, r.title), [token, record]).then((r) => r.entry_id);
      await labPage.evaluate((r) => window.lab.outbox.addToOutbox(r), record);

      assert.equal(await first(labPage, token), false);
      assert.deepEqual(held(record.clientId).map((p) => p.photos), [1], "the service took the photo");
      assert.equal((await queue(labPage))[0].photosDone, 0, "the queue does not know");

      assert.equal(await labPage.evaluate((token) => window.lab.outbox.flushOutbox(token), token), true);
      assert.deepEqual(await queue(labPage), []);
      assert.equal((await labPage.evaluate(() => window.lab.sent)).length, 2, "the photo went twice");
      assert.deepEqual(held(record.clientId).map((p) => p.photos), [1], "and is held once");
    } finally {
      lab.service.cli("fault", "--next", "0");
      await context.close();
    }
  });
}
