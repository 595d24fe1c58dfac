// One app per user, tried as a new user would: the app started a second time
// with the same HOME while the first runs. With a session bus the second start
// hands over to the first, which shows and raises its banana; without one it
// hands over through the first's socket in the data directory, or, where the
// first has none, says why and fails. Either way it leaves the data directory
// as it was.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import {
  startDisplay, startTrayHost, tempHome, launchApp, waitFor, findWindows, geometry, property, readJson, join, mkdtempSync,
  tmpdir,
} from "./harness.mjs";

let display;
let tray;
before(async () => {
  display = await startDisplay({ width: 1280, height: 800 });
  tray = await startTrayHost(display);
});
after(async () => {
  for (const app of later) await app.stop("SIGKILL");
  tray?.stop();
  return display?.stop();
});

// A session bus of the test's own, as a desktop session has, but with no
// services to start on demand: the accessibility bus that WebKit asks for
// would otherwise be started on it, and its start-up is not under test.
async function startBus() {
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-bus-"));
  const config = join(dir, "session.conf");
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    daemon.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    daemon.on("exit", (code) => reject(new Error(`dbus-daemon exited ${code}`)));
  });
  return {
    address,
    stop() {
      daemon.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Everything a start could change in the data directory: which files there
// are, their inodes (a rename), sizes, times and bits, and the directory's
// bits. The first app writes where its banana settled whenever it settles,
// so that file is looked at by what it says, and the directory by what it
// holds, not by when they changed.
function snapshot(dir) {
  const look = (path) => {
    const s = statSync(path, { bigint: true });
    return `${s.ino} ${s.size} ${s.mtimeNs} ${(s.mode & 0o7777n).toString(8)}`;
  };
  const files = readdirSync(dir).sort();
  const place = (name) => {
    const { x, y } = JSON.parse(readFileSync(join(dir, name), "utf8")).main ?? {};
    return `at ${x},${y}`;
  };
  return {
    dir: `${(statSync(dir).mode & 0o7777).toString(8)} holding ${files.join(" ")}`,
    ...Object.fromEntries(files.map((name) => [name, name === ".window-state.json" ? place(name) : look(join(dir, name))])),
  };
}

const deskWindows = () => findWindows(display, "Dorvelle");

// Top-most first, as xwininfo lists the root's children.
function stacking() {
  return display.x("xwininfo", ["-root", "-children"]).split("\n").map((line) => /^\s+(0x[0-9a-f]+)/.exec(line)?.[1]).filter(Boolean).map(Number);
}

function clickTrayItem() {
  const ids = display.x("xdotool", ["search", "--onlyvisible", "--classname", "^main$"]).split("\n").filter(Boolean);
  const item = geometry(display, ids[0]);
  display.x("xdotool", ["mousemove", String(item.x + item.width / 2), String(item.y + item.height / 2), "click", "1"]);
}

// The first start, running and settled: its banana shown and the first-run mark stored.
async function startFirst(home, env) {
  const first = launchApp({ display, home, env });
  await waitFor("the desk window", () => deskWindows().length === 1);
  await waitFor("the first-run mark in the store", () => readJson(join(home.dataDir, "dorvelle.json"))?.parked === true);
  return first;
}

// Later starts, stopped at the end should one run on.
const later = [];
async function secondStart(home, env, args = []) {
  const second = launchApp({ display, home, env, args });
  later.push(second);
  return waitFor("the second start to end", () => second.exited && second, { timeout: 30000 });
}

test("with a session bus a second start shows and raises the first's banana, and ends", async () => {
  const bus = await startBus();
  const home = tempHome();
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  let first;
  let cover;
  try {
    first = await startFirst(home, env);
    const [desk] = deskWindows();

    // Hidden from the tray, the banana comes back when the app is started again.
    await waitFor("the tray items", () => {
      try {
        return display.x("xdotool", ["search", "--onlyvisible", "--classname", "^main$"]).trim();
      } catch {
        return false;
      }
    });
    // The first's own write of where its banana settled is in before the
    // look: the place the window has once the card has grown it from its
    // start size (on a busy machine the start size's place is written first).
    await waitFor("the first's settled place on disk", () => {
      const r = geometry(display, desk);
      const place = snapshot(home.dataDir)[".window-state.json"];
      return r.height > 154 && place === `at ${r.x},${r.y}` ? place : null;
    });
    clickTrayItem();
    await waitFor("the banana to hide", () => deskWindows().length === 0);
    const before = snapshot(home.dataDir);
    const second = await secondStart(home, env);
    assert.equal(second.exited.code, 0, second.output);
    await waitFor("the banana to show", () => deskWindows().length === 1);
    assert.deepEqual(deskWindows(), [desk], "the first's own window, and no other");
    assert.deepEqual(snapshot(home.dataDir), before, "the second start changed nothing");

    // Covered by another window, the banana is raised above it.
    cover = spawn("xmessage", ["-geometry", "900x700+200+50", "covering the banana"], {
      env: { ...process.env, ...display.env },
      stdio: "ignore",
    });
    const coverId = Number(await waitFor("the covering window", () => {
      try {
        return display.x("xdotool", ["search", "--onlyvisible", "--name", "^xmessage$"]).split("\n")[0];
      } catch {
        return false;
      }
    }));
    await waitFor("the cover on top", () => stacking().indexOf(coverId) < stacking().indexOf(Number(desk)));
    const third = await secondStart(home, env);
    assert.equal(third.exited.code, 0, third.output);
    await waitFor("the banana above the cover", () => {
      const order = stacking();
      return order.indexOf(Number(desk)) < order.indexOf(coverId);
    });
    assert.deepEqual(deskWindows(), [desk]);
    assert.deepEqual(snapshot(home.dataDir), before);
    assert.equal(first.exited, null, "the first runs on");
  } finally {
    cover?.kill();
    const end = await first?.stop();
    bus.stop();
    home.remove();
    assert.equal(end?.code, 0, `first: ${JSON.stringify(end)}; output: ${first?.output}`);
  }
});

test("without a session bus later starts hand --write, --toggle and a plain start over the first's socket", async () => {
  const home = tempHome();
  const env = { DBUS_SESSION_BUS_ADDRESS: "disabled:" };
  const pageWindows = () => findWindows(display, "dorvelle");
  let first;
  try {
    first = await startFirst(home, env);
    const [desk] = deskWindows();
    await waitFor("the first's settled place on disk", () => snapshot(home.dataDir)[".window-state.json"]);
    const files = snapshot(home.dataDir).dir;
    assert.match(files, /^700 holding .*\.dorvelle\.socket/);

    const others = pageWindows();
    const write = await secondStart(home, env, ["--write"]);
    assert.equal(write.exited.code, 0, write.output);
    // The tray host's items bear the name too: the page is the window that is new.
    const page = await waitFor("the first's page", () => pageWindows().find((id) => !others.includes(id)));
    assert.match(property(display, page, "_NET_WM_PID"), new RegExp(`= ${first.child.pid}$`), "the first's page");
    const hide = await secondStart(home, env, ["--toggle"]);
    assert.equal(hide.exited.code, 0, hide.output);
    await waitFor("the banana hidden", () => deskWindows().length === 0);
    const show = await secondStart(home, env);
    assert.equal(show.exited.code, 0, show.output);
    await waitFor("the banana back", () => deskWindows().length === 1);
    assert.deepEqual(deskWindows(), [desk], "the first's own window, and no other");
    assert.deepEqual(pageWindows().filter((id) => !others.includes(id)), [page], "one page");
    assert.equal(snapshot(home.dataDir).dir, files, "no later start left a file");
    assert.equal(first.exited, null, "the first runs on");
  } finally {
    const end = await first?.stop();
    home.remove();
    assert.equal(end?.code, 0, `first: ${JSON.stringify(end)}; output: ${first?.output}`);
  }
});

test("without a session bus or a socket a second start says why, fails, and touches nothing", async () => {
  const home = tempHome();
  // No bus to be found, and none started on the way.
  const env = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/dorvelle-test-bus" };
  // Something not ours where the first's socket would go.
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, ".dorvelle.socket"), "not a socket");
  let first;
  try {
    first = await startFirst(home, env);
    const [desk] = deskWindows();
    assert.match(first.output, /later starts cannot reach this one: .*\.dorvelle\.socket is in the way/);
    await waitFor("the first's settled place on disk", () => snapshot(home.dataDir)[".window-state.json"]);
    const before = snapshot(home.dataDir);
    const second = await secondStart(home, env, ["--write"]);
    assert.notEqual(second.exited.code, 0, second.output);
    assert.match(second.output, /dorvelle is already running \(process \d+\) for .*com\.quentaro\.dorvelle\.desktop but cannot be reached: it runs without a session bus, and without a socket/);
    assert.deepEqual(deskWindows(), [desk]);
    assert.deepEqual(snapshot(home.dataDir), before, "the second start changed nothing");
    assert.equal(first.exited, null, "the first runs on");
  } finally {
    const end = await first?.stop();
    home.remove();
    assert.equal(end?.code, 0, `first: ${JSON.stringify(end)}; output: ${first?.output}`);
  }
});
