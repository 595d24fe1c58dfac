// The phone's part from the companion page, with the real app: a computer
// paired with the code the page shows, typed into the banana's card; the
// banana chosen on the page; the desk shows it at its next refresh.
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, screenshot, readJson, join,
  startPairingService, latest, clickControl, shownControl, settledView,
} from "./harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// playwright-core lives with the views' modules.
const { chromium } = createRequire(resolve(root, "web/package.json"))("playwright-core");
const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, service, browser;
before(async () => {
  display = await startDisplay({ compositor: true });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("today", "2025-03-01");
  service.cli("wrote", "2025-03-01");
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});
after(async () => {
  await browser?.close();
  await service?.stop();
  return display?.stop();
});

const x = (...args) => display.x("xdotool", args.map(String));

test("a desk paired from the companion page shows the banana chosen there after its next refresh", async () => {
  const companion = await browser.newPage();
  await companion.goto(`${service.cli("journal", "--port", new URL(service.url).port)}#/banana`);
  await companion.click("#pair");
  await companion.waitForFunction(() => /^[A-Z2-9]{6}$/.test(document.querySelector("#code").textContent));
  const code = await companion.locator("#code").textContent();

  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  const desk = () => latest(app, "desk") ?? {};
  try {
    const id = await waitForWindow(display, "Dorvelle");
    await shownControl(app, "desk", "#code");
    const card = geometry(display, id);
    // Without a window manager the keyboard follows the pointer: keep it on the card.
    x("mousemove", card.x + card.width - 100, card.y + card.height - 40);
    x("type", "--delay", "60", code);
    x("key", "Return");
    await waitFor("the token in the store", () => readJson(join(home.dataDir, "dorvelle.json"))?.token);
    await waitFor("ned on the desk", () => desk()["#sprite"]?.state === "here" && desk()[".name"]?.text.startsWith("ned"));

    // Chosen on the page: the desk keeps what it had until it refreshes.
    await companion.click("#cast input[value='kit']");
    await companion.waitForFunction(() => document.querySelector("#kept").textContent === "kept. the desk shows it at its next refresh.");
    assert.match(desk()[".name"].text, /^ned/);

    // The desk refreshes when it is shown again.
    x("windowunmap", "--sync", id);
    await waitFor("the desk hidden", () => desk().visibility === "hidden");
    x("windowmap", "--sync", id);
    await waitFor("kit on the desk", () => desk().visibility === "visible" && desk()[".name"]?.text.startsWith("kit"));
    const kept = JSON.parse(readJson(join(home.dataDir, "dorvelle.json"))["desk.last"]);
    assert.equal(kept.desk.banana_id, "kit");

    // And a person sees it: the panel names it.
    const view = await settledView(display, app, "desk", id);
    clickControl(display, view, await shownControl(app, "desk", "#sprite"));
    await shownControl(app, "desk", ".panel.open");
    assert.match(desk()[".name"].text, /^kit · day 1$/);
    screenshot(display, "companion-desk-kit", geometry(display, id));
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output}`);
  }
});
