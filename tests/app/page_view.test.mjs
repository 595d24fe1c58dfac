// The page window in the real app, paired with the local pairing service:
// "write" on the banana's panel opens it, typing reaches the draft in the
// store file, save delivers the page, the desk hears of it, and the window
// closes itself ten seconds later.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, findWindows, screenshot, readJson,
  startPairingService, latest, reported, clickControl, typeInto, settledView, queuedPages,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";

let display, service, workDir;
const cli = (...args) => service.cli(...args);

// Each view reports what a person would see of it (where its controls are,
// what its texts say) whenever that changes; the desk also says when it
// hears that a page was saved.
const scenario = `(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const report = (what, value) => d.invoke("probe.report", { what, value });
  const view = location.pathname === "/page.html" ? "page" : "desk";
  const watched = ["#write", "#body", "#title", "#save", ".sheet .add", "#when", "#done", "#closes", ".wall", "[data-state]", ".thumb[data-i='1']"];
  let presses = 0;
  addEventListener("mousedown", () => presses++, true);
  let last = "";
  setInterval(() => {
    const seen = {};
    for (const selector of watched) {
      const el = document.querySelector(selector);
      if (!el) continue;
      const r = el.getBoundingClientRect();
      const text = el.value !== undefined && el.tagName !== "BUTTON" ? el.value : el.textContent;
      seen[selector] = { x: r.x, y: r.y, width: r.width, height: r.height, text, state: el.dataset.state ?? null };
    }
    seen.viewport = { width: innerWidth, height: innerHeight };
    seen.moving = document.getAnimations().length > 0;
    seen.presses = presses;
    const text = JSON.stringify(seen);
    if (text !== last) report(view, (last = text, seen));
  }, 150);
  if (view === "desk") d.listen("desk-saved", () => report("desk heard", "desk-saved"));
  // A file chooser is the system's, so photos arrive the other way a person
  // gives them: dropped on the sheet, once, as soon as it is there.
  if (view === "page") {
    const drop = setInterval(async () => {
      const sheet = document.querySelector(".sheet");
      if (!sheet || !document.querySelector("#save")) return;
      clearInterval(drop);
      const picture = (width, height, colour) => new Promise((resolve) => {
        const canvas = document.createElement("canvas");
        Object.assign(canvas, { width, height });
        const c = canvas.getContext("2d");
        c.fillStyle = colour;
        c.fillRect(0, 0, width, height);
        canvas.toBlob((blob) => resolve(new File([blob], colour + ".png", { type: "image/png" })), "image/png");
      });
      const files = new DataTransfer();
      files.items.add(await picture(3000, 1000, "teal"));
      files.items.add(new File(["just words"], "notes.txt", { type: "text/plain" }));
      files.items.add(await picture(300, 200, "tomato"));
      sheet.dispatchEvent(new DragEvent("dragover", { dataTransfer: files, bubbles: true, cancelable: true }));
      sheet.dispatchEvent(new DragEvent("drop", { dataTransfer: files, bubbles: true, cancelable: true }));
    }, 150);
  }
})();`;

before(async () => {
  display = await startDisplay({ width: 1280, height: 800 });
  workDir = mkdtempSync(join(tmpdir(), "dorvelle-page-view-"));
  service = await startPairingService();
  // Two quiet days: the banana is restless, and a save brings it back to "here".
  cli("phone", "--banana", "ned", "--name", "", "--look", "pixel", "--paper", "cream", "--present");
  cli("wrote", "2025-02-27");
  cli("today", "2025-03-01");
});
after(() => {
  service?.stop();
  const stopped = display?.stop();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
  return stopped;
});

const click = (windowRect, control) => clickControl(display, windowRect, control);
const typeIntoPage = (app, pageRect, selector, text) => typeInto(display, app, "page", pageRect, selector, text);

