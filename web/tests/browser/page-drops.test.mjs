// What the page's sheet takes from a drag, and how a transparent picture
// comes out as a JPEG.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";

let lab;
let images;
before(async () => {
  lab = await startLab();
  images = mkdtempSync(join(tmpdir(), "dorvelle-images-"));
});
after(async () => {
  await lab?.close();
  rmSync(images, { recursive: true, force: true });
});

async function openPaired() {
  const context = await lab.browser.newContext({ viewport: { width: 480, height: 720 } });
  const seed = await context.newPage();
  await seed.goto(`${lab.origin}/lab/lab.html`);
  const token = await lab.service.pair();
  await seed.evaluate((token) => localStorage.setItem("token", token), token);
  await seed.close();
  return { page: await lab.openPage(context), context };
}

test("only drags that carry files are taken and outlined; text dragged in the body moves as usual", async () => {
  const { page, context } = await openPaired();
  try {
    // Each row: what the drag carries; whether the sheet takes it.
    const cases = [
      { name: "selected text", text: "a few words", files: false, taken: false },
      { name: "a link", uri: "https://example.com/", files: false, taken: false },
      { name: "a file", files: true, taken: true },
      { name: "a file with text beside it", text: "notes.txt", files: true, taken: true },
    ];
    for (const drag of cases) {
      const seen = await page.evaluate((drag) => {
        const transfer = new DataTransfer();
        if (drag.text) transfer.setData("text/plain", drag.text);
        if (drag.uri) transfer.setData("text/uri-list", drag.uri);
        if (drag.files) transfer.items.add(new File(["not a picture"], "notes.txt", { type: "text/plain" }));
        const body = document.querySelector("#body");
        const fire = (type) => body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        const over = !fire("dragover");
        const outlined = document.querySelector(".sheet").classList.contains("drop");
        const dropped = !fire("drop");
        return { over, outlined, dropped, after: document.querySelector(".sheet").classList.contains("drop") };
      }, drag);
      assert.deepEqual(seen, { over: drag.taken, outlined: drag.taken, dropped: drag.taken, after: false }, drag.name);
    }
  } finally {
    await context.close();
  }
});

test("the drop outline is drawn inside the sheet, none of it in the window's margin", async () => {
  const { page, context } = await openPaired();
  try {
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["x"], "walk.png", { type: "image/png" }));
      document.querySelector(".sheet").dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await page.waitForSelector(".sheet.drop");
    const box = await page.locator(".sheet").boundingBox();
    // The outline's yellow, counted in a band around the sheet and along its own edge.
    const yellow = async (clip) => {
      const shot = await page.screenshot({ clip, type: "png" });
      return page.evaluate(async (data) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const canvas = Object.assign(document.createElement("canvas"), { width: image.width, height: image.height });
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, image.width, image.height).data;
        let n = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 220 && pixels[i + 1] > 170 && pixels[i + 1] < 215 && pixels[i + 2] < 90) n++;
        return n;
      }, shot.toString("base64"));
    };
    const margin = 6;
    const left = { x: box.x - margin, y: box.y + 30, width: margin, height: box.height - 60 };
    const edge = { x: box.x, y: box.y + 30, width: 4, height: box.height - 60 };
    assert.equal(await yellow(left), 0, "outline in the margin");
    assert.ok((await yellow(edge)) > (box.height - 60), "no outline along the sheet's edge");
  } finally {
    await context.close();
  }
});

test("a transparent picture is drawn on white, not black, in its JPEG", async () => {
  const file = join(images, "clear.png");
  // Fully transparent on the left half, opaque blue on the right.
  execFileSync("convert", ["-size", "40x20", "xc:none", "-fill", "blue", "-draw", "rectangle 20,0 39,19", file]);
  const { page, context } = await openPaired();
  try {
    await page.setInputFiles("#file", [{ name: "clear.png", mimeType: "image/png", buffer: readFileSync(file) }]);
    await page.waitForSelector(".thumb img");
    const [left, right] = await page.locator(".thumb img").evaluate(async (img) => {
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return [[5, 10], [35, 10]].map(([x, y]) => [...context.getImageData(x, y, 1, 1).data]);
    });
    assert.ok(left.slice(0, 3).every((v) => v > 245), `the clear half is ${left}`);
    assert.ok(right[2] > 200 && right[0] < 40 && right[1] < 40, `the blue half is ${right}`);
  } finally {
    await context.close();
  }
});
