// No file of ours can stop a start: a FIFO where a data file belongs (which
// would hold an open for ever), or a kept value of the wrong type (which
// would throw at every start). The app starts, the desk shows, SIGTERM ends
// it, and what could not be read is left as it was.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { startDisplay, tempHome, launchApp, waitForWindow, waitFor, join, latest } from "./harness.mjs";

const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("./scenarios/watch.js", import.meta.url).pathname;

let display;
before(async () => (display = await startDisplay()));
after(() => display?.stop());

const paired = '{\n  "token": "t0k3n",\n  "parked": true\n}';

test("a FIFO where a data file belongs is refused without waiting, said, and left as it is", async () => {
  const cases = [
    // Unpaired: the desk reads the store, the window its place.
    { fifos: ["dorvelle.json", ".window-state.json"], said: ["dorvelle.json"] },
    // Paired: the desk flushes the outbox, which opens its file.
    { store: paired, fifos: ["outbox.json", ".window-state.json"], said: ["outbox.json"] },
  ];
  for (const c of cases) {
    const home = tempHome();
    mkdirSync(home.dataDir, { recursive: true });
    if (c.store) writeFileSync(join(home.dataDir, "dorvelle.json"), c.store);
    execFileSync("mkfifo", c.fifos.map((name) => join(home.dataDir, name)));
    const app = launchApp({ display, home, binary: probe, args: [watch] });
    try {
      await waitForWindow(display, "Dorvelle");
      for (const name of c.said) {
        const reason = `cannot read ${join(home.dataDir, name)}: not a regular file`;
        await waitFor(`the reason for ${name} on stderr`, () => app.output.includes(reason));
      }
      await waitFor("the desk view", () => latest(app, "desk"));
      const exited = await app.stop("SIGTERM");
      assert.equal(exited.code, 0, app.output);
      for (const name of c.said)
        assert.ok(statSync(join(home.dataDir, name)).isFIFO(), `${name} is left as it was`);
    } finally {
      await app.stop("SIGKILL");
      home.remove();
    }
  }
});

test("a kept opening picture of the wrong type is ignored, and the desk shows", async () => {
  for (const version of ["1", null, [1]]) {
    const home = tempHome();
    mkdirSync(home.dataDir, { recursive: true });
    const opening = { v: version, sheet: "/assets/ned.png", frame: {}, days: {} };
    writeFileSync(join(home.dataDir, "dorvelle.json"),
      JSON.stringify({ token: "t0k3n", parked: true, "desk.opening": JSON.stringify(opening) }, null, 2));
    const app = launchApp({ display, home, binary: probe, args: [watch] });
    try {
      await waitForWindow(display, "Dorvelle");
      await waitFor("the desk view", () => latest(app, "desk"));
      assert.equal(app.exited, null, `v ${JSON.stringify(version)}: ${app.output}`);
      const exited = await app.stop("SIGTERM");
      assert.equal(exited.code, 0, app.output);
      assert.doesNotMatch(app.output, /type_error|terminate/);
    } finally {
      await app.stop("SIGKILL");
      home.remove();
    }
  }
});
