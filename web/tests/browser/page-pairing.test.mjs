// The page view when the desk pairs anew while one of the page's requests,
// sent with the old token, is still out: that request's "unpaired" reply
// leaves the new pairing alone.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";

let lab;
before(async () => (lab = await startLab()));
after(() => lab?.close());

const serviceCalls = "**/functions/v1/desktop-pair";
const queued = {
  clientId: "5b0e8a52-9c1f-4d3e-8a7b-2c6d4e5f6a7b",
  body: "written before the new pairing",
  title: "",
  pics: [],
  entryId: null,
  photosDone: 0,
};

// Which request of the page's start is held: the desk state it opens with,
// or the delivery of a page already in the outbox (the desk state goes
// through first: the writing sheet is up before the old token is revoked).
const cases = [
  { name: "the start's desk state", action: "state", keys: {}, shownFirst: null },
  { name: "the start's delivery of the outbox", action: "save", keys: { "page.outbox": JSON.stringify([queued]) }, shownFirst: "#body" },
];

for (const { name, action, keys, shownFirst } of cases) {
  test(`${name}, refused as unpaired after the desk paired anew: the new token stays and the page works on`, async () => {
    const old = await lab.service.pair();
    const context = await lab.browser.newContext({ viewport: { width: 480, height: 720 } });
    try {
      const seed = await context.newPage();
      await seed.goto(`${lab.origin}/lab/lab.html`);
      await seed.evaluate((keys) => {
        for (const [key, text] of Object.entries(keys)) localStorage.setItem(key, text);
      }, { token: old, ...keys });
      await seed.close();

      // The first request of that action is held until the new pairing is stored.
      const page = await context.newPage();
      let held = null;
      let release;
      const released = new Promise((r) => (release = r));
      const out = new Promise((resolve) =>
        page.route(serviceCalls, async (route) => {
          const request = route.request();
          const body = request.method() === "POST" ? JSON.parse(request.postData()) : {};
          if (held || body.action !== action) return route.continue();
          held = request;
          resolve();
          await released;
          await route.continue();
        }),
      );
      await page.goto(await lab.pageUrl());
      await out;
      assert.equal(JSON.parse(held.postData()).token, old);
      if (shownFirst) await page.waitForSelector(shownFirst);

      // The old token is revoked, and the desk pairs anew meanwhile.
      lab.service.cli("revoke");
      const fresh = await lab.service.pair();
      await page.evaluate((t) => localStorage.setItem("token", t), fresh);
      const answered = page.waitForEvent("requestfinished", (r) => r === held);
      release();
      await answered;
      assert.equal((await held.response()).status(), 401, "the service refused the old token");

      const unpairedMessage = ".sheet:not([data-opening]) .wall";
      await page.waitForSelector(`#body, ${unpairedMessage}`);
      assert.equal(await page.locator(unpairedMessage).count(), 0, "no unpaired message");
      assert.equal(await page.locator(".hint").textContent(), "", "the desk state came with the new token");

      // A page saved now reaches the service with the new token.
      await page.locator("#body").pressSequentially("after the new pairing");
      await page.click("#save");
      await page.waitForFunction((selector) => document.querySelector(selector) || document.querySelector("#when")?.textContent === "saved.", unpairedMessage);
      assert.equal(await page.locator(unpairedMessage).count(), 0, "no unpaired message");
      assert.equal(await page.evaluate(() => localStorage.getItem("token")), fresh);
      assert.equal(await page.locator("#done").textContent(), "it is in the vault.");
      if (keys["page.outbox"]) assert.ok(lab.service.pages().some((p) => p.clientId === queued.clientId), "the queued page was delivered");
    } finally {
      await context.close();
    }
  });
}
