// Links in a view: one meant for a new window goes to the default browser
// (a stand-in registered for https in the test HOME) and the view stays;
// a plain link to another site is refused and the view stays too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync, mkdirSync, chmodSync } from "node:fs";
import { reports } from "../support/probe-reports.mjs";
import {
  startDisplay, tempHome, launchApp, waitFor, findWindows, readFileSync, existsSync, join, quietPeriod, settledView,
} from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/links.js", import.meta.url).pathname;

let display;
before(async () => (display = await startDisplay()));
after(() => display?.stop());

function installBrowser(home) {
  const opened = join(home.home, "opened.txt");
  const script = join(home.home, "record-url");
  writeFileSync(script, `#!/bin/sh\necho "$1" >> "${opened}"\n`);
  chmodSync(script, 0o755);
  const apps = join(home.home, ".local", "share", "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, "recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  mkdirSync(home.configDir, { recursive: true });
  writeFileSync(join(home.configDir, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=recorder.desktop\nx-scheme-handler/http=recorder.desktop\n");
  return opened;
}

test("a _blank link opens the default browser; a plain link goes nowhere", async () => {
  const home = tempHome();
  const opened = installBrowser(home);
  const app = launchApp({ display, home, binary: probe, args: [scenario] });
  try {
    await waitFor("the links", () => reports(app).some((r) => r.what === "links"));
    // The pairing card asks for at least the panel's "more" height.
    const desk = await settledView(display, app, "desk", findWindows(display, "Dorvelle")[0], {
      also: (seen) => seen.pair && seen.viewport.height >= 248,
    });
    // The links lie beside the card: each click waits until the whole
    // window takes presses (the scenario asks for it every few frames).
    const clickAt = async (x, y) => {
      await waitFor("the whole window taking presses", () => {
        const regions = reports(app).filter((r) => r.what === "input region main");
        return regions.length > 0 && regions.at(-1).value.rects.length === 0;
      });
      display.x("xdotool", ["mousemove", String(desk.x + x), String(desk.y + y), "click", "1"]);
    };

    await clickAt(60, 20);
    await waitFor("the default browser", () => existsSync(opened) && readFileSync(opened, "utf8").includes("https://dorvelle.example/blank"));
    await waitFor("a location report", () => reports(app).filter((r) => r.what === "at").length === 1);

    await clickAt(60, 70);
    await waitFor("a location report", () => reports(app).filter((r) => r.what === "at").length === 2);
    await quietPeriod("no other navigation");
    for (const r of reports(app).filter((r) => r.what === "at")) assert.equal(r.value, "dorvelle://localhost/index.html");
    assert.equal(readFileSync(opened, "utf8").trim(), "https://dorvelle.example/blank", "the plain link opened nothing");
  } finally {
    await app.stop();
    home.remove();
  }
});
