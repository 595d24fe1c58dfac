// Where the desk window takes presses: the view tells the shell the boxes of
// what it shows (the banana, the open panel, the pairing card) and tells it
// again each time they change. The stand-in shell records the calls; the
// viewport is resized to what the view asks, as the shell would.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { asks, startDeskLab, takeAskedSize, waitForBanana } from "./desk-helpers.mjs";
import { installShell } from "./stand-in-shell.mjs";

let lab;
before(async () => (lab = await startDeskLab()));
after(() => lab?.close());

const lastRegion = (page) =>
  page.evaluate(() => window.bridgeLog.filter(([cmd]) => cmd === "window.set_input_region").at(-1)?.[1].rects ?? null);

/** Waits until the region the view last sent is `expected`, in any order. */
async function regionBecomes(page, expected, what) {
  const key = (rects) => JSON.stringify(rects.map((r) => JSON.stringify(r)).sort());
  try {
    await page.waitForFunction(
      (want) => {
        const rects = window.bridgeLog.filter(([cmd]) => cmd === "window.set_input_region").at(-1)?.[1].rects;
        return rects !== undefined && JSON.stringify(rects.map((r) => JSON.stringify(r)).sort()) === want;
      },
      key(expected),
      { timeout: 20_000 },
    );
  } catch (failure) {
    failure.message += `; ${what}: wanted ${JSON.stringify(expected)}, last sent ${JSON.stringify(await lastRegion(page))}`;
    throw failure;
  }
}

/** The whole pixels a box touches. */
function covering({ x, y, width, height }) {
  const left = Math.floor(x);
  const top = Math.floor(y);
  return { x: left, y: top, width: Math.ceil(x + width) - left, height: Math.ceil(y + height) - top };
}

/** The banana's box: 8 px from the right, 6 from the bottom. */
const spriteBox = ({ width, height }, px) => ({ x: width - 8 - px, y: height - 6 - px, width: px, height: px });

test("the banana, the open panel on either page and a new size are what takes presses", async () => {
  const token = await lab.service.pair();
  const context = await lab.browser.newContext({ viewport: { width: 376, height: 154 } });
  try {
    await context.addInitScript(installShell, { token });
    const page = await context.newPage();
    await page.goto(await lab.deskUrl());
    await waitForBanana(page);
    // Where the banana ends up, not where its slide began.
    await regionBecomes(page, [spriteBox({ width: 376, height: 154 }, 120)], "the banana alone");

    // Beside the banana, on its bottom line; once a size is pressed, where
    // it stood beside the banana of `panelPx`.
    const panelAndBanana = async (size, px, panelPx = px) => {
      const panel = covering(await page.locator(".panel.open").boundingBox());
      assert.equal(panel.x + panel.width, size.width - panelPx - 12);
      assert.equal(panel.y + panel.height, size.height - 14);
      return [panel, spriteBox(size, px)];
    };

    let n = await asks(page);
    await page.locator("#sprite").click();
    let size = await takeAskedSize(page, n);
    await regionBecomes(page, await panelAndBanana(size, 120), "the panel open on talk");

    n = await asks(page);
    await page.locator("#menu").click();
    size = await takeAskedSize(page, n);
    const more = await panelAndBanana(size, 120);
    assert.ok(more[0].height > 200, `the settings page is ${more[0].height} px tall`);
    await regionBecomes(page, more, "the panel open on more");

    n = await asks(page);
    await page.locator("#bigger").click();
    size = await takeAskedSize(page, n);
    assert.equal(size.width, 400);
    await regionBecomes(page, await panelAndBanana(size, 144, 120), "a bigger banana");

    n = await asks(page);
    await page.locator("#sprite").click();
    size = await takeAskedSize(page, n);
    await regionBecomes(page, [spriteBox(size, 144)], "the panel closed");

    n = await asks(page);
    await page.locator("#sprite").click();
    size = await takeAskedSize(page, n);
    await regionBecomes(page, await panelAndBanana(size, 144), "opened again beside the bigger banana");
  } finally {
    await context.close();
  }
});

test("the pairing card is what takes presses, and a wrong code's message grows it", async () => {
  const context = await lab.browser.newContext({ viewport: { width: 376, height: 248 } });
  try {
    await context.addInitScript(installShell, {});
    const page = await context.newPage();
    await page.goto(await lab.deskUrl());
    await page.waitForSelector(".pair #code");
    let size = await takeAskedSize(page, 0);
    const card = async () => {
      const box = covering(await page.locator(".pair").boundingBox());
      // 8 px from the right and the bottom, 260 wide.
      assert.deepEqual([box.x + box.width, box.y + box.height, box.width], [size.width - 8, size.height - 8, 260]);
      return box;
    };
    const first = await card();
    await regionBecomes(page, [first], "the card");

    const n = await asks(page);
    await page.locator("#code").fill("AB");
    await page.locator("#go").click();
    await page.waitForSelector(".pair .err");
    size = await takeAskedSize(page, n);
    const told = await card();
    assert.ok(told.height > first.height, "the message adds a line");
    await regionBecomes(page, [told], "the card with its message");
  } finally {
    await context.close();
  }
});