// A paired app, its page window opened as a person opens it: the banana
// (in `state`, where given), its panel, then "write". `run` gets the app and
// both windows; the app must end with status 0 after it.
async function withPageWindow({ deviceName, state, pageReady }, run) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  const storeFile = join(home.dataDir, "dorvelle.json");
  writeFileSync(storeFile, JSON.stringify({ token: await service.pair(deviceName), parked: true }, null, 2));
  const scenarioFile = join(workDir, `${deviceName.replaceAll(" ", "_")}.js`);
  writeFileSync(scenarioFile, scenario);
  const app = launchApp({ display, home, binary: probe, args: [scenarioFile] });
  try {
    const deskId = await waitForWindow(display, "Dorvelle");
    await waitFor(state ? `the ${state} banana` : "the banana", () => {
      const shown = latest(app, "desk")?.["[data-state]"]?.state;
      return state ? shown === state : shown;
    });
    // It slides in first.
    click(await settledView(display, app, "desk", deskId), latest(app, "desk")["[data-state]"]);
    await waitFor("the write button", () => latest(app, "desk")?.["#write"]?.width > 0);
    click(await settledView(display, app, "desk", deskId), latest(app, "desk")["#write"]);
    const pageId = await waitForWindow(display, "dorvelle");
    const pageRect = await settledView(display, app, "page", pageId, { also: pageReady });
    await run({ app, home, storeFile, pageRect });
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}`;
    throw failure;
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
}

test("write, type, save: the draft in the store, the page at the service, the desk told, the window closed", async () => {
  // Two quiet days: the banana is restless.
  const ready = { deviceName: "page view test", state: "restless", pageReady: (seen) => seen["#save"] };
  await withPageWindow(ready, async ({ app, home, storeFile, pageRect }) => {
    const writing = latest(app, "page");
    assert.equal(writing["#when"], undefined, "the writing sheet's date has no id");

    await waitFor("two photos", () => latest(app, "page")?.[".thumb[data-i='1']"]?.text === "" && latest(app, "page")[".sheet .add"].x > 100);

    // Keyboard focus follows the pointer: keep it over the page while typing.
    await typeIntoPage(app, pageRect, "#title", "a walk");
    await typeIntoPage(app, pageRect, "#body", "rain on the way home.");
    const draft = await waitFor("the draft in the store file", () => {
      const text = readJson(storeFile)?.["page.draft"];
      return text && JSON.parse(text).body === "rain on the way home." ? JSON.parse(text) : null;
    });
    assert.equal(draft.title, "a walk");
    screenshot(display, "page-view-writing", pageRect);

    click(pageRect, (await waitFor("save enabled", () => latest(app, "page")))["#save"]);
    const saved = await waitFor("the delivered lines", () => (latest(app, "page")?.["#when"]?.text === "saved." ? latest(app, "page") : null));
    assert.equal(saved["#done"].text, "it is in the vault.");
    screenshot(display, "page-view-saved", pageRect);

    const photoDir = join(workDir, "photos");
    cli("pages", "--photos", photoDir);
    const page = service.pages().find((p) => p.clientId === draft.clientId);
    assert.ok(page, "the service holds the page");
    assert.equal(page.title, "a walk");
    assert.equal(page.photos, 2, "with both photos and without the text file");
    const files = readdirSync(photoDir).filter((name) => name.startsWith(page.entryId)).sort();
    const sizes = files.map((name) => execFileSync("identify", ["-format", "%m %w %h", join(photoDir, name)], { encoding: "utf8" }));
    assert.deepEqual(sizes, ["JPEG 2048 683", "JPEG 300 200"]);
    assert.equal(readJson(storeFile)?.["page.draft"], undefined, "the draft is gone");
    assert.equal(queuedPages(home.dataDir).length, 0, "the outbox is empty");

    // The desk hears of the save, refreshes and sees today's page.
    await waitFor("the desk to hear the save", () => latest(app, "desk heard"));
    await waitFor("the banana back", () => latest(app, "desk")?.["[data-state]"]?.state === "here");

    await waitFor("the page window to close itself", () => findWindows(display, "dorvelle").length === 0);
    // It counted down from ten to the end, one step at a time (the last count
    // may close the window before a report catches "0").
    const counts = reported(app, "page").map((seen) => seen["#closes"]?.text).filter(Boolean).map(Number);
    assert.ok(counts[0] >= 9 && counts.at(-1) <= 1, `counted ${counts}`);
    assert.ok(counts.every((n, i) => i === 0 || n <= counts[i - 1]), `counted ${counts}`);
    assert.equal(findWindows(display, "Dorvelle").length, 1, "the desk stays");
  });
});

test("unpaired during the delivery: the message stays, the countdown never runs, the page waits in the outbox", async () => {
  const ready = { deviceName: "unpaired test", pageReady: (seen) => seen["#save"] && seen[".thumb[data-i='1']"] };
  await withPageWindow(ready, async ({ app, home, storeFile, pageRect }) => {
    await typeIntoPage(app, pageRect, "#body", "late");
    await waitFor("the draft in the store file", () => readJson(storeFile)?.["page.draft"]?.includes("late"));

    cli("revoke");
    click(pageRect, latest(app, "page")["#save"]);
    await waitFor("the unpaired message", () => latest(app, "page")?.[".wall"]?.text === "unpaired. make a new code on the phone.");
    const shownAt = reported(app, "page").length;
    // The message comes with the token's removal under way, not written yet.
    await waitFor("the token forgotten in the store file", () => {
      const store = readJson(storeFile);
      return store && store.token === undefined;
    });
    assert.equal(queuedPages(home.dataDir).length, 1, "the page waits in the outbox");

    // A running countdown would close the window ten seconds on; watch past that.
    const watchedUntil = Date.now() + 12000;
    await waitFor("the countdown's whole length", () => Date.now() > watchedUntil || findWindows(display, "dorvelle").length === 0);
    assert.equal(findWindows(display, "dorvelle").length, 1, "the message stays until the person closes it");
    assert.ok(reported(app, "page").slice(shownAt).every((seen) => !seen["#closes"]), "no countdown after the message");
    assert.equal(latest(app, "page")[".wall"]?.text, "unpaired. make a new code on the phone.");
  });
});
