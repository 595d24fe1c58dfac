// A page window asked to close and a page asked for before the close takes
// effect (both in one turn of the app's loop): a new page window opens and
// stays; the closing one is not taken for it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDisplay, tempHome, launchApp, waitFor, waitForWindow, findWindows, reported } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const scenario = new URL("./scenarios/reopen.js", import.meta.url).pathname;

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

test("close_page then open_page at once leaves a new page window open", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, binary: probe, args: [scenario] });
  const pageLoads = () => reported(app, "load").filter((l) => l.view === "page").length;
  try {
    await waitFor("the first page window loaded", () => pageLoads() >= 1);
    await waitFor("a second page window loaded", () => pageLoads() === 2).catch((e) => {
      e.message += `; page windows: ${findWindows(display, "dorvelle").length}; the app's output: ${app.output.slice(-3000)}`;
      throw e;
    });
    const page = await waitForWindow(display, "dorvelle");
    assert.deepEqual(findWindows(display, "dorvelle"), [page], "one page window");
    assert.equal(app.exited, null, app.output);
  } finally {
    await app.stop();
    home.remove();
  }
});
