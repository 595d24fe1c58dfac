// Photos given while another intake is still being taken, in the real page
// view against the local pairing service: every photo the user gave (up to
// six) is on the sheet and reaches the service.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";
import { drop, holdDecoding, imageMaker, openPageWith, serviceWidths, thumbWidths } from "./page-helpers.mjs";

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

const files = (...widths) => widths.map((w) => images.image(w));

// `held`: photos on the sheet before the intake is caught; `overlap`: what
// the user does while it is held; `widths`: the photos the page ends with.
const cases = [
  {
    name: "two drops close together",
    overlap: async (page) => {
      await drop(page, files(20, 21));
      await drop(page, files(22));
    },
    widths: [20, 21, 22],
  },
  {
    name: "a drop and the photo button",
    overlap: async (page) => {
      await drop(page, files(20));
      await page.setInputFiles("#file", files(21, 22));
    },
    widths: [20, 21, 22],
  },
  {
    name: "a thumbnail removed during an intake",
    held: [30, 31],
    overlap: async (page, gate) => {
      await drop(page, files(22));
      await gate.waitFor(1);
      await page.click('.thumb[data-i="0"]');
      await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 1);
    },
    widths: [31, 22],
  },
  {
    name: "overlapping drops past six",
    held: [30],
    overlap: async (page) => {
      await drop(page, files(20, 21, 22));
      await drop(page, files(23, 24, 25));
    },
    widths: [30, 20, 21, 22, 23, 24],
  },
  {
    name: "save pressed during an intake",
    held: [30],
    overlap: async (page, gate) => {
      await drop(page, files(20, 21));
      await gate.waitFor(1);
      await page.click("#save");
    },
    widths: [30, 20, 21],
    savedDuring: true,
  },
];

for (const { name, held = [], overlap, widths, savedDuring = false } of cases) {
  test(`${name}: every photo given is kept, in order, up to six`, async () => {
    const { page, context, stored } = await openPageWith(lab, { token: await lab.service.pair() });
    try {
      await page.locator("#body").pressSequentially("photos");
      if (held.length) {
        await page.setInputFiles("#file", files(...held));
        await page.waitForFunction((n) => document.querySelectorAll(".thumb").length === n, held.length);
      }
      const { clientId } = JSON.parse(await stored("page.draft"));
      const gate = await holdDecoding(page);
      await overlap(page, gate);
      await gate.waitFor(1);
      await gate.open();

      if (!savedDuring) {
        await page.waitForFunction((n) => document.querySelectorAll(".thumb").length === n, widths.length);
        assert.deepEqual(await thumbWidths(page), widths);
        assert.equal(await page.locator(".add").count(), widths.length < 6 ? 1 : 0);
        await page.click("#save");
      }
      await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
      assert.deepEqual(serviceWidths(lab.service, clientId), widths);
    } finally {
      await context.close();
    }
  });
}
