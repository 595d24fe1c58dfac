// Under a real window manager (openbox with xcompmgr): the desk window stays
// above a normal window raised over it, is on every workspace and in no task
// bar or pager; the window manager's close hides the banana and the tray's
// "show or hide" brings it back where it stood and focused, a corner chosen
// while hidden shows it in that corner and leaves the focus where it was;
// the page window closes as its own close does.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  startDisplay, startSessionBus, startWatcher, chooseFromMenu, tempHome, launchApp, waitFor, waitForWindow,
  findWindows, geometry, property, settledView, latest, deskShown } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, bus;
before(async () => {
  display = await startDisplay({ windowManager: "openbox" });
  bus = await startSessionBus();
});
after(() => {
  bus?.stop();
  return display?.stop();
});

const hex = (id) => `0x${Number(id).toString(16)}`;
const viewable = (id) => /Map State: IsViewable/.test(display.x("xwininfo", ["-id", id]));
// Client windows, bottom to top, as the window manager stacks them.
const stacking = () => [...display.x("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"]).matchAll(/0x[0-9a-f]+/g)].map((m) => parseInt(m[0], 16));
const active = () => parseInt(/0x[0-9a-f]+/.exec(display.x("xprop", ["-root", "_NET_ACTIVE_WINDOW"]))?.[0] ?? "0", 16);
// What the window asked of the window manager at its last map: 0 is "do
// not focus me". GDK keeps it on the window itself, or on a window of its
// own named there where the window manager reads it from that.
const userTime = (id) => {
  const read = (w) => /= (\d+)/.exec(display.x("xprop", ["-id", String(w), "_NET_WM_USER_TIME"]))?.[1];
  const holder = /window id # (0x[0-9a-f]+)/.exec(property(display, id, "_NET_WM_USER_TIME_WINDOW"))?.[1];
  const time = read(id) ?? (holder && read(holder));
  return time === undefined ? "none" : Number(time);
};
const currentWorkspace = () => Number(/= (\d+)/.exec(display.x("xprop", ["-root", "_NET_CURRENT_DESKTOP"]))[1]);

test("the desk window is above, on every workspace, in no task bar; close requests hide it", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [watch], env: bus.env });
  const watcher = startWatcher(bus);
  let other, working;
  try {
    const desk = Number(await waitForWindow(display, "Dorvelle"));
    await waitFor("the window manager's state for the desk window", () => {
      const state = property(display, desk, "_NET_WM_STATE");
      return ["ABOVE", "SKIP_TASKBAR", "SKIP_PAGER"].every((s) => state.includes(`_NET_WM_STATE_${s}`));
    });
    await waitFor("the desk window on every workspace", () => /= 4294967295/.test(property(display, desk, "_NET_WM_DESKTOP")));

    // A normal window over the banana, activated and raised: the banana stays on top.
    const rect = geometry(display, desk);
    other = spawn("xmessage", ["-name", "over-the-banana", "-geometry", `500x400+${Math.max(0, rect.x - 100)}+${Math.max(0, rect.y - 100)}`, "over the banana"], {
      env: { ...process.env, DISPLAY: display.display },
      stdio: "ignore",
    });
    const otherId = Number(await waitFor("the other window", () => display.x("xdotool", ["search", "--onlyvisible", "--classname", "over-the-banana"]).split("\n").filter(Boolean)[0]));
    display.x("xdotool", ["windowactivate", "--sync", String(otherId)]);
    display.x("xdotool", ["windowraise", String(otherId)]);
    await waitFor("both stacked, the desk window above", () => {
      const order = stacking();
      return order.includes(otherId) && order.indexOf(desk) > order.indexOf(otherId);
    });

    // Another workspace: the banana is still on screen, the other window is not.
    display.x("wmctrl", ["-s", "1"]);
    await waitFor("the second workspace", () => currentWorkspace() === 1);
    await waitFor("the other window hidden with its workspace", () => !viewable(otherId));
    assert.ok(viewable(desk), "the desk window stays on screen");
    display.x("wmctrl", ["-s", "0"]);
    await waitFor("the first workspace", () => currentWorkspace() === 0 && viewable(otherId));

    // Close requests through the window manager hide the banana; the tray brings it back.
    await waitFor("both items registered", () => watcher.registrations().length === 2);
    const closes = [
      ["the window manager's close", () => display.x("wmctrl", ["-i", "-c", hex(desk)])],
      ["Alt+F4", () => {
        display.x("xdotool", ["windowactivate", "--sync", String(desk)]);
        display.x("xdotool", ["key", "--clearmodifiers", "alt+F4"]);
      }],
    ];
    // Back where it was, not where the window manager would place a new window.
    const where = await settledView(display, app, "desk", desk);
    for (const [what, close] of closes) {
      close();
      await waitFor(`the banana hidden by ${what}`, () => !deskShown(display));
      assert.equal(app.exited, null, "the app keeps running");
      chooseFromMenu(bus, watcher.registrations(), "show or hide the banana");
      await waitFor(`the banana back after ${what}`, () => deskShown(display));
      assert.equal(findWindows(display, "Dorvelle")[0], String(desk), "the same desk window");
      assert.deepEqual(await settledView(display, app, "desk", desk), where, `where the banana stands after ${what}: ${JSON.stringify(latest(app, "desk"))}`);
      await waitFor(`the banana given the focus after ${what}`, () => active() === desk);
    }

    // A corner chosen while the banana is hidden is where it shows, and the
    // window the person works in keeps the focus. The app's last input is
    // newer than any openbox saw (a key only the banana gets), so openbox
    // would let a window that asks for the focus on its map take it.
    display.x("xdotool", ["windowactivate", "--sync", String(desk)]);
    display.x("xdotool", ["key", "shift"]);
    display.x("wmctrl", ["-i", "-c", hex(desk)]);
    await waitFor("the banana hidden", () => !deskShown(display));
    working = spawn("xmessage", ["-name", "typing-here", "-geometry", "300x200+600+300", "typing here"], {
      env: { ...process.env, DISPLAY: display.display },
      stdio: "ignore",
    });
    const workingId = Number(await waitFor("the window worked in", () => display.x("xdotool", ["search", "--onlyvisible", "--classname", "typing-here"]).split("\n").filter(Boolean)[0]));
    await waitFor("the window worked in focused", () => active() === workingId);
    chooseFromMenu(bus, watcher.registrations(), "top left");
    await waitFor("the banana shown by the corner", () => deskShown(display));
    const topLeft = await settledView(display, app, "desk", desk);
    assert.deepEqual([topLeft.x, topLeft.y], [12, 12], JSON.stringify(topLeft));
    assert.equal(active(), workingId, "the focus stays where it was");
    assert.equal(userTime(desk), 0, "mapped asking not to be focused");

    // The page window: the window manager's close closes it, and "write" opens it anew.
    for (const round of [1, 2]) {
      chooseFromMenu(bus, watcher.registrations(), "write");
      const page = await waitForWindow(display, "dorvelle");
      display.x("wmctrl", ["-i", "-c", hex(page)]);
      await waitFor(`the page window closed (${round})`, () => findWindows(display, "dorvelle").length === 0);
    }
    assert.ok(deskShown(display));
    assert.equal(app.exited, null, app.output);
  } finally {
    other?.kill();
    working?.kill();
    await watcher.stop();
    await app.stop();
    home.remove();
  }
});
