// The settings store and the window position memory as a person meets them:
// the first start parks the banana, an orderly end writes where it stood, and
// the next start puts it back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import {
  startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, sleep, join, existsSync,
  readFileSync, readJson,
} from "./harness.mjs";

const screen = { width: 1280, height: 800 };
let display;
before(async () => (display = await startDisplay(screen)));
after(() => display?.stop());

const storeFile = (home) => join(home.dataDir, "dorvelle.json");
const stateFile = (home) => join(home.dataDir, ".window-state.json");
const mode = (path) => statSync(path).mode & 0o777;
const bottomRight = (r) => ({ x: r.x + r.width, y: r.y + r.height });

// Starts the app and waits until its desk window has stayed put for a while
// (the desk view sizes it once it has laid itself out).
async function start(home) {
  const app = launchApp({ display, home });
  const id = await waitForWindow(display, "Dorvelle");
  const readings = [];
  const rect = await waitFor("the desk window to settle", async () => {
    readings.push(JSON.stringify(geometry(display, id)));
    await sleep(200);
    const recent = readings.slice(-8);
    return recent.length === 8 && recent.every((r) => r === recent[0]) && JSON.parse(recent[0]);
  });
  return { app, id, rect };
}

// The place start-up gives the window before the desk view resizes it.
async function startedAt(id, expected) {
  return waitFor(
    `the window's bottom-right corner at ${JSON.stringify(expected)} while still 376 x 154`,
    () => {
      const r = geometry(display, id);
      if (r.width !== 376 || r.height !== 154) throw new Error(`resized first: ${JSON.stringify(r)}`);
      const corner = bottomRight(r);
      return corner.x === expected.x && corner.y === expected.y && r;
    },
    { timeout: 3000, every: 20 },
  );
}

async function end(app, signal = "SIGTERM") {
  const exited = await app.stop(signal);
  return { ...exited, output: app.output };
}

test("the first start parks the desk window bottom right and writes only the parked key", async () => {
  const home = tempHome();
  try {
    const app = launchApp({ display, home });
    const id = await waitForWindow(display, "Dorvelle");
    const appeared = Date.now();
    // The scheduled save, 100 ms after the key is set.
    const text = await waitFor("the store file", () => existsSync(storeFile(home)) && readFileSync(storeFile(home), "utf8"), {
      timeout: 5000, every: 20,
    });
    assert.ok(Date.now() - appeared < 1000, `written ${Date.now() - appeared} ms after the window appeared`);
    assert.equal(text, '{\n  "parked": true\n}');
    assert.equal(mode(storeFile(home)), 0o600);
    assert.equal(mode(home.dataDir), 0o700);
    // Without a window manager the work area is the whole screen; the margin is 12.
    await startedAt(id, { x: screen.width - 12, y: screen.height - 12 });
    const exited = await end(app);
    assert.equal(exited.code, 0, exited.output);
  } finally {
    home.remove();
  }
});

test("an orderly end writes the positions and the store, any other end writes nothing", async () => {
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
      const exited = await end(app, signal);
      if (!orderly) {
        assert.equal(exited.signal, signal);
        assert.equal(existsSync(stateFile(home)), false, `${signal} wrote the state file`);
        continue;
      }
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
  // Grown as the desk view grows it when its panel opens.
  display.x("xdotool", ["windowsize", first.id, "376", "248"]);
  const atExit = await waitFor("the move and resize", () => {
    const r = geometry(display, first.id);
    return r.x === 333 && r.height === 248 && r;
  });
  assert.equal((await end(first.app)).code, 0);
  return atExit;
}

test("a moved window reopens with its bottom-right corner in the same place, whatever its size", async () => {
  const home = tempHome();
  try {
    const atExit = await moveGrowAndEnd(home);
    for (let run = 0; run < 2; run++) {
      const app = launchApp({ display, home });
      const id = await waitForWindow(display, "Dorvelle");
      await startedAt(id, bottomRight(atExit));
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
