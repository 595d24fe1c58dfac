// No view behaves as a browser: a right click outside a text field opens no
// menu, in a field only the edits (undo, redo, cut, copy, paste, delete,
// select all), which work; keys, mouse buttons and scripts that would reload
// or go back leave the page as it is, its photo with it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, latest, reported, settledView, clickControl, pressControl,
  typeInto, shownControl, startPairingService, pageOpenedBy,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenarios = new URL("./scenarios/", import.meta.url).pathname;

// What watch.js and loads.js report, and each right click the page had, told
// in a task after the one that handled it: by then WebKit has asked the
// window for its menu. A body asking for it makes the page's own script
// try to reload and to go back.
const extra = `(() => {
  const d = window.__dorvelle;
  if (!d) return;
  let clicks = 0;
  addEventListener("contextmenu", () => setTimeout(() => d.invoke("probe.report", { what: "right click", value: ++clicks })), true);
  const asked = setInterval(() => {
    if (!document.querySelector("#body")?.value.includes("(reload)")) return;
    clearInterval(asked);
    history.back();
    location.reload();
  }, 150);
})();`;

let display, service, home, app;
before(async () => {
  display = await startDisplay();
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("menus test"), parked: true }));
  const scenario = join(home.home, "menus.js");
  writeFileSync(scenario, ["watch.js", "loads.js"].map((f) => readFileSync(join(scenarios, f), "utf8")).join("\n") + extra);
  app = launchApp({ display, home, binary: probe, args: [scenario] });
});
after(async () => {
  const end = await app?.stop();
  home?.remove();
  service?.stop();
  await display?.stop();
  assert.equal(end?.code, 0, `exit: ${JSON.stringify(end)}; output: ${app?.output.slice(-2000)}`);
});

const x = (...args) => display.x("xdotool", args.map(String));
// The app's popup menus on screen (GTK marks their windows as such).
const menusShown = () => display.x("xwininfo", ["-root", "-children"]).split("\n").map((l) => /^\s+(0x[0-9a-f]+)/.exec(l)?.[1]).filter(Boolean)
  .filter((id) => {
    try {
      return /IsViewable/.test(display.x("xwininfo", ["-id", id])) && /POPUP_MENU/.test(display.x("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]));
    } catch {
      return false; // gone meanwhile
    }
  }).length;
const rightClicks = () => reported(app, "right click").length;
const pageLoads = () => reported(app, "load").filter((l) => l.view === "page").length;

// A right click at `control` that must open no menu: once the view has had
// it, a left press on `then` reaches the view (an open menu would take it).
async function rightClickOpensNothing(what, rect, control, then) {
  const before = rightClicks();
  clickControl(display, rect, control, 3);
  await waitFor(`the right click on ${what}`, () => rightClicks() > before);
  await pressControl(display, app, what, rect, then);
  assert.equal(menusShown(), 0, `a menu opened on ${what}`);
}

// Right-clicks the field and picks the entry `steps` down (negative: up from
// the end) with the keyboard, as the menu lists them.
async function chooseInFieldMenu(rect, field, steps) {
  clickControl(display, rect, field, 3);
  await waitFor("the field's menu", () => menusShown() === 1);
  for (let i = 0; i < Math.abs(steps); i++) x("key", steps > 0 ? "Down" : "Up");
  x("key", "Return");
  await waitFor("the menu closed", () => menusShown() === 0);
}

test("no browser menu or navigation in either view; a text field's menu edits", async () => {
  const deskId = await waitForWindow(display, "Dorvelle");
  const sprite = await waitFor("the banana", () => latest(app, "desk")?.["#sprite"]?.state && latest(app, "desk")["#sprite"]);
  const desk = await settledView(display, app, "desk", deskId);
  await rightClickOpensNothing("desk", desk, sprite, sprite);

  // WebKit lets the page see no release of the right button it kept for its
  // menu, so that press counted only as the end of a chord: tap again.
  if (!latest(app, "desk")[".panel.open"]) await pressControl(display, app, "desk", desk, sprite);
  const write = await shownControl(app, "desk", "#write");
  const page = await pageOpenedBy(display, app, async () => clickControl(display, await settledView(display, app, "desk", deskId), write));
  await typeInto(display, app, "page", page.rect, "#body", "first words (photo)");
  await waitFor("the photo taken", () => latest(app, "page")?.[".thumb"]);
  const seen = latest(app, "page");
  await rightClickOpensNothing("page", page.rect, seen["#save"], seen["#body"]);

  // select all, then cut: the body empties, and the draft follows.
  await chooseInFieldMenu(page.rect, seen["#body"], -1);
  await chooseInFieldMenu(page.rect, seen["#body"], 3);
  await waitFor("the body cut", () => latest(app, "page")?.["#body"]?.text === "");

  // Reload and back, from keys, mouse buttons and the page's own script.
  for (const key of ["F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "XF86Reload", "XF86Back", "BackSpace"]) x("key", key);
  clickControl(display, page.rect, seen["#save"], 8);
  clickControl(display, page.rect, seen["#save"], 9);
  await typeInto(display, app, "page", page.rect, "#body", "(reload)");
  await typeInto(display, app, "page", page.rect, "#body", " still here");
  assert.ok(latest(app, "page")[".thumb"], "the photo is still there");
  assert.equal(pageLoads(), 1, "the page was loaded once");
  assert.equal(menusShown(), 0);
});
