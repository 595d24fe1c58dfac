// The page view against a service that never answers or answers with texts
// of megabytes: the window always has a way out, and stays usable.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openPageInShell } from "./page-helpers.mjs";

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

/** The page view in a stand-in shell; `answer` handles the state request (the service's by default). */
async function openInShell(options) {
  const opened = await openPageInShell(lab, options);
  const closes = async () => (await opened.calls("close_page")).length;
  return { ...opened, closes };
}

// A state request held until the test ends.
const never = () => new Promise(() => {});

describe("a start that never ends", () => {
  test("a state that never answers shows a sheet with a close control; close and Escape close the window", async () => {
    for (const how of ["click", "Escape"]) {
      const { page, context, closes } = await openInShell({ answer: never });
      try {
        await page.waitForSelector(".sheet[data-opening] #close");
        assert.equal(await page.locator(".wall").textContent(), "opening the page.");
        assert.equal(await closes(), 0);
        if (how === "click") await page.click("#close");
        else await page.keyboard.press("Escape");
        await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "close_page"));
      } finally {
        await context.close();
      }
    }
  });

  test("an unpaired answer to the start's delivery stays in view while the state still hangs", async () => {
    const record = { clientId: "3f2b8a4c-1d2e-4f5a-8b6c-7d8e9f0a1b2c", body: "queued", title: "", pics: [], entryId: null, photosDone: 0 };
    const { page, context } = await openInShell({
      token: "a token the service never gave",
      stored: { "page.outbox": JSON.stringify([record]) },
      answer: never,
      clock: true,
    });
    try {
      await page.waitForFunction(() => document.querySelector(".wall")?.textContent.startsWith("unpaired"));
      await page.clock.runFor(5000);
      assert.equal(await page.locator(".wall").textContent(), "unpaired. make a new code on the phone.");
    } finally {
      await context.close();
    }
  });

  test("Escape closes every sheet, and an answer after the wait still brings the writing sheet", async () => {
    let release;
    const late = new Promise((r) => (release = r));
    const cases = [
      { name: "the writing sheet", options: {} },
      { name: "the message sheet", options: { paired: false } },
      { name: "the writing sheet after a late answer", options: { answer: async (route) => (await late, route.continue()) }, late: true },
    ];
    for (const { name, options, late: isLate } of cases) {
      const { page, context, closes } = await openInShell(options);
      try {
        if (isLate) {
          await page.waitForSelector(".sheet[data-opening]");
          release();
        }
        await page.waitForSelector("#app > .sheet:not([data-opening])");
        if (options.paired !== false) await page.waitForSelector("#body");
        await page.keyboard.press("Escape");
        await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "close_page"));
        assert.equal(await closes(), 1, name);
      } finally {
        await context.close();
      }
    }
  });
});

describe("texts of megabytes", () => {
  test("a failure text of half a mebibyte shows as 200 characters, wrapped inside the sheet, and typing goes on", async () => {
    // Under the client's cap on a reply's size, so the text itself reaches the views.
    const error = "e".repeat(1 << 19);
    const { page, context } = await openInShell({
      answer: (route) => route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error }) }),
    });
    try {
      await page.waitForSelector("#body");
      const hint = await page.locator(".sheet .hint").textContent();
      assert.match(hint, /^e+…?$/);
      assert.ok(hint.length <= 200 && hint.length >= 190, `${hint.length} characters`);
      const inside = await page.evaluate(() => {
        const sheet = document.querySelector(".sheet").getBoundingClientRect();
        const hint = document.querySelector(".sheet .hint");
        const box = hint.getBoundingClientRect();
        return box.left >= sheet.left && box.right <= sheet.right && hint.scrollWidth <= hint.clientWidth;
      });
      assert.ok(inside, "the hint stays inside the sheet");
      await page.locator("#body").pressSequentially("still typing");
      await page.waitForFunction(() => JSON.parse(window.bridgeValues.get("page.draft") ?? "{}").body === "still typing");
    } finally {
      await context.close();
    }
  });
});
