// Paired, nothing kept, and no desk state from the service: the default
// banana stands in at rest and says why, its panel working, until the
// service's answer replaces it. Nothing of the stand-in is kept.
import assert from "node:assert/strict";
import { writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { openDesk, refresh, todayFor, waitForBanana, wroteDay } from "./desk-helpers.mjs";
import { startLab } from "./harness.mjs";
import { installShell } from "./stand-in-shell.mjs";

let lab, files;
before(async () => {
  lab = await startLab();
  files = mkdtempSync(join(tmpdir(), "dorvelle-unreached-"));
  lab.service.cli("wrote", wroteDay);
  lab.service.cli("today", todayFor.here);
  // Not the stand-in's banana, so the service's answer shows.
  lab.service.cli("phone", "--banana", "kit", "--name", "pip", "--present");
});
after(async () => {
  await lab?.service.resume();
  await lab?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

const unreached = "can't reach the service. check the connection.";
const standIn = (words) => `ned. ${words.replace(/\.$/, "")}. drag to move.`;
// The kept desk keys written or deleted, in order.
const keptWrites = (page) =>
  page.evaluate(() => window.bridgeLog.filter(([cmd, args]) => (cmd === "store.set" || cmd === "store.delete") && ["desk.last", "desk.opening"].includes(args?.key)).map(([cmd, args]) => `${cmd} ${args.key}`));
const stateRequests = (desk) => desk.requests.filter((r) => r.action === "state").length;

/** The desk in a stand-in shell with this token and nothing kept. */
const openPaired = (token) => openDesk(lab, { beforeLoad: (page) => page.addInitScript(installShell, { token }) });

async function until(condition) {
  while (!condition()) await new Promise((r) => setTimeout(r, 50));
}

// The stand-in says `words`, opens its panel, and "write" asks for the page;
// the window was handed its frames, and none was kept for the next start.
async function checkStandIn(page, words) {
  await page.waitForFunction((l) => document.getElementById("sprite")?.getAttribute("aria-label") === l, standIn(words));
  await waitForBanana(page);
  assert.equal(await page.locator("#sprite").getAttribute("data-state"), "waiting");
  await page.locator("#sprite").click();
  await page.waitForSelector(".panel.open");
  assert.equal(await page.locator(".panel .name").textContent(), "ned");
  assert.equal(await page.locator(".panel .line").textContent(), words);
  await page.locator("#write").click();
  await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "open_page"));
  await page.waitForFunction(() => window.bridgeLog.some(([cmd]) => cmd === "window.show_sprite"));
  assert.deepEqual(await keptWrites(page), []);
  assert.equal(await page.evaluate(() => window.bridgeLog.some(([cmd]) => cmd === "set_title")), false, "no title the service never gave");
}

// The service's banana in its place, kept and named in the tray.
async function checkAnswer(page) {
  await page.waitForFunction(() => document.getElementById("sprite")?.getAttribute("aria-label")?.startsWith("pip."));
  assert.equal(await page.locator("#sprite").getAttribute("data-state"), "here");
  assert.equal(await page.locator(".panel .name").textContent(), "pip · day 1");
  await page.waitForFunction(() => window.bridgeValues.has("desk.last") && window.bridgeValues.has("desk.opening"));
  assert.equal(JSON.parse(await page.evaluate(() => window.bridgeValues.get("desk.last"))).desk.banana_id, "kit");
  await page.waitForFunction(() => window.bridgeLog.some(([cmd, args]) => cmd === "set_title" && args?.title === "wrote today"));
}

describe("no desk state and none kept", () => {
  test("a closed port: ned says so, the desk asks again on its own, and the service's answer replaces it", async () => {
    const token = await lab.service.pair();
    await lab.service.halt();
    const desk = await openPaired(token);
    try {
      const { page } = desk;
      await checkStandIn(page, unreached);
      // Asked again soon, with no trigger of the refresh's.
      const asked = stateRequests(desk);
      await until(() => stateRequests(desk) > asked);
      await lab.service.resume();
      await refresh(page);
      await checkAnswer(page);
    } finally {
      await lab.service.resume();
      await desk.close();
    }
  });

  const file = (name, bytes) => {
    const path = join(files, name);
    writeFileSync(path, bytes);
    return ["--status", "200", "--body-file", path];
  };
  const replies = [
    { name: "a JSON array", fault: () => file("array", "[1,2]"), words: "the service's answer could not be read." },
    { name: "JSON null", fault: () => file("null", "null"), words: "the service's answer could not be read." },
    { name: "the service's own error", fault: () => ["--status", "503"], words: "the service is failing on purpose." },
  ];
  test("the stand-in's rest is no state the banana left: a gone banana after it plays no leaving", async () => {
    lab.service.cli("today", todayFor.gone);
    lab.service.cli("fault", "--next", "1000", "--action", "state", ...file("gone", "[]"));
    const desk = await openPaired(await lab.service.pair());
    try {
      const { page } = desk;
      await page.waitForFunction((l) => document.getElementById("sprite")?.getAttribute("aria-label") === l, standIn("the service's answer could not be read."));
      lab.service.cli("fault", "--next", "0");
      await refresh(page);
      await page.waitForFunction(() => document.getElementById("sprite")?.dataset.state === "gone");
      assert.equal(await page.locator("#sprite").getAttribute("data-event"), null);
    } finally {
      lab.service.cli("fault", "--next", "0");
      lab.service.cli("today", todayFor.here);
      await desk.close();
    }
  });

  for (const { name, fault, words } of replies) {
    test(`${name}: ned says so, then the service's answer`, async () => {
      // Every state request fails until the fault is cleared, retries too.
      lab.service.cli("fault", "--next", "1000", "--action", "state", ...fault());
      const desk = await openPaired(await lab.service.pair());
      try {
        await checkStandIn(desk.page, words);
        lab.service.cli("fault", "--next", "0");
        await refresh(desk.page);
        await checkAnswer(desk.page);
      } finally {
        lab.service.cli("fault", "--next", "0");
        await desk.close();
      }
    });
  }
});
