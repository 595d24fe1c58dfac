// A pairing service that answers with anything but its own answers: the real
// views in Chromium against the local service's faults, and a second server
// on another origin that notes whether anything reached it.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openDesk, refresh, todayFor, waitForBanana, wroteDay } from "./desk-helpers.mjs";

let lab, files, elsewhere, elsewhereUrl;
const heardElsewhere = [];
before(async () => {
  lab = await startLab();
  files = mkdtempSync(join(tmpdir(), "dorvelle-hostile-"));
  elsewhere = createServer((req, res) => {
    heardElsewhere.push({ method: req.method, headers: req.headers });
    req.resume();
    res.writeHead(200, { "access-control-allow-origin": "*", "access-control-allow-headers": "*", "content-type": "application/json" });
    res.end('{"token":"from elsewhere","banana_name":"elsewhere"}');
  });
  await new Promise((r) => elsewhere.listen(0, "127.0.0.1", r));
  elsewhereUrl = `http://127.0.0.1:${elsewhere.address().port}/functions/v1/desktop-pair`;
  lab.service.cli("wrote", wroteDay);
  lab.service.cli("today", todayFor.here);
  lab.service.cli("phone", "--banana", "ned", "--name", "pip", "--present");
});
after(async () => {
  elsewhere?.closeAllConnections();
  await new Promise((r) => (elsewhere ? elsewhere.close(r) : r()));
  await lab?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

const clearFault = () => lab.service.cli("fault", "--next", "0");

// A fault whose reply is these bytes, for the next request naming `action`.
function bodyFault(action, bytes, { status = "200", type, times = "1" } = {}) {
  const file = join(files, `${action}-${Math.random().toString(36).slice(2)}`);
  writeFileSync(file, bytes);
  const extra = type ? ["--type", type] : [];
  return ["fault", "--next", times, "--action", action, "--status", status, "--body-file", file, ...extra];
}

const goodState = { banana_id: "ned", banana_name: "pip", day_count: 1, last_saved_day_key: wroteDay, today_key: todayFor.here, look: "pixel", mood: "cream" };
const deep = (depth) => "[".repeat(depth) + "]".repeat(depth);
const invalidUtf8 = Buffer.concat([Buffer.from('{"banana_name":"p'), Buffer.from([0xff, 0xc3]), Buffer.from(`p","banana_id":"ned","day_count":1,"last_saved_day_key":"${wroteDay}","today_key":"${todayFor.here}"}`)]);

// Replies that are no answer: the same for every action.
const noAnswers = [
  { name: "an HTML 200 from a portal", fault: ["--status", "200", "--html"], message: "the service's answer could not be read." },
  { name: "an empty 200", file: "", message: "the service's answer could not be read." },
  { name: "JSON null", file: "null", message: "the service's answer could not be read." },
  { name: "a JSON array", file: "[1,2]", message: "the service's answer could not be read." },
  { name: "a text in quotes", file: '"ok"', message: "the service's answer could not be read." },
  { name: "JSON nested 100000 deep", file: deep(100_000), message: "the service's answer could not be read." },
  { name: "a reply cut mid-body", fault: ["--cut", "5"], carriedOut: true },
  { name: "a reset connection", fault: ["--reset"], times: "3", message: "can't reach the service. check the connection." },
  { name: "a reply of 50 MB", fault: ["--size", "50000000"], message: "the service's answer was too large.", carriedOut: true },
  { name: "a redirect to another origin", redirect: true, message: "the service answered with a redirect." },
];

function faultFor(action, { fault, file, times = "1", redirect }) {
  if (redirect) return ["fault", "--next", times, "--action", action, "--redirect", elsewhereUrl];
  if (file !== undefined) return bodyFault(action, file, { times });
  return ["fault", "--next", times, "--action", action, ...fault];
}

const isAction = (action) => (request) => request.postData()?.includes(`"action":"${action}"`) ?? false;

/** Resolves once a request for `action` has ended, with its answer or its failure. */
function exchangeEnds(page, action) {
  return new Promise((resolve) => {
    const done = (request) => {
      if (!isAction(action)(request)) return;
      page.off("requestfinished", done);
      page.off("requestfailed", done);
      resolve(request);
    };
    page.on("requestfinished", done);
    page.on("requestfailed", done);
  });
}

describe("the desk's state", () => {
  let desk, token;
  const seen = () => desk.page.evaluate(() => window.shown.splice(0));
  const errors = [];

  before(async () => {
    token = await lab.service.pair();
    desk = await openDesk(lab, { token });
    desk.page.on("pageerror", (e) => errors.push(e.message));
    await waitForBanana(desk.page);
    await desk.page.waitForFunction(() => document.getElementById("sprite")?.getAttribute("aria-label")?.startsWith("pip."));
    // Every distinct thing the banana shows, in order.
    await desk.page.evaluate(() => {
      window.shown = [];
      let last = "";
      const note = () => {
        const sprite = document.getElementById("sprite");
        const now = sprite ? `${sprite.dataset.state} ${sprite.getAttribute("aria-label")} | ${document.querySelector(".panel .name")?.textContent}` : "no banana";
        if (now !== last) window.shown.push((last = now));
      };
      note();
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await seen();
  });
  after(async () => {
    clearFault();
    await desk?.close();
  });

  // The name the phone gives now; every step renames the banana, so a step
  // is over once the new name shows.
  let current = "pip";
  let renames = 0;
  async function rename() {
    current = `pip${++renames}`;
    lab.service.cli("phone", "--name", current);
    await refresh(desk.page);
    await desk.page.waitForFunction((n) => document.getElementById("sprite")?.getAttribute("aria-label")?.startsWith(`${n}.`), current);
  }
  const shownAs = (name) => `here ${name}. day 1. noted. drag to move. | ${name} · day 1`;

  /** One refresh with this fault, waited out; the fault is cleared after it. */
  async function hostileRefresh(args) {
    // A reply the view took would show this name.
    lab.service.cli("phone", "--name", "taken");
    lab.service.cli(...args);
    const ended = exchangeEnds(desk.page, "state");
    await refresh(desk.page);
    await ended;
    clearFault();
  }

  for (const hostile of noAnswers) {
    test(`${hostile.name}: the banana keeps what it showed, then takes the next good state`, async () => {
      heardElsewhere.length = 0;
      await seen();
      await hostileRefresh(faultFor("state", hostile));
      await rename();
      // Straight from what it showed to the new name: nothing in between.
      assert.deepEqual(await seen(), [shownAs(current)]);
      assert.deepEqual(heardElsewhere, [], "nothing reached the other origin");
      assert.deepEqual(errors, []);
    });
  }

  // Replies that are states, with hostile texts: shown as text, bounded.
  const odd = [
    { name: "markup in the name", state: { ...goodState, banana_name: "<img src=x onerror=window.hit=1>" }, label: "<img src=x onerror=window.hit=1>." },
    { name: "a name of 5000 characters", state: { ...goodState, banana_name: "b".repeat(5000) }, label: `${"b".repeat(63)}\u2026.` },
    { name: "invalid UTF-8 in the name", bytes: invalidUtf8, label: "p\ufffd\ufffdp." },
    { name: "a state of 1 MB", size: true, label: "big." },
  ];
  for (const { name, state, bytes, size, label } of odd) {
    test(`${name} is shown as text, then the next good state`, async () => {
      const expected = label;
      // The name the 1 MB state carries comes from the phone.
      if (size) lab.service.cli("phone", "--name", "big");
      lab.service.cli(...(size ? ["fault", "--next", "1", "--action", "state", "--size", "1000000"] : bodyFault("state", bytes ?? JSON.stringify(state))));
      await refresh(desk.page);
      await desk.page.waitForFunction((l) => document.getElementById("sprite")?.getAttribute("aria-label")?.startsWith(l), expected, { timeout: 5000 }).catch(async (e) => {
        throw new Error(`${e.message}: ${await desk.page.locator("#sprite").getAttribute("aria-label")} for ${expected}`);
      });
      assert.equal(await desk.page.evaluate(() => window.hit), undefined);
      assert.equal(await desk.page.locator("#app img").count(), 0);
      clearFault();
      await rename();
      assert.equal((await seen()).at(-1), shownAs(current));
      assert.deepEqual(errors, []);
    });
  }

  // Members of the wrong type or beyond any calendar: the view keeps working
  // and takes the next good state.
  const wrongTypes = [
    { banana_id: 5, banana_name: ["x"], day_count: "7", last_saved_day_key: {}, today_key: true, look: null, mood: 9 },
    { ...goodState, today_key: "2025-13-45", last_saved_day_key: "not a day" },
    { ...goodState, today_key: "275760-09-13", last_saved_day_key: "-271821-04-20" },
    { ...goodState, day_count: 1e308, today_key: "9999-12-31", last_saved_day_key: "0000-01-01" },
    { ...goodState, day_count: -1, banana_id: "__proto__", look: "constructor", mood: "toString" },
  ];
  for (const state of wrongTypes) {
    test(`a state of ${JSON.stringify(state).slice(0, 80)} breaks nothing`, async () => {
      await hostileRefresh(bodyFault("state", JSON.stringify(state)));
      await rename();
      assert.equal((await seen()).at(-1), shownAs(current));
      assert.deepEqual(errors, []);
    });
  }
});

describe("the pairing card's claim", () => {
  const cases = [
    ...noAnswers.filter((c) => c.message),
    { name: "an error of 5000 characters", file: JSON.stringify({ error: `<b>${"e".repeat(5000)}</b>` }), status: "400", message: `<b>${"e".repeat(196)}\u2026` },
    { name: "a token that is not a text", file: '{"token":{"a":1}}', message: "the service sent no token." },
  ];
  for (const hostile of cases) {
    test(`${hostile.name}: the card says so and keeps no token; a good code pairs afterwards`, async () => {
      heardElsewhere.length = 0;
      const desk = await openDesk(lab);
      try {
        const { page } = desk;
        await page.waitForSelector(".pair");
        const args = hostile.status ? bodyFault("claim", hostile.file, { status: hostile.status }) : faultFor("claim", hostile);
        lab.service.cli(...args);
        await page.locator("#code").fill(lab.service.cli("code").trim());
        await page.locator("#go").click();
        await page.waitForSelector(".pair .err");
        assert.equal(await page.locator(".pair .err").textContent(), hostile.message);
        assert.equal(await page.locator(".pair .err b").count(), 0);
        assert.equal(await page.evaluate(() => localStorage.getItem("token")), null);
        assert.deepEqual(heardElsewhere, [], "nothing reached the other origin");

        clearFault();
        await page.locator("#code").fill(lab.service.cli("code").trim());
        await page.locator("#go").click();
        await waitForBanana(page);
        assert.match(await page.evaluate(() => localStorage.getItem("token")), /^[0-9a-f]{64}$/);
      } finally {
        clearFault();
        await desk.close();
      }
    });
  }
});

describe("delivering a page", () => {
  let context, labPage, token;
  before(async () => {
    token = await lab.service.pair();
    context = await lab.browser.newContext();
    labPage = await lab.openLab(context);
    await labPage.evaluate((token) => localStorage.setItem("token", token), token);
  });
  after(async () => {
    clearFault();
    await context?.close();
  });

  const queue = () => labPage.evaluate(() => JSON.parse(localStorage.getItem("page.outbox") ?? "[]"));
  const held = (clientId) => lab.service.pages().filter((p) => p.clientId === clientId);
  const flush = () => labPage.evaluate((token) => window.lab.outbox.flushOutbox(token), token);

  // The service takes the page on a cut or a 50 MB answer but the answer is
  // lost: the page goes again, and is still stored once. A photo's 2xx is
  // its whole answer, whatever the body but a web page, so the bodies that
  // are not JSON objects are tried only with the save.
  for (const action of ["save", "photo"]) {
    const hostiles = [...noAnswers, { name: "a 64 KiB and one byte answer", fault: ["--size", String(64 * 1024 + 1)], carriedOut: true }];
    for (const hostile of hostiles.filter((h) => action === "save" || h.file === undefined)) {
      test(`${hostile.name} to ${action}: kept, then delivered once`, async () => {
        heardElsewhere.length = 0;
        const clientId = crypto.randomUUID();
        const record = { clientId, body: `a page through ${hostile.name}`, title: "", pics: [{ jpeg: "/9j/2Q==", width: 4, height: 3 }], entryId: null, photosDone: 0 };
        await labPage.evaluate((r) => window.lab.outbox.addToOutbox(r), record);
        lab.service.cli(...faultFor(action, hostile));
        assert.equal(await flush(), false, "the pass reports the page undelivered");
        const [kept, ...rest] = await queue();
        assert.deepEqual(rest, []);
        assert.equal(kept.clientId, clientId);
        assert.equal(kept.photosDone, 0);
        if (action === "save") assert.equal(kept.entryId, null);
        assert.deepEqual(heardElsewhere, [], "nothing reached the other origin");

        clearFault();
        assert.equal(await flush(), true);
        assert.deepEqual(await queue(), []);
        const stored = held(clientId);
        assert.equal(stored.length, 1, "stored once");
        // A photo the service took before its answer was lost comes again
        // with the same key, and is kept once.
        assert.equal(stored[0].photos, 1);
      });
    }
  }
});
