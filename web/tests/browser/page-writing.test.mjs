// Writing in the page view, in Chromium: the edit keys through a session
// with the draft following, save from the keyboard, and each field laid out
// in the direction of the words written in it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openPageInShell } from "./page-helpers.mjs";

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

const draftOf = async (value) => JSON.parse((await value("page.draft")) ?? "null");

describe("keys", () => {
  test("undo and redo walk back and forth through typing, pasting and deleting; the draft follows", async () => {
    const { page, context, value } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      const body = page.locator("#body");
      const title = page.locator("#title");
      await title.pressSequentially("a walk");
      await body.pressSequentially("rain on the way home.");
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Control+C");
      await page.keyboard.press("End");
      await page.keyboard.press("Control+V");
      for (let i = 0; i < 5; i++) await page.keyboard.press("Backspace");

      // Each step as the field and the stored draft show it.
      const steps = [
        [null, "rain on the way home.rain on the way "],
        ["Control+Z", "rain on the way home.rain on the way home."],
        ["Control+Z", "rain on the way home."],
        ["Control+Shift+Z", "rain on the way home.rain on the way home."],
        ["Control+Y", "rain on the way home.rain on the way "],
      ];
      for (const [key, expected] of steps) {
        if (key) await page.keyboard.press(key);
        assert.equal(await body.inputValue(), expected, `after ${key}`);
        await page.waitForFunction(
          (expected) => JSON.parse(window.bridgeValues.get("page.draft")).body === expected,
          expected,
        );
      }

      // One history for the page: the title's newest words go first.
      await title.focus();
      await page.keyboard.press("End");
      await page.keyboard.type(" today");
      await page.keyboard.press("Control+Z");
      assert.equal(await title.inputValue(), "a walk");
      await page.waitForFunction(() => JSON.parse(window.bridgeValues.get("page.draft")).title === "a walk");
      await page.keyboard.press("Control+Y");
      assert.equal(await title.inputValue(), "a walk today");
      await page.waitForFunction(() => JSON.parse(window.bridgeValues.get("page.draft")).title === "a walk today");
      const draft = await draftOf(value);
      assert.deepEqual([draft.title, draft.body], ["a walk today", "rain on the way home.rain on the way "]);
      assert.equal(await page.locator("#save").isDisabled(), false);
    } finally {
      await context.close();
    }
  });

  test("while save holds the page the undo keys change nothing", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      await page.locator("#body").pressSequentially("kept as saved");
      await page.evaluate(() => window.shellHold.add("store.set queue"));
      await page.click("#save");
      await page.waitForFunction(() => window.shellHeld.length === 1);
      await page.locator("#body").focus();
      await page.keyboard.press("Control+Z");
      assert.equal(await page.locator("#body").inputValue(), "kept as saved");
      await page.evaluate(() => window.shellHeld.splice(0).forEach((held) => held.go()));
      await page.waitForSelector("[data-done]");
      // The sheet's fields have gone: nothing comes back.
      await page.keyboard.press("Control+Z");
      assert.equal(await page.locator("#body").count(), 0);
    } finally {
      await context.close();
    }
  });

  for (const key of ["Control+S", "Control+Enter"]) {
    test(`${key} saves as "save" does, and does nothing while save would not`, async () => {
      const { page, context, value } = await openPageInShell(lab);
      try {
        await page.waitForSelector("#body");
        const body = page.locator("#body");
        // An empty page: save is off, and so is the key.
        await body.focus();
        await page.keyboard.press(key);
        await body.pressSequentially("   ");
        await page.keyboard.press(key);
        assert.equal(await page.locator("[data-done]").count(), 0);
        assert.equal(await body.inputValue(), "   ", "no line break, no other default");

        await body.pressSequentially("by the keys");
        const { clientId } = await draftOf(value);
        await page.keyboard.press(key);
        await page.waitForSelector("[data-done]");
        await page.waitForFunction(() => document.getElementById("when").textContent === "saved.");
        const saved = lab.service.pages().filter((p) => p.clientId === clientId);
        assert.equal(saved.length, 1);
        assert.equal(saved[0].bodyLength, "   by the keys".length);
        assert.equal(await value("page.draft"), null, "the draft is gone");
        // Again on the completion sheet: nothing more is saved.
        await page.keyboard.press(key);
        assert.equal(lab.service.pages().filter((p) => p.clientId === clientId).length, 1);
      } finally {
        await context.close();
      }
    });
  }
});

