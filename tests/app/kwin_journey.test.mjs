// The banana under KWin, as a person there meets it: one KWin for the whole
// file, the real app with the watch scenario, the pairing service. What KWin
// decided is asked of KWin itself (a script it runs); pointer input goes
// through its fake-input protocol, so drags and clicks meant for the window
// below are real; screenshots through ScreenShot2. Bare KWin has no tray
// host (that is Plasma's shell), so the tray is not part of this journey.
import { mkdirSync, writeFileSync } from "node:fs";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  tempHome, launchApp, waitFor, waitForWindow, geometry, latest, settledView, startPairingService, countPixels, bananaYellow, pageWhite,
  startSessionBus, join,
  windowBelow,
} from "./harness.mjs";
import { startKWin } from "../support/kwin.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1920, height: 1080 };
const margin = 12;

let kwin, why, service, bus;
before(async () => {
  ({ kwin, why } = await startKWin(screen));
  if (!kwin) return;
  // The app's own session bus: KWin's carries no tray host.
  bus = await startSessionBus();
  service = await startPairingService();
  service.cli("wrote", "2025-03-01");
  service.cli("today", "2025-03-01");
});
after(async () => {
  service?.stop();
  bus?.stop();
  await kwin?.pointer?.stop();
  await kwin?.stop();
});


// KWin's own view of a window, found by its caption.
const described = (title) => kwin.evaluate(`
  const c = workspace.clientList().find((w) => w.caption === ${JSON.stringify(title)});
  if (!c) return null;
  const g = c.frameGeometry;
  return { above: c.keepAbove, sticky: c.onAllDesktops, skipTaskbar: c.skipTaskbar, skipSwitcher: c.skipSwitcher,
    skipPager: c.skipPager, fullScreen: c.fullScreen, rect: [g.x, g.y, g.width, g.height], stackedAt: c.stackingOrder };`);

/** xev's window over the screen: `presses()` lists where it was pressed. */
test("the banana under KWin: placed, above, everywhere, see-through, clicked through, dragged, the page listed", async (t) => {
  if (!kwin) {
    t.skip(`KWin cannot start here: ${why}`);
    return;
  }
  const { display, pointer } = kwin;
  const home = tempHome();
  let step = 0;
  const shot = (name, rect) => kwin.screenshot(`kwin-${String(++step).padStart(2, "0")}-${name}`, rect);
  let below, app;
  try {
    below = await windowBelow(display, screen);
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("kwin") }, null, 2));
    app = launchApp({ display, home, binary: probe, args: [watch], env: bus.env });
    const deskId = await waitForWindow(display, "Dorvelle");
    const desk = () => latest(app, "desk") ?? {};
    const settled = (also) => settledView(display, app, "desk", deskId, { also });
    let rect = await settled((seen) => seen["#sprite"] && latest(app, "input region main")?.rects?.length);

    // Placed 12 px from the bottom-right corner.
    await waitFor("the parked corner", async () => {
      const r = (await described("Dorvelle"))?.rect;
      return r && r[0] + r[2] === screen.width - margin && r[1] + r[3] === screen.height - margin;
    });
    rect = geometry(display, deskId);
    const seen = await described("Dorvelle");
    assert.ok(seen.above && seen.sticky && seen.skipTaskbar && seen.skipPager, `the desk window as KWin has it: ${JSON.stringify(seen)}`);

    // Above the window below even once that one is raised and active.
    await kwin.evaluate(`workspace.activeClient = workspace.clientList().find((w) => w.caption === "under the desk"); return true;`);
    await waitFor("the window below active", () => kwin.evaluate("return workspace.activeClient && workspace.activeClient.caption;").then((c) => c === "under the desk"));
    assert.ok((await described("Dorvelle")).stackedAt > (await described("under the desk")).stackedAt, "the banana went under a raised window");

    // See-through beside the banana: the window below shows there.
    const sprite = desk()["#sprite"];
    assert.ok(sprite.x > 100, `the banana stands at ${sprite.x} in its window`);
    await waitFor("the banana drawn over the window below", () => {
      const banana = shot("banana", { x: rect.x + Math.round(sprite.x), y: rect.y + Math.round(sprite.y), width: Math.round(sprite.width), height: Math.round(sprite.height) });
      const beside = shot("beside", { x: rect.x + 10, y: rect.y + 40, width: 80, height: 80 });
      return countPixels(banana, bananaYellow) > 1000 && countPixels(beside, pageWhite) === 80 * 80;
    });

    // A click beside the banana reaches the window below, through the compositor.
    const at = [rect.x + 100, rect.y + 77];
    const pressed = below.presses().length;
    await waitFor(`the click at ${at} on the window below`, async () => {
      if (below.presses().slice(pressed).some(([px, py]) => px === at[0] && py === at[1])) return true;
      await pointer.click(...at);
      return false;
    }, { every: 1000 });

    // A drag on the banana moves the window with the pointer.
    const from = (await described("Dorvelle")).rect;
    const grip = [Math.round(rect.x + sprite.x + sprite.width / 2), Math.round(rect.y + sprite.y + sprite.height / 2)];
    await pointer.moveTo(...grip);
    await pointer.button(true);
    let to = grip;
    await waitFor("the window dragged", async () => {
      to = [to[0] - 20, to[1] - 10];
      await pointer.moveTo(...to);
      return (await described("Dorvelle")).rect[0] !== from[0];
    });
    await pointer.button(false);
    await waitFor("the window where the pointer left it", async () => {
      const r = (await described("Dorvelle")).rect;
      return r[0] === from[0] + to[0] - grip[0] && r[1] === from[1] + to[1] - grip[1];
    });
    assert.ok(!desk()[".panel.open"], "a drag opened the panel");

    // The page window opens from the panel and is listed; the desk is not.
    const click = async (selector) => {
      const control = await waitFor(`${selector} on screen`, () => desk()[selector]?.width > 0 && desk()[selector]);
      const r = await settled();
      await pointer.click(Math.round(r.x + control.x + control.width / 2), Math.round(r.y + control.y + control.height / 2));
    };
    await click("#sprite");
    await waitFor("the panel open", () => desk()[".panel.open"]);
    if (!desk()["#write"]?.width) await click("#back");
    await click("#write");
    await waitForWindow(display, "dorvelle");
    const page = await waitFor("the page managed by KWin", () => described("dorvelle"));
    assert.ok(!page.skipTaskbar && !page.skipSwitcher && !page.skipPager, `the page as KWin has it: ${JSON.stringify(page)}`);
    shot("page");
  } finally {
    const end = await app?.stop();
    await below?.stop();
    home.remove();
    if (end) assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
});
