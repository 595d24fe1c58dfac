// The reading page in Chromium, from the real service: pages newest first
// with their photos, search, texts shown as text, and 404 without the secret.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { startPairingService, testApiKey } from "../../../tests/support/pairing-service.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
// playwright-core lives with the views' modules.
const { chromium } = createRequire(resolve(root, "web/package.json"))("playwright-core");

let service;
let browser;
let page;
let address;
const problems = [];

async function post(body) {
  const reply = await fetch(`${service.url}/functions/v1/desktop-pair`, {
    method: "POST",
    headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  assert.equal(reply.status, 200, await reply.clone().text());
  return reply.json();
}

// Real JPEGs, so the browser has something to decode and lay out.
const jpeg = (colour) => execFileSync("convert", ["-size", "40x30", `xc:${colour}`, "jpeg:-"]);

before(async () => {
  service = await startPairingService();
  const token = await post({ action: "claim", code: service.cli("code"), device_name: "browser test" }).then((r) => r.token);
  const pages = [
    { day: "2026-10-14", title: "An October walk", body: "Leaves everywhere.\nThe heron was back.", photos: [] },
    { day: "2026-11-14", title: "<img src=x onerror=window.hacked=1><b>bold?</b>", body: "<script>window.hacked=2</script>", photos: [] },
    { day: "2026-12-13", title: "", body: "A page without a title, about marmalade.", photos: ["#c33", "#3c3"] },
    { day: "2026-12-14", title: "Today", body: "Short.", photos: ["#33c"] },
  ];
  for (const [n, written] of pages.entries()) {
    service.cli("today", written.day);
    const { entry_id } = await post({ action: "save", token, client_id: `c${n}`, title: written.title, body: written.body });
    for (const [k, colour] of written.photos.entries())
      await post({ action: "photo", token, entry_id, jpeg: jpeg(colour).toString("base64"), width: 40, height: 30, photo_key: `c${n}/${k}` });
  }
  const port = new URL(service.url).port;
  address = service.cli("journal", "--port", port);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage();
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  page.on("pageerror", (error) => problems.push(error.message));
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

test("the pages show newest first, with their photos and the days written", async () => {
  await page.goto(address);
  const titles = page.locator("#pages article .title");
  await titles.first().waitFor();
  assert.deepEqual(await titles.allTextContents(), ["Today", "untitled", "<img src=x onerror=window.hacked=1><b>bold?</b>", "An October walk"]);
  assert.equal(await page.locator("#pages article").nth(3).locator(".body").textContent(), "Leaves everywhere.\nThe heron was back.");

  const photos = page.locator("#pages img");
  assert.equal(await photos.count(), 3);
  await page.waitForFunction(() => [...document.querySelectorAll("#pages img")].every((img) => img.complete && img.naturalWidth === 40));

  const written = await page.locator("#strip .day.written").evaluateAll((cells) => cells.map((cell) => cell.dataset.day));
  assert.deepEqual(written, ["2026-10-14", "2026-11-14", "2026-12-13", "2026-12-14"].filter((day) => day >= "2026-10-20"));
  // The service's day is the 14th: the 14ths of earlier months are "on this day".
  const earlier = page.locator("#on-this-day article .title");
  assert.deepEqual(await earlier.allTextContents(), ["<img src=x onerror=window.hacked=1><b>bold?</b>", "An October walk"]);
});

test("titles and bodies with markup show as text", async () => {
  await page.goto(address);
  await page.locator("#pages article").first().waitFor();
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal(await page.locator("#pages b, #pages script, #pages img[src='x']").count(), 0);
  const body = page.locator("#pages article").nth(2).locator(".body");
  assert.equal(await body.textContent(), "<script>window.hacked=2</script>");
});

test("search finds a word in a body", async () => {
  await page.goto(address);
  await page.locator("#pages article").first().waitFor();
  await page.fill("#words", "marmalade");
  await page.waitForFunction(() => document.querySelectorAll("#pages article").length === 1);
  assert.equal(await page.locator("#pages article .body").textContent(), "A page without a title, about marmalade.");
  assert.equal(await page.locator("#pages article img").count(), 2);
  assert.match(await page.locator("#status").textContent(), /1 page found/);

  await page.fill("#words", "heron");
  await page.waitForFunction(() => document.querySelector("#pages article .title")?.textContent === "An October walk");
  await page.fill("#words", "");
  await page.waitForFunction(() => document.querySelectorAll("#pages article").length === 4);
});

test("without the secret every journal address is 404, and nothing broke the policy", async () => {
  const secret = new URL(address).pathname.split("/")[2];
  const wrong = secret.replace(/^./, (c) => (c === "a" ? "b" : "a"));
  for (const path of ["/journal/", "/journal", `/journal/${wrong}/`, `/journal/${wrong}/pages.json`, "/journal/pages.json"]) {
    const reply = await page.goto(`${service.url}${path}`);
    assert.equal(reply.status(), 404, path);
  }
  // CSP violations and script errors show as console errors.
  problems.length = 0;
  const reply = await page.goto(address);
  assert.match(reply.headers()["content-security-policy"], /^default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'/);
  await page.locator("#pages article").first().waitFor();
  await page.waitForFunction(() => [...document.querySelectorAll("img")].every((img) => img.complete));
  assert.deepEqual(problems, []);
});
