// The banana rests while the person is away: with the X server's screen
// saver on, the window puts up no frame; with it off again, the banana goes
// on at the picture its schedule has for that moment.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { spawn, execFileSync } from "node:child_process";
import {
  startDisplay, tempHome, launchApp, waitFor, join, startPairingService, startSessionBus, reported, reports, quietPeriod,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const stubBinary = process.env.DORVELLE_SCREEN_SAVER_STUB ?? "build/dorvelle-screen-saver-stub";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display, service;
before(async () => {
  display = await startDisplay({ width: 1024, height: 700 });
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  // Restless: two days since the last page, a picture about every second.
  service.cli("wrote", "2025-03-10");
  service.cli("today", "2025-03-12");
});
after(async () => {
  await service?.stop();
  return display?.stop();
});

const saver = (what) => display.x("xset", ["s", what]);

// Where the sheet stands behind the box, as the probe reports a drawing.
const pictureOf = (args, cell) => `${Math.round(-cell.x * args.frame.scale)},${Math.round(-cell.y * args.frame.scale)}`;

// Each picture a handed-over play puts up, with when, from the probe's
// report of what the view handed the window.
function playOf(handed) {
  const { at, args } = handed;
  return [{ at, picture: pictureOf(args, args.frame.cell) }, ...(args.then ?? []).map((s) => ({ at: at + s.after_ms, picture: pictureOf(args, s.cell) }))];
}

// The picture a play has at `at`: the last one due by then.
const dueAt = (play, at) => play.filter((p) => p.at <= at).at(-1);

async function pairedHome() {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair(), parked: true }));
  return home;
}

test("no frames while the screen saver is on, and the right one when it goes off", async () => {
  const home = await pairedHome();
  const app = launchApp({ display, home, binary: probe, args: [watch] });
  try {
    await waitFor("the banana's frames changing", () => new Set(reported(app, "drawn").map((d) => d.picture)).size >= 2);
    const play = playOf(reported(app, "show sprite").at(-1));

    saver("activate");
    await waitFor("the app told the person is away", () => reported(app, "session idle").at(-1) === true);
    const awayAt = Date.now();
    const drawnBefore = reported(app, "drawn").length;
    // Long enough for three pictures the play would have put up.
    const missed = play.filter((p) => p.at > awayAt).slice(0, 3);
    assert.equal(missed.length, 3, "the play handed over has pictures to come");
    await waitFor("the time of three pictures to pass", () => Date.now() > missed[2].at, { timeout: 120000 });
    await quietPeriod("a late frame");
    assert.equal(reported(app, "drawn").length, drawnBefore, "frames were put up while the screen saver was on");

    const backFrom = reports(app).length;
    saver("reset");
    await waitFor("the app told the person is back", () => reported(app, "session idle").at(-1) === false);
    const first = await waitFor("a frame again", () => reports(app).slice(backFrom).find((r) => r.what === "drawn")?.value);
    // The picture due then in the play the window had (or the one before,
    // within a few milliseconds), not the one it left off at.
    const latestPlay = playOf(reported(app, "show sprite").filter((h) => h.at <= first.at).at(-1));
    const due = [dueAt(latestPlay, first.at)?.picture, dueAt(latestPlay, first.at - 20)?.picture];
    assert.ok(due.includes(first.picture), `the first picture back is ${first.picture}, the play has ${due.join(" or ")} then`);
    await waitFor("the banana's frames changing again", () => new Set(reports(app).slice(backFrom).filter((r) => r.what === "drawn").map((r) => r.value.picture)).size >= 2);
  } finally {
    saver("reset");
    await app.stop();
    home.remove();
  }
});

// A locked or blanked session, as the desktop's screen saver says on the
// session bus; only the screen saver itself is heard, not another client
// sending its signal.
test("the screen saver on the session bus rests the banana, and only it", async () => {
  const bus = await startSessionBus();
  const stub = spawn(stubBinary, ["org.freedesktop.ScreenSaver"], { env: { ...process.env, ...bus.env }, stdio: ["pipe", "pipe", "inherit"] });
  let said = "";
  stub.stdout.on("data", (d) => (said += d));
  const home = await pairedHome();
  let app;
  try {
    await waitFor("the screen saver on the bus", () => said.includes("owned"));
    app = launchApp({ display, home, binary: probe, args: [watch], env: bus.env });
    await waitFor("the banana's frames changing", () => new Set(reported(app, "drawn").map((d) => d.picture)).size >= 2);

    execFileSync("gdbus", ["emit", "--session", "--object-path", "/org/freedesktop/ScreenSaver", "--signal", "org.freedesktop.ScreenSaver.ActiveChanged", "true"], { env: { ...process.env, ...bus.env } });
    await quietPeriod("a signal from another client");
    assert.deepEqual(reported(app, "session idle"), [], "a signal from a client that is not the screen saver was heard");

    stub.stdin.write("on\n");
    await waitFor("the app told the session is locked", () => reported(app, "session idle").at(-1) === true);
    const drawnBefore = reported(app, "drawn").length;
    await quietPeriod("a frame while locked");
    assert.equal(reported(app, "drawn").length, drawnBefore, "frames were put up while the session was locked");

    const backFrom = reports(app).length;
    stub.stdin.write("off\n");
    await waitFor("the app told the session is back", () => reported(app, "session idle").at(-1) === false);
    await waitFor("frames again", () => reports(app).slice(backFrom).some((r) => r.what === "drawn"));
  } finally {
    await app?.stop();
    stub.kill("SIGTERM");
    bus.stop();
    home.remove();
  }
});
