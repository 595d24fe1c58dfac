// What a screen reader gets from the views, read from Chromium's accessibility
// tree: roles, names, states, the Tab order, where focus goes after a render,
// and messages landing in regions that were there before them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { openDesk, refresh, setPresence, startDeskLab, waitForBanana } from "./desk-helpers.mjs";
import { imageMaker, openPageInShell } from "./page-helpers.mjs";

let lab;
let images;
before(async () => {
  lab = await startDeskLab();
  lab.service.cli("phone", "--banana", "ned", "--name", "", "--present");
  images = imageMaker();
});
after(async () => {
  images?.remove();
  await lab?.close();
});

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

/** Marks an element, so a later check can tell it is still the same node. */
const mark = (page, selector) => page.evaluate((s) => (document.querySelector(s).dataset.seen = "1"), selector);
const stillMarked = (page, selector) => page.evaluate((s) => document.querySelector(s)?.dataset.seen === "1", selector);

describe("desk", () => {
  test("the banana: a button that says whether its panel is open, opened by a click no pointer made, with Tab going on into the panel", async () => {
    setPresence(lab.service, "here");
    const desk = await openDesk(lab, { token: await lab.service.pair() });
    try {
      const { page } = desk;
      await waitForBanana(page);
      const banana = page.locator("#sprite");
      assert.equal(await banana.getAttribute("aria-controls"), "panel");
      assert.match(await page.locator("#app").ariaSnapshot(), /^- button "ned\. .*drag to move\."$/m);
      assert.doesNotMatch(await page.locator("#app").ariaSnapshot(), /\[expanded\]/);

      // A screen reader's press is a click with no pointer behind it.
      await banana.dispatchEvent("click");
      await page.waitForSelector(".panel.open");
      assert.match(await page.locator("#app").ariaSnapshot(), /- button "ned\. .*" \[expanded\]/);
      // A pointer's press is the press rule's alone: one tap, one toggle.
      await banana.click();
      await page.waitForSelector(".panel:not(.open)", { state: "attached" });
      assert.equal(await banana.getAttribute("aria-expanded"), "false");

      await banana.focus();
      await page.keyboard.press("Enter");
      await page.waitForSelector(".panel.open");
      const order = [];
      for (let i = 0; i < 2; i++) {
        await page.keyboard.press("Tab");
        order.push(await focused(page));
      }
      assert.deepEqual(order, ["write", "menu"]);
      const snapshot = await page.locator(".panel").ariaSnapshot();
      assert.match(snapshot, /- status: \S/);
      assert.match(snapshot, /- button "write"/);
    } finally {
      await desk.close();
    }
  });

  test("focus after more, back and a refresh; the sentence changes inside the region that was there", async () => {
    setPresence(lab.service, "here");
    const desk = await openDesk(lab, { token: await lab.service.pair() });
    try {
      const { page } = desk;
      await waitForBanana(page);
      await page.locator("#sprite").focus();
      await page.keyboard.press("Enter");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "menu");

      await page.keyboard.press("Enter");
      assert.equal(await focused(page), "back", "more: the first control of the settings");
      assert.match(await page.locator(".panel").ariaSnapshot(), /- link "dorvelle\.example"/);
      await page.keyboard.press("Enter");
      assert.equal(await focused(page), "write", "back: the first control of the talk");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "menu");

      await mark(page, ".panel .line");
      const before = await page.locator(".panel .line").textContent();
      setPresence(lab.service, "waiting");
      await refresh(page);
      await page.waitForFunction(() => document.querySelector("#sprite").dataset.state === "waiting");
      assert.ok(await stillMarked(page, ".panel .line"), "the status line is the one a screen reader was told about");
      assert.notEqual(await page.locator(".panel .line").textContent(), before);
      assert.equal(await focused(page), "menu", "a refresh leaves focus where it was");
    } finally {
      await desk.close();
    }
  });

  test("pairing: a failed code stays in the field, marked invalid, and focus goes to its message, from which keys go on in the field", async () => {
    const desk = await openDesk(lab);
    try {
      const { page } = desk;
      await page.waitForSelector("#code");
      // Described by the card's instructions, then by the message once there is one.
      assert.equal(await page.locator("#code").getAttribute("aria-describedby"), "code-help no-phone");

      // Each with a key pressed on the message, and the field after it.
      for (const [typed, message, key, after] of [
        ["ab", "six letters and numbers.", "x", "abx"],
        ["ZZZ999", "that code does not work. ask the phone for a new one.", "Backspace", "ZZZ99"],
      ]) {
        await page.locator("#code").fill(typed);
        await page.keyboard.press("Enter");
        await page.waitForFunction((m) => document.activeElement?.id === "code-message" && document.activeElement.textContent === m, message);
        const shown = page.locator("#code-message");
        assert.deepEqual([await shown.getAttribute("role"), await shown.getAttribute("aria-label")], ["alert", message], typed);
        assert.equal(await page.locator("#code").getAttribute("aria-describedby"), "code-message", typed);
        assert.equal(await page.locator("#code").getAttribute("aria-invalid"), "true", typed);
        // A character or a deletion on the message acts in the field, once.
        await page.keyboard.press(key);
        assert.equal(await focused(page), "code", typed);
        assert.equal(await page.locator("#code").inputValue(), after, typed);
      }

      await page.locator("#code").fill(lab.service.cli("code").trim());
      await page.keyboard.press("Enter");
      await waitForBanana(page);
      assert.equal(await focused(page), "sprite", "paired: focus goes on to the banana");
    } finally {
      await desk.close();
    }
  });
});

