// The runtime services in Chromium: in an ordinary browser, and against a
// recording stand-in for the shell's bridge object (the real shell is
// driven by the app tests).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

describe("in an ordinary browser", () => {
  test("the store wrapper keeps texts in local storage", async () => {
    const page = await lab.openLab();
    const seen = await page.evaluate(async () => {
      const { store } = window.lab;
      const never = await store.get("never-set");
      await store.set("page.draft", '{"body":"hi"}');
      const raw = localStorage.getItem("page.draft");
      const read = await store.get("page.draft");
      await store.del("page.draft");
      return { never, raw, read, gone: localStorage.getItem("page.draft") };
    });
    assert.deepEqual(seen, { never: null, raw: '{"body":"hi"}', read: '{"body":"hi"}', gone: null });
    await page.close();
  });

  const commands = [
    ["host_name", "a browser"],
    ["close_page", undefined],
    ["open_page", undefined],
    ["quit", undefined],
  ];
  for (const [name, expected] of commands) {
    test(`callCommand ${name}`, async () => {
      const page = await lab.openLab();
      assert.equal(await page.evaluate((name) => window.lab.callCommand(name), name), expected);
      await page.close();
    });
  }

  test("drag and events do nothing; links open a new tab", async () => {
    const page = await lab.openLab();
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.evaluate(async () => {
      const { startWindowDrag, emitEvent, onEvent } = window.lab;
      await startWindowDrag();
      await emitEvent("desk-saved");
      onEvent("desk-saved", () => {})();
    });
    assert.deepEqual(requests, [], "nothing is fetched, not even the window chunk");

    const link = `${lab.origin}/fonts/LICENSE-Lora.txt`;
    const [opened] = await Promise.all([
      lab.context.waitForEvent("page"),
      page.evaluate((link) => window.lab.openLink(link), link),
    ]);
    await opened.waitForLoadState();
    assert.equal(opened.url(), link);
    await opened.close();
    await page.close();
  });
});

// Records every call and answers the store from a map, as the shell would.
// With `gatedSaves` each store.save waits in window.saves until the test
// lets it through or fails it, as a slow disk would.
function installBridge({ failing = [], gatedSaves = false }) {
  const log = [];
  const values = (window.bridgeValues = new Map([["parked", true]]));
  window.saves = [];
  const handlers = new Map();
  const failOnce = new Set(failing);
  const answers = {
    "store.get": ({ key }) => (values.has(key) ? values.get(key) : null),
    "store.set": ({ key, value }) => (values.set(key, value), null),
    "store.delete": ({ key }) => values.delete(key),
    host_name: () => "ada's laptop",
  };
  window.__dorvelle = {
    async invoke(cmd, args) {
      log.push([cmd, args]);
      if (failOnce.delete(cmd)) throw new Error(`${cmd} failed`);
      if (cmd === "store.save" && gatedSaves) await new Promise((go, fail) => window.saves.push({ go, fail: () => fail(new Error("the disk is full")) }));
      return answers[cmd] ? answers[cmd](args) : null;
    },
    listen(event, handler) {
      log.push(["listen", event]);
      handlers.set(handler, event);
    },
    unlisten(event, handler) {
      log.push(["unlisten", event]);
      handlers.delete(handler);
    },
    dispatch(event, payload) {
      for (const [handler, name] of handlers) if (name === event) handler(payload);
    },
  };
  window.bridgeLog = log;
}

