// The companion page in Chromium, from the real service: pages newest first
// with their photos, search at the top, photos opened large, texts shown as
// text, 404 without the secret; and the phone's part at a desktop's and a
// phone's width, light and dark: a computer paired with the code it shows,
// the banana, the look and the paper chosen, a nudge seen arriving.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { startPairingService, testApiKey } from "../../../tests/support/pairing-service.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
// playwright-core lives with the views' modules.
const { chromium } = createRequire(resolve(root, "web/package.json"))("playwright-core");

const shots = process.env.TEST_OUTPUT ?? join(process.env.TMPDIR ?? "/tmp", "dorvelle-test-output");
let service;
let browser;
let page;
let address;
let token;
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
  token = await post({ action: "claim", code: service.cli("code"), device_name: "browser test" }).then((r) => r.token);
  const pages = [
    { day: "2026-10-14", title: "An October walk", body: "Leaves everywhere.\nThe heron was back.", photos: [] },
    { day: "2026-11-14", title: "<img src=x onerror=window.hacked=1><b>bold?</b>", body: "<script>window.hacked=2</script>", photos: [] },
    { day: "2026-12-13", title: "", body: "A page without a title, about marmalade.", photos: ["#c33", "#3c3"] },
    { day: "2026-12-13", title: "شعر", body: "مرحبا بالعالم", photos: [] },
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
  assert.deepEqual(await titles.allTextContents(), ["Today", "شعر", "untitled", "<img src=x onerror=window.hacked=1><b>bold?</b>", "An October walk"]);
  assert.equal(await page.locator("#pages article").nth(4).locator(".body").textContent(), "Leaves everywhere.\nThe heron was back.");
  // Right-to-left words read right to left.
  assert.equal(await page.locator("#pages article").nth(1).locator(".body").evaluate((node) => getComputedStyle(node).direction), "rtl");

  const photos = page.locator("#pages img");
  assert.equal(await photos.count(), 3);
  await page.waitForFunction(() => [...document.querySelectorAll("#pages img")].every((img) => img.complete && img.naturalWidth === 40));

  const written = await page.locator("#strip .day.written").evaluateAll((cells) => cells.map((cell) => cell.dataset.day));
  assert.deepEqual(written, ["2026-10-14", "2026-11-14", "2026-12-13", "2026-12-14"].filter((day) => day >= "2026-10-20"));
  // The strip shows its dates, and the words written where a day has pages.
  const strip = page.locator("#strip .day");
  assert.equal(await strip.count(), 56);
  assert.equal(await strip.first().locator(".date").textContent(), "oct 20");
  assert.equal(await strip.last().locator(".date").textContent(), "14");
  assert.equal(await page.locator('#strip .day[data-day="2026-12-13"] .words').textContent(), "9");
  assert.match(await page.locator('#strip .day[data-day="2026-12-13"]').getAttribute("title"), /: written, 9 words\.$/);
  assert.match(await page.locator("#pages article").nth(1).locator(".when").textContent(), /· 9 words that day$/);
  // The service's day is the 14th: the 14ths of earlier months are "on this day".
  const earlier = page.locator("#on-this-day article .title");
  assert.deepEqual(await earlier.allTextContents(), ["<img src=x onerror=window.hacked=1><b>bold?</b>", "An October walk"]);
});

test("titles and bodies with markup show as text", async () => {
  await page.goto(address);
  await page.locator("#pages article").first().waitFor();
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal(await page.locator("#pages b, #pages script, #pages img[src='x']").count(), 0);
  const body = page.locator("#pages article").nth(3).locator(".body");
  assert.equal(await body.textContent(), "<script>window.hacked=2</script>");
});

test("search finds a word in a body", async () => {
  await page.goto(address);
  await page.locator("#pages article").first().waitFor();
  await page.fill("#words", "marmalade");
  await page.waitForFunction(() => document.querySelectorAll("#found article").length === 1);
  assert.equal(await page.locator("#found article .body").textContent(), "A page without a title, about marmalade.");
  assert.equal(await page.locator("#found article img").count(), 2);
  assert.match(await page.locator("#status").textContent(), /1 page found/);

  // The results stand where the list began, with the strip and the list out of the way.
  assert.equal(await page.locator("#found article").count(), 1);
  assert.equal(await page.locator("#strip").isVisible(), false);
  assert.equal(await page.locator("#pages").isVisible(), false);
  const top = await page.locator("#found article").boundingBox();
  assert.ok(top.y < 200, `the first result at ${top.y} px`);

  await page.fill("#words", "heron");
  await page.waitForFunction(() => document.querySelector("#found article .title")?.textContent === "An October walk");
  await page.fill("#words", "");
  await page.locator("#pages article").nth(3).waitFor();
  assert.equal(await page.locator("#found").isVisible(), false);
});

test("a photo opens large and the keyboard closes it", async () => {
  await page.goto(address);
  const photo = page.locator("#pages button.photo").first();
  await photo.waitFor();
  await photo.focus();
  await page.keyboard.press("Enter");
  const viewer = page.locator("#viewer");
  await viewer.waitFor();
  const large = viewer.locator("img");
  await page.waitForFunction(() => document.querySelector("#viewer img").naturalWidth === 40);
  const box = await large.boundingBox();
  assert.ok(box.width >= 400, `the photo ${box.width} px wide`);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector("#viewer").open);
});

