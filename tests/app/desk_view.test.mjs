// The banana in the real app: pair it with a fresh code from the local
// pairing service by typing as a person would, open the panel, watch the
// window grow around its bottom-right corner, and see the peel once the
// service's day has moved on.
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, screenshot, countPixels, bananaYellow, cream, readJson,
  startPairingService, latest, reported,
} from "./harness.mjs";

// The app with the watch scenario, which only reports what is on screen: its
// document's visibility tells when hiding the window has reached the view.
const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, service;
const cli = (...args) => service.cli(...args);

before(async () => {
  display = await startDisplay({ compositor: true });
  service = await startPairingService();
  cli("phone", "--banana", "ned", "--name", "", "--present");
  cli("wrote", "2025-03-01");
  cli("today", "2025-03-01");
});
after(() => {
  service?.stop();
  return display?.stop();
});

const x = (...args) => display.x("xdotool", args.map(String));

function look(id, name) {
  const rect = geometry(display, id);
  return { rect, shot: screenshot(display, name, rect) };
}

// The sprite area: 8 px from the right, 6 px from the bottom, 120 px square.
function spriteArea(rect) {
  return { x: rect.x + rect.width - 8 - 120, y: rect.y + rect.height - 6 - 120, width: 120, height: 120 };
}

test("pair by typing a code, open the panel, and see the peel when the days run out", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  try {
    const id = await waitForWindow(display, "Dorvelle");
    // The card asks for at least the "more" height.
    await waitFor("the pairing card", () => {
      const { rect, shot } = look(id, "desk-view-card");
      return rect.height >= 248 && countPixels(shot, cream) > 20000;
    });
    let { rect } = look(id, "desk-view-card");

    // Without a window manager the keyboard follows the pointer: keep it on the card.
    x("mousemove", rect.x + rect.width - 100, rect.y + rect.height - 40);
    const code = cli("code");
    x("type", "--delay", "60", `${code.slice(0, 3).toLowerCase()} ${code.slice(3)}`);
    x("key", "Return");

    await waitFor("the token in the store", () => readJson(join(home.dataDir, "dorvelle.json"))?.token);
    const idle = await waitFor("the banana", () => {
      const seen = look(id, "desk-view-here");
      const banana = screenshot(display, "desk-view-here-sprite", spriteArea(seen.rect));
      return seen.rect.height === 154 && countPixels(banana, bananaYellow) > 1500 ? seen : null;
    });
    assert.deepEqual([idle.rect.width, idle.rect.height], [376, 154]);

    // The window draws the banana's frames over the view: a frame change
    // neither repaints the view nor makes it anew (which a change of its
    // size would, and its layout would see). Counted from a frame change
    // well after the view's own slide has ended, whose repaints do renew
    // it; three changes, the third long after what the first two set going.
    const rest = await waitFor("the view at rest", () => (latest(app, "desk")?.moving === false ? Date.now() : null));
    await waitFor("a frame change after the view has settled", () => reported(app, "drawn").some((d) => d.at > rest + 2000), { timeout: 60000 });
    const sizesBefore = latest(app, "desk").resizes;
    const since = Date.now();
    await waitFor("three frame changes", () => reported(app, "drawn").filter((d) => d.at > since).length >= 3, { timeout: 60000 });
    assert.equal(latest(app, "desk").resizes, sizesBefore, "the view's size changed with the banana's frames");
    const corner = [idle.rect.x + idle.rect.width, idle.rect.y + idle.rect.height];

    // A click on the banana opens the panel; the window grows to the talk size around its corner.
    const sprite = spriteArea(idle.rect);
    x("mousemove", sprite.x + 60, sprite.y + 70);
    x("click", 1);
    const talk = await waitFor("the talk size", () => {
      const seen = look(id, "desk-view-talk");
      return seen.rect.height >= 168 && countPixels(seen.shot, cream) > 15000 ? seen : null;
    });
    // Grown in one change: the corner is in place the moment the size is.
    ({ rect } = talk);
    assert.equal(rect.width, 376);
    assert.ok(rect.height >= 168, `height ${rect.height}`);
    assert.deepEqual([rect.x + rect.width, rect.y + rect.height], corner, `moved to ${JSON.stringify(rect)}`);
    assert.ok(talk);

    // The service's day moves on five days; on the next refresh the banana has gone.
    cli("today", "2025-03-06");
    x("windowunmap", "--sync", id);
    await waitFor("the desk hidden", () => latest(app, "desk")?.visibility === "hidden");
    x("windowmap", "--sync", id);
    await waitFor("the peel", () => {
      const seen = look(id, "desk-view-gone");
      const area = screenshot(display, "desk-view-gone-sprite", spriteArea(seen.rect));
      const n = countPixels(area, bananaYellow);
      // The peel is a small bar, far smaller than a banana.
      return n > 300 && n < 1400;
    });
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output}`);
  }
});
