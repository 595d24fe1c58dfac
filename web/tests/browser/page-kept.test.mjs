// The page view on a disk that refuses writes, in the stand-in shell: "saved"
// only when the page as shown is queued, and words the store does not take
// are said, written again, and not let go at a close without a word.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openPageInShell } from "./page-helpers.mjs";

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

const hint = (page) => page.locator(".hint").textContent();
const draftOf = async (value) => JSON.parse((await value("page.draft")) ?? "null");
const fault = (page, name, on = true) => page.evaluate(([name, on]) => (on ? window.shellFaults.add(name) : window.shellFaults.delete(name)), [name, on]);

/** The service's pages for these client ids: their body lengths. */
const heldBodies = (ids) => lab.service.pages().filter((p) => ids.includes(p.clientId)).map((p) => Number(p.bodyLength));

describe('"saved" means saved', () => {
  // A store whose failed write keeps the change in its memory, and one that
  // goes back to what its file holds: the page is right with both.
  for (const faultsRestore of [false, true]) {
    test(`a save the disk refused, then an edit and a save: the page as shown reaches the service, once (${faultsRestore ? "store back to its file" : "store keeping the change"})`, async () => {
      const { page, context, value } = await openPageInShell(lab, { faultsRestore });
      try {
        await page.waitForSelector("#body");
        const first = "thirty characters, before it.";
        await page.locator("#body").pressSequentially(first);
        const { clientId: firstId } = await draftOf(value);

        await fault(page, "store.save outbox.d");
        await page.click("#save");
        await page.waitForFunction(() => document.querySelector(".hint")?.textContent === "not saved. try again.");
        assert.equal(await value("page.outbox", "outbox.json"), null, "nothing queued in the store's memory either");
        await fault(page, "store.save outbox.d", false);

        await page.locator("#body").press("End");
        await page.locator("#body").pressSequentially(" edit after.");
        const { clientId: secondId, body } = await draftOf(value);
        assert.equal(body.length, first.length + " edit after.".length);
        assert.notEqual(secondId, firstId, "the page goes on under a new id");
        await page.click("#save");
        await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
        assert.deepEqual(heldBodies([firstId, secondId]), [body.length]);
        assert.equal(await value("page.draft"), null);
      } finally {
        await context.close();
      }
    });
  }

  test("a save the store refused gives the page a new id at once, kept in the draft", async () => {
    const { page, context, value } = await openPageInShell(lab, { failing: ["queue"] });
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("refused");
      const { clientId } = await draftOf(value);
      await page.click("#save");
      await page.waitForFunction(() => document.querySelector(".hint")?.textContent === "not saved. try again.");
      await page.waitForFunction((id) => JSON.parse(window.bridgeValues.get("page.draft")).clientId !== id, clientId);
      assert.equal((await draftOf(value)).body, "refused");
    } finally {
      await context.close();
    }
  });
});

describe("a save whose draft the settings file would not let go", () => {
  // The settings file takes the draft, then refuses every write: the page
  // is queued and delivered, its draft stays. The next opening goes on
  // under a fresh id, so the next page is a page of its own at the service.
  test("is said, the words come back once as a new page, and the next page reaches the service beside the first", async () => {
    const first = await openPageInShell(lab, { persist: true });
    const { page, context, value } = first;
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("the first page");
      const { clientId: firstId } = await draftOf(value);
      await fault(page, "store.save dorvelle.json");
      await page.click("#save");
      await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
      assert.equal(await page.locator("[data-done] .hint").textContent(), "its words stay as a draft: the next page begins with them.");
      assert.equal((await draftOf(value)).clientId, firstId, "the draft is still there");
      assert.equal(await value("page.outbox", "outbox.json"), null, "delivered and gone");

      // The next opening, with the settings file writable again.
      await fault(page, "store.save dorvelle.json", false);
      await page.reload();
      await page.waitForSelector("#body");
      assert.equal(await page.locator("#body").inputValue(), "the first page");
      assert.equal(await hint(page), "these words were saved already. this is a new page.");
      await page.locator("#body").fill("");
      await page.locator("#body").pressSequentially("the second page");
      const { clientId: secondId } = await draftOf(value);
      assert.notEqual(secondId, firstId);
      await page.click("#save");
      await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
      assert.deepEqual(heldBodies([firstId, secondId]), ["the first page".length, "the second page".length]);
      assert.equal(await value("page.draft"), null);
    } finally {
      await context.close();
    }
  });
});

describe("words the store does not take", () => {
  const notKept = "not kept on this computer. still trying.";

  test("are said at once, written again until the store takes them, then the word goes", async () => {
    const { page, context, value } = await openPageInShell(lab, { faults: ["store.save dorvelle.json"], clock: true });
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("typed on a full disk");
      await page.waitForFunction((text) => document.querySelector(".hint")?.textContent === text, notKept);
      assert.equal(await value("page.draft"), null, "the store does not hold what its file could not take");

      // Space comes back; nobody types. The next try keeps the words.
      await fault(page, "store.save dorvelle.json", false);
      await page.clock.runFor(10_000);
      await page.waitForFunction(() => document.querySelector(".hint")?.textContent === "");
      assert.equal((await draftOf(value)).body, "typed on a full disk");
    } finally {
      await context.close();
    }
  });

  test("are said again at a save the store refuses too", async () => {
    const { page, context } = await openPageInShell(lab, { faults: ["store.save dorvelle.json", "store.save outbox.d"] });
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("nowhere to go");
      await page.waitForFunction((text) => document.querySelector(".hint")?.textContent === text, notKept);
      await page.click("#save");
      await page.waitForFunction(() => document.querySelector(".hint")?.textContent.startsWith("not saved"));
      assert.equal(await hint(page), "not saved, not kept on this computer. try again.");
      assert.equal(await page.locator("[data-done]").count(), 0);
    } finally {
      await context.close();
    }
  });

  test("hold the window at the first close and at Escape; a second close lets them go", async () => {
    const { page, context, calls } = await openPageInShell(lab, { faults: ["store.save dorvelle.json"] });
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("about to be lost");
      await page.waitForFunction((text) => document.querySelector(".hint")?.textContent === text, notKept);
      await page.keyboard.press("Escape");
      await page.click("#close");
      await page.waitForFunction(() => document.querySelector(".hint")?.textContent.includes("close again"));
      assert.equal(await hint(page), "not kept on this computer. close again to let it go.");
      assert.deepEqual(await calls("close_page"), []);
      await page.click("#close");
      await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "close_page"));
    } finally {
      await context.close();
    }
  });

  test("a close that finds the store taking writes again keeps the words and closes", async () => {
    const { page, context, calls, value } = await openPageInShell(lab, { faults: ["store.save dorvelle.json"] });
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("saved at the close");
      await page.waitForFunction((text) => document.querySelector(".hint")?.textContent === text, notKept);
      await fault(page, "store.save dorvelle.json", false);
      await page.click("#close");
      await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "close_page"));
      assert.equal((await calls("close_page")).length, 1);
      assert.equal((await draftOf(value)).body, "saved at the close");
    } finally {
      await context.close();
    }
  });
});
