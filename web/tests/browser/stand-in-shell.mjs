// A stand-in for the shell's bridge, for the views in Chromium outside the
// app: `context.addInitScript(installShell, options)` runs it in each
// document before the view's own script, so it must stand on its own.
//
// Every call is logged in window.bridgeLog as [cmd, args]. The store keeps
// one map per store file, as the shell does (window.bridgeFiles by file name;
// window.bridgeValues is the settings file's), and starts with `token` and
// `stored` in the settings file. A write of a key named in `failing` fails.
// With `persist` the store lives in the profile's local storage, so it
// outlives a reload. A call is named with its key, or else its file, as
// "store.set page.outbox" or "store.save outbox.json". A call named in
// window.shellHold waits in window.shellHeld until the test lets it go, as a
// slow disk or shell would hold it. A call named in window.shellFaults
// (`faults` at first) fails as a full disk would: a failed save leaves the
// store's map as it was, changes and all, unless `faultsRestore`, where it
// goes back to what the last good save wrote (window.bridgeDisk).
export function installShell({ token = null, stored = {}, failing = [], faults = [], faultsRestore = false, persist = false } = {}) {
  const settings = "dorvelle.json";
  const keptAt = "test.shell-store";
  const kept = persist ? localStorage.getItem(keptAt) : null;
  const files = kept
    ? new Map(JSON.parse(kept).map(([path, entries]) => [path, new Map(entries)]))
    : new Map([[settings, new Map([...(token ? [["token", token]] : []), ...Object.entries(stored)])]]);
  const file = (path) => files.get(path) ?? files.set(path, new Map()).get(path);
  const log = (window.bridgeLog = []);
  window.bridgeFiles = files;
  window.bridgeValues = file(settings);
  window.shellHold = new Set();
  window.shellHeld = [];
  window.shellFaults = new Set(faults);
  const listeners = new Map();
  window.shellSend = (event, payload) => (listeners.get(event) ?? []).forEach((h) => h(payload));
  const disk = (window.bridgeDisk = new Map([...files].map(([path, values]) => [path, new Map(values)])));
  window.__dorvelle = {
    async invoke(cmd, args) {
      log.push([cmd, args]);
      const { path = settings, key, value } = args ?? {};
      const name = typeof key === "string" ? `${cmd} ${key}` : cmd.startsWith("store.") ? `${cmd} ${path}` : cmd;
      if (window.shellHold.delete(name)) await new Promise((go) => window.shellHeld.push({ name, go }));
      if (cmd === "store.set" && failing.includes(key)) throw new Error("the disk is full");
      if (window.shellFaults.has(name)) {
        if (cmd === "store.save" && faultsRestore) {
          const values = file(path);
          values.clear();
          for (const [k, v] of disk.get(path) ?? []) values.set(k, v);
        }
        throw new Error("the disk is full");
      }
      if (cmd === "store.save") disk.set(path, new Map(file(path)));
      let result = null;
      if (cmd === "store.get") result = file(path).get(key) ?? null;
      if (cmd === "store.set") file(path).set(key, value);
      if (cmd === "store.delete") result = file(path).delete(key);
      if (persist) localStorage.setItem(keptAt, JSON.stringify([...files].map(([name, values]) => [name, [...values]])));
      return result;
    },
    // Each native event's handlers, for a test to send it (window.shellSend).
    listen(event, handler) {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
    },
    unlisten(event, handler) {
      listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler));
    },
    dispatch() {},
  };
}

/** The calls named `cmd` the stand-in has had so far, as [cmd, args]. */
export const callsTo = (page, cmd) => page.evaluate((cmd) => window.bridgeLog.filter(([name]) => name === cmd), cmd);

/** A store key's value in `file` (the settings file unless named). */
export const storedValue = (page, key, file = "dorvelle.json") =>
  page.evaluate(([key, file]) => window.bridgeFiles.get(file)?.get(key) ?? null, [key, file]);