test("pages come a screen at a time as the list's end comes into view", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const view = await context.newPage();
  // 30 more pages on one day: more than one screen.
  service.cli("today", "2026-12-15");
  for (let n = 0; n < 30; n += 1) await post({ action: "save", token, client_id: `many${n}`, title: `page ${n}`, body: "a b" });
  await view.goto(address);
  await view.locator("#pages article").nth(19).waitFor();
  assert.equal(await view.locator("#pages article").count(), 20);
  await view.locator("#more").scrollIntoViewIfNeeded();
  await view.locator("#pages article").nth(34).waitFor();
  assert.equal(await view.locator("#pages article").count(), 35);
  assert.equal(await view.locator("#more").isVisible(), false);
  assert.equal(await view.locator('#strip .day[data-day="2026-12-15"] .words').textContent(), "60");
  await context.close();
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

// Each run chooses what the one before did not, so every choice is a change.
const runs = [
  [1280, 800, "light", "kit", "hand", "sand"],
  [1280, 800, "dark", "shush", "typewriter", "pad"],
  [390, 844, "light", "post", "book", "grid"],
  [390, 844, "dark", "moe", "bold", "paper"],
];
const titleFaces = { hand: "Caveat_600SemiBold", typewriter: "CourierPrime_700Bold", book: "Fraunces_400Regular", bold: "SpaceGrotesk_700Bold" };
for (const [width, height, colorScheme, chosen, look, paper] of runs)
    test(`the phone's part at ${width} px, ${colorScheme}: pair, choose, hear a nudge`, async () => {
      const context = await browser.newContext({ viewport: { width, height }, colorScheme });
      const view = await context.newPage();
      const seen = [];
      view.on("console", (message) => message.type() === "error" && seen.push(message.text()));
      view.on("pageerror", (error) => seen.push(error.message));
      await view.goto(address);
      await view.click("nav a[href='#/banana']");
      await view.locator("#banana").waitFor();

      // The code shown is one a computer's card can claim.
      await view.click("#pair");
      await view.waitForFunction(() => /^[A-Z2-9]{6}$/.test(document.querySelector("#code").textContent));
      const code = await view.locator("#code").textContent();
      assert.match(await view.locator("#code-valid").textContent(), /^it works once, for 10 minutes: until .+\.$/);
      const desk = await post({ action: "claim", code: code.toLowerCase(), device_name: `desk ${width} ${colorScheme}` });

      // Ten portraits to choose from, drawn.
      assert.equal(await view.locator("#cast .choice img.portrait").count(), 10);
      await view.waitForFunction(() => [...document.querySelectorAll("#cast img")].every((img) => img.complete && img.naturalWidth > 0));
      await view.click(`#cast input[value='${chosen}']`);
      await view.waitForFunction(() => document.querySelector("#kept").textContent.startsWith("kept."));
      await view.click(`#looks input[value='${look}']`);
      await view.waitForFunction(() => document.querySelector("#kept").textContent === "kept. the desk shows it at its next refresh.");
      await view.click(`#papers input[value='${paper}']`);
      await view.fill("#banana-name", "  مَوز  ");
      await view.click("#naming button");
      await view.waitForFunction(async () => (await (await fetch("companion.json")).json()).phone.banana_name === "مَوز");
      const state = await post({ action: "state", token: desk.token });
      assert.deepEqual([state.banana_id, state.banana_name, state.look, state.mood], [chosen, "مَوز", look, paper]);

      // A look shows in its faces; a paper in its colour.
      const sample = view.locator(`#looks .choice[data-look='${look}'] .name`);
      assert.match(await sample.evaluate((node) => getComputedStyle(node).fontFamily), new RegExp(titleFaces[look]));
      await view.waitForFunction((face) => document.fonts.check(`16px "${face}"`), titleFaces[look]);
      assert.equal(await view.locator(".choice[data-paper='pad']").evaluate((node) => getComputedStyle(node).backgroundColor), "rgb(243, 228, 184)");

      // Presence: what "use phone" answers follows the box.
      await view.uncheck("#present");
      await view.waitForFunction(() => document.querySelector("#kept").textContent.startsWith("kept."));
      assert.equal((await post({ action: "nudge", token: desk.token })).error, "the phone is away.");
      await view.waitForFunction(() => document.querySelector("#nudge-list li")?.textContent.includes("asked to use the phone"));
      assert.match(await view.locator("#nudge-list li").first().textContent(), new RegExp(`^desk ${width} ${colorScheme} asked to use the phone at .+\\.$`));
      await view.check("#present");
      await view.waitForFunction(() => document.querySelector("#presence").textContent.startsWith("the phone is here"));
      assert.equal((await post({ action: "nudge", token: desk.token })).ok, true);
      await view.waitForFunction(() => document.querySelectorAll("#nudge-list li").length === 2);

      // Nothing wider than the screen.
      assert.ok(await view.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scrolling");
      mkdirSync(shots, { recursive: true });
      await view.screenshot({ path: join(shots, `companion-${width}-${colorScheme}.png`), fullPage: true });
      await view.goto(`${address}#/pages`);
      await view.locator("#pages article").first().waitFor();
      await view.screenshot({ path: join(shots, `journal-${width}-${colorScheme}.png`) });
      assert.deepEqual(seen, []);
      await context.close();
    });

test("a chosen file goes to the importer, and what it says is shown", async () => {
  const dir = join(tmpdir(), `dorvelle-import-${process.pid}`);
  mkdirSync(dir, { recursive: true });
  const file = join(dir, "broken.json");
  writeFileSync(file, "this is not an export");
  await page.goto(`${address}#/bring-in`);
  await page.setInputFiles("#import-file", file);
  await page.click("#import button");
  await page.waitForFunction(() => document.querySelector("#import-status").textContent.startsWith("nothing came in: "));
  assert.match(await page.locator("#import-status").textContent(), /^nothing came in: .+\.$/);
});
