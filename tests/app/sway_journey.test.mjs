// The banana under sway, as a person there meets it: one sway for the whole
// file (headless, as an unprivileged user), the real app with the watch
// scenario on GDK's Wayland backend, the pairing service. The desk is a
// layer surface, which sway's tree does not list: where it stands is read
// from screenshots (grim) against the workspace's area; pointer input goes
// through the virtual-pointer protocol, so drags and clicks meant for the
// window below are real; swaybar hosts the tray.
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  tempHome, launchApp, waitFor, latest, startPairingService, countPixels, bananaYellow, pageWhite, readJson, existsSync, join,
} from "./harness.mjs";
import { startSway, windowBelow, nodes, asUser, giveToUser } from "../support/sway.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1920, height: 1080 };
const margin = 12;

let sway, why, service;
before(async () => {
  ({ sway, why } = await startSway(screen));
  if (!sway) return;
  service = await startPairingService();
  service.cli("wrote", "2025-03-01");
  service.cli("today", "2025-03-01");
});
after(async () => {
  service?.stop();
  await sway?.pointer?.stop();
  await sway?.stop();
});

const stateFile = (home) => join(home.dataDir, ".window-state.json");

test("the banana under sway: a layer surface in the corner, above, everywhere, clicked through, dragged and remembered, the page floating, the tray in swaybar", async (t) => {
  if (!sway) {
    t.skip(`sway cannot start here: ${why}`);
    return;
  }
  const { pointer } = sway;
  const home = tempHome();
  let step = 0;
  const shot = (name, rect) => sway.screenshot(`sway-${String(++step).padStart(2, "0")}-${name}`, rect);
  let below, app;
  // The session's user may not reach the build (a checkout in a private
  // folder): the app and its scenario are copied into the home it is given.
  const own = join(home.home, "bin");
  mkdirSync(own);
  copyFileSync(probe, join(own, "dorvelle-probe"));
  copyFileSync(watch, join(own, "watch.js"));
  const launch = () => {
    app = launchApp({
      display: { env: sway.env },
      home,
      binary: asUser[0],
      args: [...asUser.slice(1), join(own, "dorvelle-probe"), join(own, "watch.js")],
    });
    return app;
  };
  // The desk laid out in its window and at rest, with its input region set.
  const settled = () => waitFor("the desk at rest", () => {
    const seen = latest(app, "desk");
    return seen?.["#sprite"]?.width > 0 && seen.viewport && !seen.moving && latest(app, "input region main")?.rects?.length && seen;
  });
  // Where the banana's window must stand: its bottom-right corner 12 px in
  // from the workspace's (the bar takes the top).
  const area = () => sway.workspaces().find((w) => w.focused).rect;
  const bananaAt = (name, at, seen) => {
    const s = seen["#sprite"];
    const banana = shot(name, { x: at.x + Math.round(s.x), y: at.y + Math.round(s.y), width: Math.round(s.width), height: Math.round(s.height) });
    return countPixels(banana, bananaYellow) > 1000;
  };
  try {
    below = await windowBelow(sway);
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("sway") }, null, 2));
    giveToUser(home.home);
    launch();
    let seen = await settled();
    assert.match(app.output, /display backend wayland \(/, "the backend chosen and said");
    assert.ok(!nodes(sway.tree()).some((n) => n.name === "Dorvelle"), "the desk is a window sway manages");

    // The keyboard stays with the window that had it: the banana takes it
    // only once pressed.
    assert.ok(nodes(sway.tree()).find((n) => n.name === "under the desk").focused, "the desk took the keyboard as it came");

    // Parked 12 px from the bottom-right corner, over the floating window below.
    const ws = area();
    const corner = { x: ws.x + ws.width - margin - seen.viewport.width, y: ws.y + ws.height - margin - seen.viewport.height };
    sway.command('[title="under the desk"] focus');
    await waitFor("the banana in the corner, over the window below", () => {
      seen = latest(app, "desk");
      return bananaAt("corner", corner, seen) && countPixels(shot("beside", { x: corner.x + 10, y: corner.y + 40, width: 80, height: 80 }), pageWhite) === 80 * 80;
    });

    // On every workspace: the next one is empty, and the banana is there.
    sway.command("workspace 2");
    await waitFor("the banana on workspace 2", () => bananaAt("workspace-2", corner, latest(app, "desk")));
    sway.command("workspace 1");

    // A click beside the banana, inside its window, reaches the window below.
    const at = [corner.x + 100, corner.y + 77];
    const region = latest(app, "input region main").rects;
    assert.ok(!region.some((r) => at[0] - corner.x >= r.x && at[0] - corner.x < r.x + r.width && at[1] - corner.y >= r.y && at[1] - corner.y < r.y + r.height),
      `${at} is outside the banana's input region ${JSON.stringify(region)}`);
    const pressed = below.presses().length;
    await waitFor(`the click at ${at} on the window below`, async () => {
      if (below.presses().slice(pressed).some(([px, py]) => px === at[0] && py === at[1])) return true;
      await pointer.click(...at);
      return false;
    }, { every: 1000 });

    // A drag on the banana moves it with the pointer; the place is written
    // down with its output's name.
    seen = await settled();
    const from = await waitFor("the parked place written", () => existsSync(stateFile(home)) && readJson(stateFile(home)).main);
    assert.deepEqual([from.x + from.width, from.y + from.height], [ws.x + ws.width - margin, ws.y + ws.height - margin], "the place written is the corner's");
    const sprite = seen["#sprite"];
    const grip = [Math.round(corner.x + sprite.x + sprite.width / 2), Math.round(corner.y + sprite.y + sprite.height / 2)];
    await pointer.moveTo(...grip);
    await pointer.button(true);
    let to = grip;
    // The place is written once the window settles: while the pointer
    // moves, the banana is seen following it.
    await waitFor("the drag followed", async () => {
      if (grip[0] - to[0] < 100) {
        to = [to[0] - 20, to[1] - 10];
        await pointer.moveTo(...to);
      }
      return grip[0] - to[0] >= 100 && bananaAt("dragging", { x: from.x + to[0] - grip[0], y: from.y + to[1] - grip[1] }, seen);
    });
    await pointer.button(false);
    const moved = { x: from.x + to[0] - grip[0], y: from.y + to[1] - grip[1] };
    await waitFor("the banana where the pointer left it", () => bananaAt("dragged", moved, latest(app, "desk")));
    assert.ok(!latest(app, "desk")[".panel.open"], "a drag opened the panel");
    const state = await waitFor("the place written", () => {
      const s = readJson(stateFile(home))?.main;
      return s && s.x === moved.x && s.y === moved.y && s;
    });
    assert.ok(state.monitor, `the output named in ${JSON.stringify(state)}`);

    // The page opens from the panel as a floating 480 x 720 sheet. The
    // desk grows and shrinks around its anchored corner: a control's place
    // on screen is read from that corner.
    const right = moved.x + state.width;
    const bottom = moved.y + state.height;
    const click = async (selector) => {
      const at = await waitFor(`${selector} on screen, at rest`, () => {
        const now = latest(app, "desk");
        return now?.[selector]?.width > 0 && !now.moving && now;
      });
      const c = at[selector];
      await pointer.click(Math.round(right - at.viewport.width + c.x + c.width / 2), Math.round(bottom - at.viewport.height + c.y + c.height / 2));
    };
    const desk = () => JSON.stringify(latest(app, "desk"));
    const page = await waitFor("the page mapped", async () => {
      const mapped = nodes(sway.tree()).find((n) => /dorvelle/.test(n.app_id ?? "") && n.pid);
      if (mapped) return mapped;
      // A click the view took for something else is made again, as a person would.
      if (!latest(app, "desk")[".panel.open"]) await click("#sprite");
      else if (!latest(app, "desk")["#write"]?.width) await click("#back");
      else await click("#write");
      return false;
    }, { every: 2000 }).catch((e) => {
      e.message += `; the desk: ${desk()}`;
      throw e;
    });
    assert.equal(page.type, "floating_con", `the page as sway has it: ${JSON.stringify({ type: page.type, rect: page.rect, app_id: page.app_id })}`);
    // The window's own size, inside sway's border.
    assert.deepEqual([page.window_rect.width, page.window_rect.height], [480, 720]);
    await waitFor("the page laid out at its size", () => {
      const v = latest(app, "page")?.viewport;
      return v?.width === 480 && v?.height === 720;
    });
    shot("page");

    // The tray: the status item registered with swaybar's watcher.
    await waitFor("the status item in swaybar", () => /:1\.\d+|org\.kde\.StatusNotifierItem/.test(
      sway.busCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
        "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")));

    // Started again, the banana comes back where it was left.
    const end = await app.stop();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
    launch();
    await waitFor("the banana back where it was left", async () => {
      const again = latest(app, "desk");
      return again?.["#sprite"]?.width > 0 && !again.moving && bananaAt("restored", moved, again);
    });
  } finally {
    const end = await app?.stop();
    await below?.stop();
    home.remove();
    if (end) assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output.slice(-2000)}`);
  }
});
