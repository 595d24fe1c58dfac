// The real app as Orca speaks it: Orca on the test's accessibility bus,
// its speech written to a log (tests/support/orca.mjs), the app driven by
// keys as a person who listens drives it. What is checked is what is said.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { tempHome, launchApp, waitForWindow, startPairingService } from "./harness.mjs";
import { startA11ySession } from "../support/a11y-bus.mjs";
import { orcaMissing, startOrca, takeOrcaTurn } from "../support/orca.mjs";

let session, service, orca, unavailable;
before(async () => {
  unavailable = orcaMissing();
  if (unavailable) return console.log(`# SKIP app.a11y_orca: ${unavailable}`);
  session = await startA11ySession();
  unavailable = session.unavailable;
  if (unavailable) return console.log(`# SKIP app.a11y_orca: ${unavailable}`);
  const { turn, unavailable: taken } = await takeOrcaTurn();
  unavailable = taken;
  if (unavailable) return console.log(`# SKIP app.a11y_orca: ${unavailable}`);
  orca = await startOrca(session.env, turn);
  service = await startPairingService();
  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("today", "2025-03-02");
});
after(async () => {
  service?.stop();
  await orca?.stop();
  return session?.stop();
});

const x = (...args) => session.display.x("xdotool", args.map(String));

/**
 * The app, paired or not, on the accessibility bus; `run` gets where Orca's
 * log stood before it started. The app must end with status 0.
 */
async function withApp({ paired }, run) {
  const since = orca.mark();
  const home = tempHome();
  if (paired) {
    mkdirSync(home.dataDir, { recursive: true });
    writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token: await service.pair("orca test"), parked: true }));
  }
  const launched = launchApp({ display: session.display, home, env: { ...session.bus.env, NO_AT_BRIDGE: "0" } });
  try {
    await run(since);
  } catch (failure) {
    failure.message += `\nthe app said:\n${launched.output.slice(-2000)}\nOrca's side said:\n${orca.output().slice(-2000)}`;
    throw failure;
  } finally {
    const end = await launched.stop();
    home.remove();
    assert.equal(end.code, 0, `exit: ${JSON.stringify(end)}`);
  }
}

// A key to the window X has focused, as a person's keys go.
async function press(windowName, ...keys) {
  x("windowfocus", "--sync", await waitForWindow(session.display, windowName));
  for (const key of keys) x("key", key);
}

/** Presses `key` and resolves with what Orca says up to `until` (a RegExp). */
async function say(windowName, key, until) {
  const since = orca.mark();
  await press(windowName, key);
  return orca.heard(until, since);
}

// Orca 43 takes a caret that WebKitGTK reports before a focus as the focus
// being there already, and then says nothing of the control, nor of a later
// focus on it. WebKitGTK 2.50 reports a text field's caret and focus
// together, in either order from run to run (after an autofocus, caret
// first every time); it reports no change of a name or a description, and
// Orca 43 says nothing of a live region in WebKitGTK.
const caretRace = "Orca 43 drops a focus that WebKitGTK reports after its caret";

test("pairing card: the field is said with the card's instructions", async (t) => {
  if (unavailable) return t.skip(unavailable);
  await withApp({ paired: false }, async (since) => {
    // The field takes the focus at start: its name, the placeholder, then
    // the instructions that describe it, the way without a phone with them.
    const help = "on your phone, open dorvelle, then you, then pair a computer\\. type the code here\\.";
    const noPhone = "no phone\\? open dorvelle journal from your applications\\.";
    await orca.heard(new RegExp(`pairing code entry abc 234\\. ${help} ${noPhone}`), since);
  });
});

test("pairing card: a wrong code is said with its message, each time", async (t) => {
  if (unavailable) return t.skip(unavailable);
  await withApp({ paired: false }, async (since) => {
    await orca.heard(/pairing code entry/, since);
    // The code stays in the field after a failure, and what is typed next
    // goes on after it: "zzz", the same again, then "zzz999", which the
    // service refuses.
    for (const [typed, message] of [
      ["zzz", /six letters and numbers\./],
      ["", /six letters and numbers\./],
      ["999", /that code does not work\. ask the phone for a new one\./],
    ]) {
      await press("Dorvelle");
      if (typed) x("type", "--delay", "40", typed);
      const said = await say("Dorvelle", "Return", message);
      assert.doesNotMatch(said, /abc 234/, "the placeholder is not read over the typed code");
    }
  });
});

/** From the desk, by keys: the banana, its panel, write; resolves with what Orca said of the page window. */
async function openPage() {
  // Tab until the banana is heard: keys before the view has loaded reach
  // only the window.
  for (let tries = 0; ; tries++) {
    const since = orca.mark();
    await press("Dorvelle", "Tab");
    const heard = await orca.heard(/drag to move\./, since, { timeout: 5000 }).catch((failure) => {
      if (tries >= 10) throw failure;
    });
    if (heard) break;
  }
  await say("Dorvelle", "Return", /expanded/);
  await say("Dorvelle", "Tab", /write push button/);
  return say("Dorvelle", "Return", /dorvelle page frame\./);
}

test("page: it opens on the body, and says so", { todo: caretRace }, async (t) => {
  if (unavailable) return t.skip(unavailable);
  await withApp({ paired: true }, async () => {
    const since = orca.mark();
    await openPage();
    await orca.heard(/dorvelle page frame\..*page entry start anywhere\. i do not read it\./, since);
  });
});

test("page: Tab goes round named controls only, and the saved page is said", async (t) => {
  if (unavailable) return t.skip(unavailable);
  await withApp({ paired: true }, async () => {
    await openPage();
    // Keys in order: the typing has made save usable before the first Tab.
    x("type", "--delay", "40", "a line heard.");
    // Round from the body: each stop named, none greyed, back to save.
    const stops = [];
    for (;;) {
      const since = orca.mark();
      await press("dorvelle", "Tab");
      const heard = await orca.heard(/tab (.+?\.)/, since);
      const stop = heard.slice(heard.indexOf("tab ") + 4).trim();
      assert.doesNotMatch(stop, /grayed|^dorvelle page/, `a stop that names no control: ${stop}`);
      stops.push(stop);
      if (/save push button/.test(stop) || stops.length > 8) break;
    }
    assert.deepEqual(stops.map((s) => s.replace(/ push button.*| entry.*/, "")), ["add a photo", "move the page", "close", "save"]);

    // Saved: focus goes to close, said with the completion line.
    await say("dorvelle", "Return", /close push button\. saved/);
  });
});
