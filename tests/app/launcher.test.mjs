// Writing from anywhere, under a real window manager (openbox): `dorvelle
// --write` started while the app runs opens the page in the running app,
// `--toggle` hides and shows its banana, and a first start with --write
// comes up with the page open. The page is an ordinary window, found in the
// window manager's client list (its taskbar, pager and Alt+Tab) with its
// name and icon; the banana stays off them. Unknown options are refused.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import {
  startDisplay, startSessionBus, startWatcher, tempHome, launchApp, waitFor, waitForWindow, findWindows, property,
  cleanEnv, appBinary,
} from "./harness.mjs";

let display, bus, watcher;
before(async () => {
  display = await startDisplay({ windowManager: "openbox" });
  bus = await startSessionBus();
  watcher = startWatcher(bus);
});
after(async () => {
  for (const app of later) await app.stop("SIGKILL");
  await watcher?.stop();
  bus?.stop();
  return display?.stop();
});

const deskWindows = () => findWindows(display, "Dorvelle");
const pageWindows = () => findWindows(display, "dorvelle");
const clients = () => [...display.x("xprop", ["-root", "_NET_CLIENT_LIST"]).matchAll(/0x[0-9a-f]+/g)].map((m) => parseInt(m[0], 16));
const stacking = () => [...display.x("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"]).matchAll(/0x[0-9a-f]+/g)].map((m) => parseInt(m[0], 16));
const states = (id) => [...property(display, id, "_NET_WM_STATE").matchAll(/_NET_WM_STATE_([A-Z_]+)/g)].map((m) => m[1]);
const pidOf = (id) => Number(/= (\d+)/.exec(property(display, id, "_NET_WM_PID"))?.[1]);

// A window the window manager has taken in: listed and given a workspace.
async function managed(id, what) {
  await waitFor(`${what} managed by the window manager`, () => clients().includes(Number(id)) && /= \d+/.test(property(display, id, "_NET_WM_DESKTOP")));
}

// Later starts, stopped at the end should one run on.
const later = [];
async function startAgain(home, args) {
  const again = launchApp({ display, home, args, env: bus.env });
  later.push(again);
  return waitFor(`dorvelle ${args.join(" ")} to end`, () => again.exited && again, { timeout: 60000 });
}

test("a later start hands --write and --toggle to the running app; the page is a window to find", async () => {
  const home = tempHome();
  const first = launchApp({ display, home, env: bus.env });
  let cover;
  try {
    const desk = Number(await waitForWindow(display, "Dorvelle"));
    await managed(desk, "the desk window");
    assert.equal(pageWindows().length, 0);

    const write = await startAgain(home, ["--write"]);
    assert.equal(write.exited.code, 0, write.output);
    const page = Number(await waitForWindow(display, "dorvelle"));
    assert.equal(pidOf(page), first.child.pid, "the running app's page, not one of the later start's");
    await managed(page, "the page window");

    // In the window list with its name and icon; the banana keeps off it.
    const pageStates = states(page);
    assert.ok(!pageStates.includes("SKIP_TASKBAR") && !pageStates.includes("SKIP_PAGER"), `page: ${pageStates}`);
    assert.match(property(display, page, "_NET_WM_NAME"), /= "dorvelle"$/);
    assert.match(property(display, page, "_NET_WM_ICON"), /_NET_WM_ICON\(CARDINAL\) =/);
    assert.match(property(display, page, "WM_CLASS"), /"dorvelle"/i);
    const deskStates = states(desk);
    assert.ok(deskStates.includes("SKIP_TASKBAR") && deskStates.includes("SKIP_PAGER"), `desk: ${deskStates}`);

    // Covered by another window, the page comes forward again, and stays one.
    cover = spawn("xmessage", ["-name", "over-the-page", "-geometry", "1000x700+100+50", "over the page"], {
      env: { ...process.env, ...display.env },
      stdio: "ignore",
    });
    const coverId = Number(await waitFor("the covering window", () => display.x("xdotool", ["search", "--onlyvisible", "--classname", "over-the-page"]).split("\n").filter(Boolean)[0]));
    display.x("xdotool", ["windowactivate", "--sync", String(coverId)]);
    display.x("xdotool", ["windowraise", String(coverId)]);
    await waitFor("the cover above the page", () => stacking().indexOf(coverId) > stacking().indexOf(page));
    const again = await startAgain(home, ["--write"]);
    assert.equal(again.exited.code, 0, again.output);
    await waitFor("the page above the cover", () => stacking().indexOf(page) > stacking().indexOf(coverId));
    assert.deepEqual(pageWindows(), [String(page)], "the same page window, and no other");

    // --toggle does what the tray's left click does.
    const hide = await startAgain(home, ["--toggle"]);
    assert.equal(hide.exited.code, 0, hide.output);
    await waitFor("the banana hidden", () => deskWindows().length === 0);
    assert.deepEqual(pageWindows(), [String(page)], "the page stays");
    const show = await startAgain(home, ["--toggle"]);
    assert.equal(show.exited.code, 0, show.output);
    await waitFor("the banana back", () => deskWindows().length === 1);
    assert.deepEqual(deskWindows(), [String(desk)], "the first's own desk window");
    assert.equal(first.exited, null, "the first runs on");
  } finally {
    cover?.kill();
    const end = await first.stop();
    home.remove();
    assert.equal(end.code, 0, `first: ${JSON.stringify(end)}; output: ${first.output}`);
  }
});

test("with none running, --write starts the app with the page open", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, args: ["--write"], env: bus.env });
  try {
    const desk = Number(await waitForWindow(display, "Dorvelle"));
    const page = Number(await waitForWindow(display, "dorvelle"));
    assert.equal(pidOf(page), app.child.pid);
    assert.equal(pidOf(desk), app.child.pid);
    await managed(page, "the page window");
    assert.ok(!states(page).includes("SKIP_TASKBAR"), `page: ${states(page)}`);
    assert.equal(app.exited, null, app.output);
  } finally {
    const end = await app.stop();
    home.remove();
    assert.equal(end.code, 0, `output: ${app.output}`);
  }
});

test("unknown options are refused with a clear message before anything starts", () => {
  const home = tempHome();
  try {
    const run = (args) => spawnSync(appBinary, args, { env: cleanEnv({ HOME: home.home, ...display.env, ...bus.env }), encoding: "utf8", timeout: 60000 });
    const cases = [
      [["--wirte"], /dorvelle: unknown option --wirte \(try --help\)/],
      [["--write", "--toggle"], /dorvelle: --write and --toggle cannot be given together/],
      [["notes.txt"], /dorvelle: unexpected argument notes\.txt/],
    ];
    for (const [args, message] of cases) {
      const r = run(args);
      assert.equal(r.status, 2, `${args}: ${r.stderr}`);
      assert.match(r.stderr, message);
    }
    const help = run(["--help"]);
    assert.equal(help.status, 0, help.stderr);
    assert.match(help.stdout, /--write/);
    assert.match(help.stdout, /--toggle/);
    assert.deepEqual(deskWindows(), [], "nothing started");
  } finally {
    home.remove();
  }
});
