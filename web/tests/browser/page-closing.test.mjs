// How the page window ends, in the stand-in shell: Escape only where nothing
// would be lost, and the completion count never cutting off a request.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { imageMaker, openPageInShell } from "./page-helpers.mjs";

let lab;
let images;
before(async () => {
  lab = await startLab();
  images = imageMaker();
});
after(async () => {
  await lab?.close();
  images?.remove();
});

const closed = (page) => page.evaluate(() => window.bridgeLog.filter(([cmd]) => cmd === "close_page").length);

/**
 * Holds the service's requests of `action` until `release()`; `seen()`
 * resolves once one is held.
 */
async function holdRequests(page, action) {
  let release;
  const gate = new Promise((r) => (release = r));
  let seen;
  const held = new Promise((r) => (seen = r));
  await page.route("**/functions/v1/desktop-pair", async (route) => {
    const request = route.request();
    if (request.method() !== "POST" || JSON.parse(request.postData()).action !== action) return route.continue();
    seen();
    await gate;
    return route.continue();
  });
  return { seen: () => held, release };
}

describe("Escape", () => {
  test("keeps a writing sheet that holds photos; without them it closes", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      await page.setInputFiles("#file", [images.image(30, 20)]);
      await page.waitForSelector(".thumb");
      // Escape is handled within its key event, a close logged at once.
      await page.keyboard.press("Escape");
      assert.equal(await closed(page), 0, "the photos would go with the window");
      await page.click(".thumb");
      await page.waitForFunction(() => !document.querySelector(".thumb"));
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "close_page"));
    } finally {
      await context.close();
    }
  });

  test("keeps the window while save has the page and the outbox has not", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("on its way");
      await page.evaluate(() => window.shellHold.add("store.set queue"));
      await page.click("#save");
      await page.waitForFunction(() => window.shellHeld.length === 1);
      await page.keyboard.press("Escape");
      assert.equal(await closed(page), 0);
      await page.evaluate(() => window.shellHeld.splice(0).forEach((held) => held.go()));
      await page.waitForSelector("[data-done]");
    } finally {
      await context.close();
    }
  });
});

describe("the completion count", () => {
  // The count ends, or Escape ends it early, while the page's own request
  // is out: the window waits for the answer, then closes.
  for (const ending of ["the count", "Escape"]) {
    test(`ended by ${ending}, waits for a request in flight before the window closes`, async () => {
      const { page, context } = await openPageInShell(lab, { clock: true });
      try {
        await page.waitForSelector("#body");
        const save = await holdRequests(page, "save");
        await page.locator("#body").pressSequentially("slow link");
        await page.click("#save");
        await page.waitForSelector("[data-done]");
        await save.seen();
        if (ending === "Escape") await page.keyboard.press("Escape");
        else await page.clock.runFor(10_000);
        await page.waitForFunction(() => document.getElementById("closes").textContent === "still sending.");
        await page.clock.runFor(5_000);
        assert.equal(await closed(page), 0, "the request is still out");

        save.release();
        await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "close_page"));
        assert.equal(await page.locator("#when").textContent(), "saved.");
        await page.clock.runFor(20_000);
        assert.equal(await closed(page), 1);
      } finally {
        await context.close();
      }
    });
  }

  test("the close control still closes at once while a request is out", async () => {
    const { page, context } = await openPageInShell(lab, { clock: true });
    try {
      await page.waitForSelector("#body");
      const save = await holdRequests(page, "save");
      await page.locator("#body").pressSequentially("closed by hand");
      await page.click("#save");
      await page.waitForSelector("[data-done]");
      await save.seen();
      await page.click("#close");
      assert.equal(await closed(page), 1);
      save.release();
      await page.waitForFunction(() => document.getElementById("when").textContent === "saved.");
      await page.clock.runFor(20_000);
      assert.equal(await closed(page), 1, "the delivery's end closes nothing more");
    } finally {
      await context.close();
    }
  });
});