describe("inside the shell", () => {
  async function openInShell(options = {}) {
    const context = await lab.browser.newContext();
    await context.addInitScript(installBridge, options);
    const page = await lab.openLab(context);
    return { page, context, log: () => page.evaluate(() => window.bridgeLog) };
  }

  test("the store wrapper opens dorvelle.json once and saves after each change", async () => {
    const { page, context, log } = await openInShell();
    const seen = await page.evaluate(async () => {
      const { store } = window.lab;
      return [await store.get("token"), await store.set("token", "t1"), await store.get("token"), await store.del("token"), await store.get("parked")];
    });
    assert.deepEqual(seen, [null, undefined, "t1", undefined, "true"]);
    const path = "dorvelle.json";
    assert.deepEqual(await log(), [
      ["store.load", { path }],
      ["store.get", { path, key: "token" }],
      // Each change reads the key first, to put it back if the save fails.
      ["store.get", { path, key: "token" }],
      ["store.set", { path, key: "token", value: "t1" }],
      ["store.save", { path }],
      ["store.get", { path, key: "token" }],
      ["store.get", { path, key: "token" }],
      ["store.delete", { path, key: "token" }],
      ["store.save", { path }],
      ["store.get", { path, key: "parked" }],
    ]);
    assert.equal(await page.evaluate(() => localStorage.length), 0, "local storage stays untouched");
    await context.close();
  });

  test("a failed save is the failure of set; a failed open is tried again", async () => {
    const { page, context, log } = await openInShell({ failing: ["store.load", "store.save"] });
    const outcome = await page.evaluate(async () => {
      const { store } = window.lab;
      const tried = [];
      for (const step of [() => store.get("token"), () => store.set("token", "t"), () => store.set("token", "u")])
        tried.push(await step().then(() => "ok", (e) => e.message));
      return tried;
    });
    assert.deepEqual(outcome, ["store.load failed", "store.save failed", "ok"]);
    assert.equal((await log()).filter(([cmd]) => cmd === "store.load").length, 2);
    await context.close();
  });

  // A change the file did not take must not stay in the store: the views
  // would go on from a value the disk never had.
  const undone = [
    { name: "a set over a value", before: "old", change: (store) => store.set("k", "new"), after: "old" },
    { name: "a set of a new key", before: null, change: (store) => store.set("k", "new"), after: null },
    { name: "a delete", before: "old", change: (store) => store.del("k"), after: "old" },
  ];
  for (const { name, before, change, after } of undone) {
    test(`${name} whose save fails leaves the key as the file has it`, async () => {
      const { page, context } = await openInShell({ failing: ["store.save"] });
      const seen = await page.evaluate(
        async ([before, change]) => {
          if (before !== null) window.bridgeValues.set("k", before);
          const failed = await eval(change)(window.lab.store).then(() => "saved", (e) => e.message);
          return { failed, now: await window.lab.store.get("k"), held: window.bridgeValues.has("k") };
        },
        [before, change.toString()],
      );
      assert.deepEqual(seen, { failed: "store.save failed", now: after, held: after !== null });
      await context.close();
    });
  }

  test("a failed save does not undo a value set by someone else meanwhile", async () => {
    const { page, context } = await openInShell({ gatedSaves: true });
    const now = await page.evaluate(async () => {
      const { store } = window.lab;
      const mine = store.set("k", "mine").catch(() => {});
      while (window.saves.length === 0) await new Promise((r) => setTimeout(r, 5));
      window.bridgeValues.set("k", "the other view's");
      window.saves[0].fail();
      await mine;
      return window.bridgeValues.get("k");
    });
    assert.equal(now, "the other view's");
    await context.close();
  });

  test("a second change waits for the first: its failure never puts back a value the file did not take", async () => {
    const { page, context } = await openInShell({ gatedSaves: true });
    const now = await page.evaluate(async () => {
      const { store } = window.lab;
      const saves = (n) => new Promise(function wait(r) {
        if (window.saves.length >= n) r();
        else setTimeout(() => wait(r), 5);
      });
      const first = store.set("k", "first").catch(() => {});
      await saves(1);
      const second = store.set("k", "second").catch(() => {});
      // Time for the second change to reach the shell, were it not held back.
      await new Promise((r) => setTimeout(r, 50));
      window.saves[0].fail();
      await first;
      await saves(2);
      window.saves[1].fail();
      await second;
      return window.bridgeValues.has("k") ? window.bridgeValues.get("k") : null;
    });
    assert.equal(now, null);
    await context.close();
  });

  test("commands, drag, links and events go through the bridge", async () => {
    const { page, context, log } = await openInShell({ failing: ["window.start_dragging"] });
    const chunks = [];
    page.on("request", (r) => chunks.push(new URL(r.url()).pathname));
    const seen = await page.evaluate(async () => {
      const { callCommand, startWindowDrag, openLink, emitEvent, onEvent } = window.lab;
      const heard = [];
      const stop = onEvent("desk-saved", () => heard.push("heard"));
      window.__dorvelle.dispatch("desk-saved", null);
      stop();
      window.__dorvelle.dispatch("desk-saved", null);
      const host = await callCommand("host_name");
      await callCommand("set_title", { title: "wrote today" });
      await startWindowDrag(); // fails once: ignored
      await startWindowDrag();
      await openLink("https://dorvelle.example/");
      await emitEvent("desk-saved");
      return { host, heard };
    });
    assert.deepEqual(seen, { host: "ada's laptop", heard: ["heard"] });
    assert.deepEqual(await log(), [
      ["listen", "desk-saved"],
      ["unlisten", "desk-saved"],
      ["host_name", {}],
      ["set_title", { title: "wrote today" }],
      ["window.start_dragging", {}],
      ["window.start_dragging", {}],
      ["opener.open_url", { url: "https://dorvelle.example/" }],
      ["event.emit", { event: "desk-saved", payload: null }],
    ]);
    assert.equal(chunks.filter((p) => /\/window-[\w-]+\.js$/.test(p)).length, 1, "the window interface is its own chunk, loaded once");
    await context.close();
  });
});
