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
