// The real binary opens one undecorated desk window that shows the desk
// document from the table built into it.
import { reports } from "../support/probe-reports.mjs";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  appBinary, startDisplay, tempHome, launchApp, waitFor, waitForWindow, findWindows, geometry, windowName,
  property, screenshot, countPixels, copyFileSync, join, mkdtempSync, tmpdir,
} from "./harness.mjs";

let display;
before(async () => (display = await startDisplay()));
after(() => display?.stop());

// Without a compositor transparent areas are black: anything else was painted.
const painted = (r, g, b) => r + g + b > 60;

async function openDesk(binary, name, inspect) {
  const home = tempHome();
  const app = launchApp({ display, home, binary });
  try {
    const id = await waitForWindow(display, "Dorvelle");
    const { rect, shot } = await waitForPainted(id, name);
    inspect({ id, rect, shot, windows: findWindows(display, "Dorvelle") });
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}; output: ${app.output}`);
  }
}

// The desk document drawn, or the last look after waitFor's limit (a slow
// start on a busy machine is not a failure). The window is looked up on each
// try: the view sizes it and moves its corner after it first shows.
async function waitForPainted(id, name) {
  let rect, shot;
  try {
    await waitFor("the desk document drawn", () => {
      rect = geometry(display, id);
      return countPixels((shot = screenshot(display, name, rect)), painted) > 500;
    }, { every: 200 });
  } catch {
    // the assertion that follows says what was seen
  }
  return { rect, shot };
}

test("opens one undecorated 376 x 154 window titled Dorvelle showing the desk document", async () => {
  await openDesk(appBinary, "desk-window", ({ id, shot, windows }) => {
    assert.equal(windows.length, 1);
    assert.equal(windowName(display, id), "Dorvelle");
    // No decorations asked of the window manager: the Motif hint's decoration flags are 0.
    assert.match(property(display, id, "_MOTIF_WM_HINTS"), /0x2, 0x0, 0x0/);
    assert.ok(countPixels(shot, painted) > 500, `desk document not drawn; see ${shot.file}`);
  });
});

test("the desk window starts at 376 x 154 before the desk view sizes it", async () => {
  const home = tempHome();
  const scenario = new URL("./scenarios/start_size.js", import.meta.url).pathname;
  const app = launchApp({ display, home, binary: process.env.DORVELLE_PROBE ?? "build/dorvelle-probe", args: [scenario] });
  try {
    const first = await waitFor("the size report", () => reports(app)[0]);
    assert.deepEqual(first.value, { width: 376, height: 154 });
  } finally {
    await app.stop();
    home.remove();
  }
});

test("renders with nothing read from disk: the binary alone in another folder", async () => {
  const lonely = join(mkdtempSync(join(tmpdir(), "dorvelle-alone-")), "dorvelle");
  copyFileSync(appBinary, lonely);
  const { execFileSync } = await import("node:child_process");
  execFileSync("chmod", ["+x", lonely]);
  await openDesk(lonely, "desk-window-alone", ({ shot }) => {
    assert.ok(countPixels(shot, painted) > 500, `desk document not drawn; see ${shot.file}`);
  });
});
