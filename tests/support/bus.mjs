// A private session bus, the test StatusNotifierWatcher on it, and tray menus.
import { spawn, execFileSync } from "node:child_process";

// A dbus-daemon of our own; `env` carries its address to the app and to gdbus.
// `activation` is added to the environment of the services the bus starts.
export async function startSessionBus({ activation = {} } = {}) {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env: { ...process.env, ...activation },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    daemon.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    daemon.on("exit", (code) => reject(new Error(`dbus-daemon exited ${code}`)));
  });
  const env = { DBUS_SESSION_BUS_ADDRESS: address };
  return {
    address,
    env,
    // A method call with gdbus; the reply in GVariant text.
    call(dest, path, method, ...args) {
      return execFileSync("gdbus", ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args.map(String)], {
        env: { ...process.env, ...env },
        encoding: "utf8",
      }).trim();
    },
    stop() {
      daemon.kill("SIGTERM");
    },
  };
}

// The test StatusNotifierWatcher on `bus`; `registrations()` lists the items
// that registered with it, as bus name and object path.
export function startWatcher(bus, binary = process.env.DORVELLE_SNI_WATCHER ?? "build/dorvelle-sni-watcher") {
  const child = spawn(binary, [], { env: { ...process.env, ...bus.env }, stdio: ["ignore", "pipe", "inherit"] });
  const watcher = { child, lines: [] };
  let text = "";
  child.stdout.on("data", (d) => {
    text += d;
    watcher.lines = text.split("\n").filter(Boolean);
  });
  watcher.exit = new Promise((resolve) => child.on("exit", resolve));
  watcher.registrations = () => watcher.lines.filter((l) => l.startsWith("registered ")).map((l) => {
    const [, dest, path] = l.split(" ");
    return { dest, path };
  });
  watcher.stop = () => {
    child.kill("SIGTERM");
    return watcher.exit;
  };
  return watcher;
}

// Chooses the menu entry labelled `label` from whichever of the registered
// items has a dbusmenu.
export function chooseFromMenu(bus, items, label) {
  for (const item of items) {
    const reply = bus.call(item.dest, item.path, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu");
    const menuPath = /objectpath '([^']*)'/.exec(reply)[1];
    if (menuPath === "/NO_DBUSMENU") continue;
    const layout = bus.call(item.dest, menuPath, "com.canonical.dbusmenu.GetLayout", 0, -1, "[]");
    const entry = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`).exec(layout);
    if (!entry) throw new Error(`no menu entry ${label} in ${layout}`);
    bus.call(item.dest, menuPath, "com.canonical.dbusmenu.Event", entry[1], '"clicked"', "<int32 0>", 0);
    return;
  }
  throw new Error("no item with a menu");
}

// The test notification server (tests/support/notification_server.py) on
// `bus`: `shown()` lists what it was sent to show; `inhibit` and `invoke`
// play the person's desktop.
export async function startNotificationServer(bus) {
  const script = new URL("./notification_server.py", import.meta.url).pathname;
  const child = spawn("/usr/bin/python3", [script], { env: { ...process.env, ...bus.env }, stdio: ["pipe", "pipe", "inherit"] });
  const server = { child, records: [] };
  let text = "";
  child.stdout.on("data", (d) => {
    text += d;
    server.records = text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
  });
  server.exit = new Promise((resolve) => child.on("exit", resolve));
  server.shown = () => server.records.filter((r) => r.notify).map((r) => r.notify);
  const said = (what) => new Promise((resolve, reject) => {
    const look = setInterval(() => {
      if (server.records.some(what)) resolve(clearInterval(look));
    }, 50);
    child.on("exit", () => reject(new Error(`the notification server ended: ${text}`)));
  });
  server.inhibit = async (on) => {
    const before = server.records.length;
    child.stdin.write(`inhibit ${on}\n`);
    await said((r, i) => i >= before && r.inhibited === on);
  };
  server.invoke = (id, action) => child.stdin.write(`invoke ${id} ${action}\n`);
  server.stop = () => {
    child.kill("SIGTERM");
    return server.exit;
  };
  await said((r) => r.ready);
  return server;
}
