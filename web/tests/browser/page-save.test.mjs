// Saving in the real page view: from the moment save takes the page its text
// and photos cannot change, no draft is written under its id again, and the
// next page gets an id of its own.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openPageInShell, openPageWith } from "./page-helpers.mjs";

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** The service's record of a page: its title and body length. */
const heldPage = (clientId) =>
  lab.service.pages().filter((p) => p.clientId === clientId).map(({ title, bodyLength }) => ({ title, bodyLength }));

// The page view in the stand-in shell, its store kept in the profile so that
// it outlives a reload; its first sheet shown.
async function openKept() {
  const opened = await openPageInShell(lab, { persist: true });
  await opened.page.waitForSelector("#app > .sheet:not([data-opening])");
  return opened;
}

// The names of the shell calls made so far, a store call's with its key.
const shellLog = (page) =>
  page.evaluate(() => window.bridgeLog.map(([cmd, args]) => (typeof args?.key === "string" ? `${cmd} ${args.key}` : cmd)));

// The steps of a save that wait on the shell, in order.
const steps = ["store.get token", "store.set queue", "store.delete page.draft", "event.emit"];

for (const step of steps) {
  test(`keys typed while save waits on ${step} change nothing, and the next page has a new id`, async () => {
    const { page, context, value } = await openKept();
    try {
      await page.locator("#title").pressSequentially("a title");
      await page.locator("#body").pressSequentially("the page");
      const { clientId } = JSON.parse(await value("page.draft"));

      await page.evaluate((step) => window.shellHold.add(step), step);
      const before = (await shellLog(page)).length;
      await page.click("#save");
      await page.waitForFunction((step) => window.shellHeld.some((h) => h.name === step), step);
      // The writing sheet is still shown at every one of these steps.
      await page.click("#body");
      await page.keyboard.type(" more");
      await page.click("#title");
      await page.keyboard.type(" more");
      assert.equal(await page.inputValue("#title"), "a title");
      assert.equal(await page.inputValue("#body"), "the page");
      await page.evaluate(() => window.shellHeld.splice(0).forEach((held) => held.go()));

      await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
      const after = (await shellLog(page)).slice(before);
      assert.deepEqual(after.filter((name) => name === "store.set page.draft"), [], "no draft written once save had the page");
      assert.equal(await value("page.draft"), null);
      assert.deepEqual(heldPage(clientId), [{ title: "a title", bodyLength: "the page".length }]);

      await page.reload();
      await page.waitForSelector("#app > .sheet:not([data-opening])");
      await page.locator("#body").pressSequentially("next");
      const next = JSON.parse(await value("page.draft"));
      assert.match(next.clientId, uuid);
      assert.notEqual(next.clientId, clientId);
      assert.equal(next.body, "next");
    } finally {
      await context.close();
    }
  });
}

test("while save waits, photos and save are out of reach too", async () => {
  const { page, context } = await openKept();
  try {
    await page.locator("#body").pressSequentially("held");
    await page.evaluate(() => window.shellHold.add("store.set queue"));
    await page.click("#save");
    await page.waitForFunction(() => window.shellHeld.length === 1);
    const state = await page.evaluate(() => ({
      readOnly: [...document.querySelectorAll("#title, #body")].map((f) => f.readOnly),
      disabled: [...document.querySelectorAll("#save, #file")].map((c) => c.disabled),
    }));
    assert.deepEqual(state, { readOnly: [true, true], disabled: [true, true] });
    await page.evaluate(() => window.shellHeld.splice(0).forEach((held) => held.go()));
    await page.waitForSelector("[data-done]");
  } finally {
    await context.close();
  }
});

test("a stored draft whose id is already a queued page's goes on under a new id", async () => {
  const queuedId = "2b7e4c1d-9a3f-4e5b-8c6d-7f1a2b3c4d5e";
  const draft = JSON.stringify({ clientId: queuedId, body: "written after saving", title: "" });
  const queued = JSON.stringify([{ clientId: queuedId, body: "the saved page", title: "", pics: [], entryId: null, photosDone: 0 }]);
  const { page, context, stored } = await openPageWith(lab, { token: await lab.service.pair(), "page.draft": draft, "page.outbox": queued });
  try {
    assert.equal(await page.inputValue("#body"), "written after saving");
    await page.locator("#body").pressSequentially("!");
    const { clientId } = JSON.parse(await stored("page.draft"));
    assert.match(clientId, uuid);
    assert.notEqual(clientId, queuedId);
    await page.click("#save");
    await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
    assert.deepEqual(heldPage(queuedId), [{ title: "", bodyLength: "the saved page".length }]);
    assert.deepEqual(heldPage(clientId), [{ title: "", bodyLength: "written after saving!".length }]);
  } finally {
    await context.close();
  }
});
