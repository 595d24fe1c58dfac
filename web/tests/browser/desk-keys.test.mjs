// The desk from the keyboard and under the pointer, in the stand-in shell
// whose window takes the size the view asks for about its bottom-right
// corner: Escape closes the panel with the focus back on the banana, and
// "smaller" and "bigger" stay where they were pressed.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { asks, startDeskLab, takeAskedSize, waitForBanana } from "./desk-helpers.mjs";
import { callsTo, installShell } from "./stand-in-shell.mjs";

let lab;
before(async () => (lab = await startDeskLab()));
after(() => lab?.close());

async function pairedDesk(stored = {}) {
  const context = await lab.browser.newContext({ viewport: { width: 376, height: 154 } });
  await context.addInitScript(installShell, { token: await lab.service.pair(), stored });
  const page = await context.newPage();
  await page.goto(await lab.deskUrl());
  await waitForBanana(page);
  await page.waitForFunction(() => document.getAnimations().length === 0);
  return { page, close: () => context.close() };
}

/** Waits until the size the view asked for last passes `wanted`, and gives the view that size. */
async function askedFor(page, wanted) {
  for (;;) {
    const last = (await callsTo(page, "window.set_size_anchored")).at(-1)?.[1];
    if (last && wanted(last)) return page.setViewportSize(last);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const panelClass = (page) => page.locator(".panel").getAttribute("class");
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? null);

describe("Escape", () => {
  const openings = [
    ["a tap on the banana", async (page) => page.locator("#sprite").click(), "panel open"],
    [
      "Enter on the banana",
      async (page) => (await page.locator("#sprite").focus(), page.keyboard.press("Enter")),
      "panel open",
    ],
    [
      'a tap, then "more" from the keyboard',
      async (page) => {
        await page.locator("#sprite").click();
        await page.locator("#menu").focus();
        await page.keyboard.press("Enter");
      },
      "panel open more",
    ],
  ];
  for (const [what, open, shown] of openings) {
    test(`closes the panel opened by ${what}, the focus back on the banana and the window at its idle size`, async () => {
      const { page, close } = await pairedDesk();
      try {
        await open(page);
        assert.equal(await panelClass(page), shown);
        await askedFor(page, (size) => size.height >= (shown.endsWith("more") ? 248 : 168));
        await page.keyboard.press("Escape");
        assert.equal(await panelClass(page), "panel");
        assert.equal(await focused(page), "sprite");
        await askedFor(page, (size) => size.width === 376 && size.height === 154);
        // Closed, it opens again on its first page; Escape again does nothing.
        await page.keyboard.press("Escape");
        assert.equal(await panelClass(page), "panel");
        await page.keyboard.press("Enter");
        assert.equal(await panelClass(page), "panel open");
      } finally {
        await close();
      }
    });
  }
});

describe("smaller and bigger", () => {
  // Where a control is from the window's bottom-right corner, which stays
  // put on screen while the window changes about it.
  const fromCorner = (page, selector) =>
    page.locator(selector).evaluate((control) => {
      const box = control.getBoundingClientRect();
      return { right: innerWidth - box.right, bottom: innerHeight - box.bottom, width: box.width };
    });

  const presses = [
    ["the pointer", (page, id) => page.locator(`#${id}`).click()],
    [
      "the keyboard",
      async (page, id) => {
        await page.locator(`#${id}`).focus();
        await page.keyboard.press("Enter");
      },
    ],
  ];
  for (const [by, press] of presses) {
    test(`pressed by ${by}, stay under the press through every step; the panel shows whole and lays out anew when it opens again`, async () => {
      const { page, close } = await pairedDesk();
      try {
        let n = await asks(page);
        await page.locator("#sprite").click();
        await takeAskedSize(page, n);
        n = await asks(page);
        await page.locator("#menu").click();
        await takeAskedSize(page, n);

        const steps = [
          ["bigger", 144],
          ["bigger", 168],
          ["bigger", 192],
          ["bigger", 192],
          ["smaller", 168],
          ["smaller", 144],
          ["smaller", 120],
          ["smaller", 96],
          ["smaller", 96],
        ];
        const places = { bigger: await fromCorner(page, "#bigger"), smaller: await fromCorner(page, "#smaller") };
        for (const [id, px] of steps) {
          n = await asks(page);
          await press(page, id);
          await page.waitForFunction((px) => document.querySelector("#sprite canvas")?.width === px, px);
          const size = await takeAskedSize(page, n);
          assert.deepEqual(await fromCorner(page, `#${id}`), places[id], `#${id} at ${px}`);
          assert.equal(await focused(page), id, "the focus stays on the control pressed");
          const panel = await page.locator(".panel").boundingBox();
          assert.ok(panel.x >= 0, `the panel is cut off at ${px}: its left edge at ${panel.x} in ${size.width}`);
        }

        // Closed and opened again: beside the banana of 96 pixels.
        n = await asks(page);
        await page.keyboard.press("Escape");
        await takeAskedSize(page, n);
        n = await asks(page);
        await page.keyboard.press("Enter");
        const size = await takeAskedSize(page, n);
        assert.deepEqual(size, { width: 360, height: 168 });
        const panel = await page.locator(".panel").boundingBox();
        assert.equal(panel.x + panel.width, size.width - 96 - 12);
      } finally {
        await close();
      }
    });
  }
});
