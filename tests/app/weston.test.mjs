// On a Wayland desktop, played by weston's headless backend with XWayland:
// the app (with WAYLAND_DISPLAY set, as a Wayland session has it) is an X11
// client of weston's XWayland, its desk window is shown there and the desk
// view lays itself out and paints; the first start records "parked" and the
// orderly end writes the position as under Xvfb. Weston's X window manager
// places windows itself, so where the window stands is recorded, not asserted.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import {
  startWeston, tempHome, launchApp, waitFor, waitForWindow, geometry, settledView, readJson, join, outputDir,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1280, height: 800 };
const margin = 12;

let weston;
before(async () => (weston = await startWeston({ ...screen, xwayland: true })));
after(() => weston?.stop());

// The window's own picture as X has it, saved under the test output; the
// card is drawn on an otherwise transparent window, whose empty pixels read black.
function windowShot(id, name) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  weston.x("import", ["-window", String(id), file]);
  const raw = execFileSync("convert", [file, "-depth", "8", "rgb:-"], { maxBuffer: 64 << 20 });
  let painted = 0;
  for (let i = 0; i < raw.length; i += 3) if (raw[i] + raw[i + 1] + raw[i + 2] > 60) painted++;
  return { file, painted };
}

test("under weston the app is an XWayland client whose desk is shown, painted and parked", async (t) => {
  const home = tempHome();
  const app = launchApp({ display: weston, home, binary: probe, args: [watch] });
  try {
    // Found on weston's X display, and viewable there.
    const id = await waitForWindow(weston, "Dorvelle");
    assert.match(weston.x("xwininfo", ["-id", id]), /Map State: IsViewable/);
    // The desk view fills the window as X has it, with its pairing card.
    const rect = await settledView(weston, app, "desk", id, { also: (seen) => seen[".pair"]?.width > 0 });
    let shot;
    await waitFor("the card painted", () => (shot = windowShot(id, "weston-desk")).painted > 2000);
    await waitFor("the parked key", () => readJson(join(home.dataDir, "dorvelle.json"))?.parked === true);

    const parked = { x: screen.width - margin - rect.width, y: screen.height - margin - rect.height };
    const placed = geometry(weston, id);
    const frameId = /Parent window id: (0x[0-9a-f]+)/.exec(weston.x("xwininfo", ["-id", id, "-tree"]))[1];
    const frame = geometry(weston, frameId);
    t.diagnostic(`weston placed the ${placed.width}x${placed.height} desk window at ${placed.x},${placed.y} ` +
      `in its ${frame.width}x${frame.height} frame at ${frame.x},${frame.y}; the app parked it at ` +
      `${parked.x},${parked.y}; picture: ${shot.file}`);

    const end = await app.stop();
    assert.equal(end.code, 0, app.output.slice(-2000));
    const state = readJson(join(home.dataDir, ".window-state.json"));
    t.diagnostic(`position written at the end: ${JSON.stringify(state)}`);
    assert.ok(Number.isInteger(state?.main?.x) && Number.isInteger(state?.main?.y), JSON.stringify(state));
  } catch (failure) {
    failure.message += `\nthe app said:\n${app.output.slice(-3000)}\nweston said:\n${weston.log().slice(-3000)}`;
    throw failure;
  } finally {
    await app.stop();
    home.remove();
  }
});