describe("page", () => {
  test("named fields, a photo control keys reach, and focus kept where it was when photos come and go", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      const snapshot = await page.locator("#app").ariaSnapshot();
      assert.match(snapshot, /- textbox "title"/);
      assert.match(snapshot, /- textbox "page"/);
      assert.match(snapshot, /- button "add a photo"/);

      await page.locator("#title").focus();
      const order = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press("Tab");
        order.push(await focused(page));
      }
      assert.deepEqual(order, ["body", "add-photo", "move"]);

      // Enter on the control opens the file input; the files are then given
      // to that input (Chromium's own chooser, which needs the key's user
      // activation still fresh, comes late or not at all on a busy machine).
      await page.evaluate(() => {
        window.fileInputClicks = 0;
        const click = HTMLInputElement.prototype.click;
        HTMLInputElement.prototype.click = function () {
          if (this.type !== "file") return click.call(this);
          window.fileInputClicks++;
        };
      });
      await page.locator("#add-photo").focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.fileInputClicks === 1);
      await page.locator('input[type="file"]').setInputFiles([images.image(40, 30)]);
      await page.waitForSelector(".thumb");
      assert.equal(await focused(page), "add-photo", "the control pressed keeps focus");

      await page.locator(".thumb").focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !document.querySelector(".thumb"));
      assert.equal(await focused(page), "add-photo", "a removed photo: the control now in its place");
    } finally {
      await context.close();
    }
  });

  test("a refused save is said in the status region the sheet had, with focus back in the sheet", async () => {
    const { page, context } = await openPageInShell(lab, { faults: ["store.save outbox.d"] });
    try {
      await page.waitForSelector("#body");
      assert.equal(await page.locator(".sheet .hint").getAttribute("role"), "status");
      await page.locator("#body").pressSequentially("a line.");
      await mark(page, ".sheet .hint");
      await page.click("#save");
      await page.waitForFunction(() => document.querySelector(".hint")?.textContent === "not saved. try again.");
      assert.ok(await stillMarked(page, ".sheet .hint"));
      assert.equal(await page.locator("#body").inputValue(), "a line.");
      assert.notEqual(await focused(page), "BODY");
    } finally {
      await context.close();
    }
  });

  test("the closing count and the lines over it are status regions", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("a line.");
      await page.click("#save");
      await page.waitForSelector("[data-done]");
      const snapshot = await page.locator("#app").ariaSnapshot();
      assert.match(snapshot, /- status: .*(it will reach the phone|it is in the vault)/);
      assert.match(snapshot, /- status: "?\d+"?/);
    } finally {
      await context.close();
    }
  });
});
