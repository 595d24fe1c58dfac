// Files the intake does not take as they are: each is said in the hint, by
// its name, and never decoded when its header declares too many pixels;
// then photos given while another intake is still being taken, in the real page
// view against the local pairing service: every photo the user gave (up to
// six) is on the sheet and reaches the service.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";
import { jpegDeclaring, made, pngDeclaring } from "./image-fixtures.mjs";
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

const file = (name, mimeType, buffer) => ({ name, mimeType, buffer });
const png = (width) => file(`${width}.png`, "image/png", made("png", width, 10));
const cutJpeg = () => {
  const whole = made("jpeg", 64, 64);
  return file("cut.jpg", "image/jpeg", whole.subarray(0, Math.floor(whole.length * 0.6)));
};

const cutPng = () => {
  const whole = made("png", 64, 64);
  return file("cut.png", "image/png", whole.subarray(0, Math.floor(whole.length * 0.6)));
};

test("a file not taken is said by its name and why; a photo cut short is taken and said", async () => {
  // [the file, what the hint says, whether it is taken]
  const cases = [
    [file("empty.png", "image/png", Buffer.alloc(0)), "not taken: empty.png is empty.", false],
    [file("huge.png", "image/png", pngDeclaring(30000, 30000)), "not taken: huge.png is too large to open (900 megapixels; 64 at most).", false],
    [file("huge.jpg", "image/jpeg", jpegDeclaring(40000, 40000)), "not taken: huge.jpg is too large to open (1600 megapixels; 64 at most).", false],
    [file("wide.jpg", "image/jpeg", jpegDeclaring(16384, 16384)), "not taken: wide.jpg is too large to open (268 megapixels; 64 at most).", false],
    [file("notes.txt", "text/plain", Buffer.from("not a picture")), "not taken: notes.txt is not a photo.", false],
    [file("broken.png", "image/png", Buffer.from("\x00 no picture in here")), "not taken: broken.png could not be opened.", false],
    [file("bad-header.png", "image/png", pngDeclaring(0, 20)), "not taken: bad-header.png could not be opened.", false],
    [cutJpeg(), "cut.jpg is cut short: only part of it shows.", true],
    [cutPng(), "cut.png is cut short: only part of it shows.", true],
    [file("named.txt", "text/plain", made("png", 24, 10)), "", true],
  ];
  const { page, context } = await openPageWith(lab, { token: await lab.service.pair() });
  try {
    await page.locator("#body").pressSequentially("photos");
    // Nothing that declares too many pixels reaches a decoder.
    const gate = await holdDecoding(page);
    await gate.open();
    let thumbs = 0;
    for (const [given, said, taken] of cases) {
      const decodesBefore = await page.evaluate(() => window.decodeGate.waiting);
      await drop(page, [given]);
      if (taken) thumbs += 1;
      await page
        .waitForFunction(
          ([said, thumbs]) => document.querySelector(".hint")?.textContent === said && document.querySelectorAll(".thumb").length === thumbs,
          [said, thumbs],
          { timeout: 10_000 },
        )
        .catch(async (failure) => {
          const seen = await page.evaluate(() => [document.querySelector(".hint")?.textContent, document.querySelectorAll(".thumb").length]);
          throw new Error(`${given.name}: ${JSON.stringify(seen)}: ${failure.message}`);
        });
      if (said.includes("too large")) assert.equal(await page.evaluate(() => window.decodeGate.waiting), decodesBefore, `${given.name} was decoded`);
    }
    // A batch says each file, in order; the good one is taken beside.
    await drop(page, [cases[0][0], png(30), cases[4][0]]);
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 4);
    assert.equal(await page.locator(".hint").textContent(), "not taken: empty.png is empty. not taken: notes.txt is not a photo.");
    // Removing a photo clears the word.
    await page.click('.thumb[data-i="0"]');
    await page.waitForFunction(() => document.querySelector(".hint")?.textContent === "");
  } finally {
    await context.close();
  }
});
