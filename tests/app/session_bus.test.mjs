// An app under test never starts a session bus of its own. Where dbus-launch
// is installed (a desktop's packages bring it) GLib runs it for an app with
// no bus named, and it stays in the app's process group: every test would
// wait out its limit for that group to end. A dbus-launch that only notes
// it was asked stands first on the PATH here.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync, chmodSync, rmSync } from "node:fs";
import { startDisplay, tempHome, launchApp, waitForWindow, existsSync, join, mkdtempSync, tmpdir } from "./harness.mjs";

let display, bin;
before(async () => {
  display = await startDisplay();
  bin = mkdtempSync(join(tmpdir(), "dorvelle-bin-"));
});
after(() => {
  if (bin) rmSync(bin, { recursive: true, force: true });
  return display?.stop();
});

test("the app started as the tests start it asks no dbus-launch for a bus", async () => {
  const asked = join(bin, "asked");
  writeFileSync(join(bin, "dbus-launch"), `#!/bin/sh\necho "$@" >> '${asked}'\nexit 1\n`);
  chmodSync(join(bin, "dbus-launch"), 0o755);
  const home = tempHome();
  const app = launchApp({ display, home, env: { PATH: `${bin}:${process.env.PATH}` } });
  try {
    await waitForWindow(display, "Dorvelle");
    assert.equal(app.exited, null, app.output);
  } finally {
    await app.stop();
    home.remove();
  }
  assert.ok(!existsSync(asked), "dbus-launch was run for the app or its web processes");
});