describe("direction", () => {
  // A field's picture, as raw RGB rows.
  async function picture(locator) {
    const png = await locator.screenshot({ animations: "disabled", caret: "hide" });
    const box = await locator.boundingBox();
    const width = Math.round(box.width);
    const data = execFileSync("convert", ["png:-", "-depth", "8", "rgb:-"], { input: png, maxBuffer: 64 << 20 });
    return { width, height: data.length / 3 / width, data };
  }

  // The columns where ink lies in these rows: the text's left and right ends.
  function inkColumns({ width, data }, fromRow, toRow) {
    let left = Infinity;
    let right = -Infinity;
    for (let y = fromRow; y < toRow; y++)
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 3;
        if (data[i] + data[i + 1] + data[i + 2] < 3 * 150) {
          left = Math.min(left, x);
          right = Math.max(right, x);
        }
      }
    return { left, right };
  }

  // The field set by hand as a right-to-left (or left-to-right) field is,
  // the way it is drawn: what the page's own field must look like.
  const forced = (locator, dir) =>
    locator.evaluate((field, dir) => {
      field.dir = dir;
      field.style.unicodeBidi = "isolate";
      field.style.textAlign = dir === "rtl" ? "right" : "left";
    }, dir);

  const samples = [
    ["Hebrew", "שלום עולם, יום יפה."],
    ["Arabic", "مرحبا بالعالم، يوم جميل."],
  ];

  for (const [language, words] of samples) {
    test(`${language} in the title and the body is laid out right to left, its full stop at the left end`, async () => {
      const { page, context } = await openPageInShell(lab);
      try {
        await page.waitForSelector("#body");
        for (const selector of ["#title", "#body"]) {
          const field = page.locator(selector);
          await field.fill(words);
          assert.equal(await field.evaluate((f) => getComputedStyle(f).direction), "rtl", selector);
          const own = await picture(field);
          const ink = inkColumns(own, 0, own.height);
          assert.ok(
            own.width - ink.right < 30,
            `${selector}: the words end ${own.width - ink.right} px from the right`,
          );
          await forced(field, "rtl");
          assert.ok((await picture(field)).data.equals(own.data), `${selector} is drawn as a right-to-left field`);
        }
      } finally {
        await context.close();
      }
    });
  }

  test("each line of the body goes its own way: English at the left, Hebrew at the right", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      const body = page.locator("#body");
      await body.fill("a line in english.\nשורה בעברית.");
      const lineHeight = await body.evaluate((f) => parseFloat(getComputedStyle(f).lineHeight));
      const top = await body.evaluate((f) => parseFloat(getComputedStyle(f).paddingTop));
      const shot = await picture(body);
      const first = inkColumns(shot, Math.floor(top), Math.floor(top + lineHeight));
      const second = inkColumns(shot, Math.ceil(top + lineHeight), Math.floor(top + 2 * lineHeight));
      assert.ok(first.left < 30, `the English line starts ${first.left} px from the left`);
      assert.ok(first.right < shot.width / 2, "and stays at the left");
      assert.ok(shot.width - second.right < 30, `the Hebrew line ends ${shot.width - second.right} px from the right`);
      assert.ok(second.left > shot.width / 2, "and stays at the right");
    } finally {
      await context.close();
    }
  });

  test("left-to-right words look as they did: the sheet is drawn as with plain left-aligned fields", async () => {
    const { page, context } = await openPageInShell(lab);
    try {
      await page.waitForSelector("#body");
      await page.locator("#title").fill("a walk, with a (bracket) at the end.");
      await page.locator("#body").fill("rain on the way home.\n\nthen sun, 3 times!");
      for (const selector of ["#title", "#body"]) {
        const style = await page
          .locator(selector)
          .evaluate((f) => [getComputedStyle(f).direction, getComputedStyle(f).textAlign]);
        assert.deepEqual(style, ["ltr", "start"], selector);
      }
      const sheet = page.locator(".sheet");
      const own = await picture(sheet);
      for (const selector of ["#title", "#body"])
        await page.locator(selector).evaluate((field) => {
          field.removeAttribute("dir");
          field.style.unicodeBidi = "normal";
          field.style.textAlign = "left";
        });
      assert.ok((await picture(sheet)).data.equals(own.data), "the sheet's picture changed");
    } finally {
      await context.close();
    }
  });
});
