// The settings store and the window position memory as a person meets them:
// the first start parks the banana, an orderly end writes where it stood, and
// the next start puts it back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import {
  startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, join, existsSync,
  readFileSync, readJson, settledView,
} from "./harness.mjs";

// The app with the watch scenario, which only reports what is on screen.
const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;
const launch = (home) => launchApp({ display, home, binary: probe, args: [watch] });

const screen = { width: 1280, height: 800 };
let display;
before(async () => (display = await startDisplay(screen)));
after(() => display?.stop());

const storeFile = (home) => join(home.dataDir, "dorvelle.json");
const stateFile = (home) => join(home.dataDir, ".window-state.json");
const mode = (path) => statSync(path).mode & 0o777;
const bottomRight = (r) => ({ x: r.x + r.width, y: r.y + r.height });

// The desk view has sized the window around the pairing card (it asks for at
// least the panel's "more" height) and the window has that size.
const sizedForTheCard = (app, id) =>
  settledView(display, app, "desk", id, { also: (seen) => seen[".pair"] && seen.viewport.height >= 248 });

// Starts the app and waits until the desk view has sized its window.
async function start(home) {
  const app = launch(home);
  const id = await waitForWindow(display, "Dorvelle");
  return { app, id, rect: await sizedForTheCard(app, id) };
}

// Where start-up put the window: the desk view resizes it around its
// bottom-right corner, so that corner is where start-up put it.
async function startedAt(app, id, expected) {
  const r = await sizedForTheCard(app, id);
  assert.deepEqual(bottomRight(r), expected, JSON.stringify(r));
  return r;
}

async function end(app, signal = "SIGTERM") {
  const exited = await app.stop(signal);
  return { ...exited, output: app.output };
}

test("the first start parks the desk window bottom right and writes only the parked key", async () => {
  const home = tempHome();
  try {
    const app = launch(home);
    const id = await waitForWindow(display, "Dorvelle");
    // The scheduled save, shortly after the key is set.
    const text = await waitFor("the store file", () => existsSync(storeFile(home)) && readFileSync(storeFile(home), "utf8"), {
      every: 20,
    });
    assert.equal(text, '{\n  "parked": true\n}');
    assert.equal(mode(storeFile(home)), 0o600);
    assert.equal(mode(home.dataDir), 0o700);
    // Without a window manager the work area is the whole screen; the margin is 12.
    await startedAt(app, id, { x: screen.width - 12, y: screen.height - 12 });
    const exited = await end(app);
    assert.equal(exited.code, 0, exited.output);
  } finally {
    home.remove();
  }
});

test("an orderly end writes the positions and the store; a kill finds the settled move written", async () => {
  const cases = [
    { signal: "SIGTERM", orderly: true },
    { signal: "SIGINT", orderly: true },
    { signal: "SIGKILL", orderly: false },
  ];
  for (const { signal, orderly } of cases) {
    const home = tempHome();
    try {
      const { app, id } = await start(home);
      display.x("xdotool", ["windowmove", id, "200", "300"]);
      await waitFor("the move", () => geometry(display, id).x === 200);
      const rect = geometry(display, id);
      if (!orderly) {
        // Nothing runs at a kill: the move is on disk because it was written
        // a second after it settled.
        await waitFor("the settled move written", () => existsSync(stateFile(home)) && readJson(stateFile(home)).main.x === rect.x);
        const exited = await end(app, signal);
        assert.equal(exited.signal, signal);
        assert.deepEqual({ x: readJson(stateFile(home)).main.x, y: readJson(stateFile(home)).main.y }, { x: rect.x, y: rect.y });
        continue;
      }
      const exited = await end(app, signal);
      assert.equal(exited.code, 0, `${signal}: ${exited.output}`);
      const state = readJson(stateFile(home));
      assert.deepEqual(Object.keys(state), ["main"]);
      assert.deepEqual(
        { x: state.main.x, y: state.main.y, width: state.main.width, height: state.main.height },
        { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
        signal,
      );
      assert.equal(mode(stateFile(home)), 0o600);
      assert.equal(readFileSync(storeFile(home), "utf8"), '{\n  "parked": true\n}');
    } finally {
      home.remove();
    }
  }
});

// Moves and resizes the window as the user and the desk view would, ends the
// app in the orderly way, and returns the window's last geometry.
async function moveGrowAndEnd(home) {
  const first = await start(home);
  display.x("xdotool", ["windowmove", first.id, "333", "222"]);
  // Grown as the desk view grows it when its panel opens. A window manager
  // holds the window to the size its hints fix, so there only the move.
  if (!display.windowManager) display.x("xdotool", ["windowsize", first.id, "376", "248"]);
  const atExit = await waitFor("the move and resize", () => {
    const r = geometry(display, first.id);
    return r.x === 333 && (display.windowManager || r.height === 248) && r;
  });
  assert.equal((await end(first.app)).code, 0);
  return atExit;
}

test("a moved window reopens with its bottom-right corner in the same place, whatever its size", async () => {
  const home = tempHome();
  try {
    const atExit = await moveGrowAndEnd(home);
    for (let run = 0; run < 2; run++) {
      const app = launch(home);
      const id = await waitForWindow(display, "Dorvelle");
      await startedAt(app, id, bottomRight(atExit));
      assert.equal((await end(app)).code, 0, app.output);
    }
  } finally {
    home.remove();
  }
});

test(
  "after the desk view has sized the reopened window its bottom-right corner is still in place",
  async () => {
    const home = tempHome();
    try {
      const atExit = await moveGrowAndEnd(home);
      const again = await start(home);
      assert.deepEqual(bottomRight(again.rect), bottomRight(atExit), JSON.stringify(again.rect));
      assert.equal((await end(again.app)).code, 0);
    } finally {
      home.remove();
    }
  },
);

test("a remembered point on a display no longer there is ignored", async () => {
  const home = tempHome();
  try {
    const first = await start(home);
    assert.equal((await end(first.app)).code, 0);
    const state = readJson(stateFile(home));
    state.main.x = 5000;
    state.main.y = 4000;
    state.main.monitor = "a display no longer there";
    const { writeFileSync } = await import("node:fs");
    writeFileSync(stateFile(home), JSON.stringify(state));
    const again = await start(home);
    // Parked already, so not moved to the corner either: where the platform put it.
    assert.ok(again.rect.x < screen.width && again.rect.y < screen.height, JSON.stringify(again.rect));
    assert.notDeepEqual(bottomRight(again.rect), { x: screen.width - 12, y: screen.height - 12 });
    assert.equal((await end(again.app)).code, 0);
  } finally {
    home.remove();
  }
});
