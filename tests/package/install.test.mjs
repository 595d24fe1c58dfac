// Installs the packages into this very system as a person would
// (apt-get install ./dorvelle_*.deb), runs /usr/bin/dorvelle under Xvfb with
// a temporary HOME against the installed local pairing service, turns on
// start at login from the tray, then purges the packages and finds the
// person's files as they were. Whatever happens, the packages (and anything
// apt brought along) are purged again at the end.
// Needs root; run directly with node (not node --test), so that 77 reports a skip.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, lstatSync, readFileSync, readdirSync, readlinkSync, statSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, relative, resolve } from "node:path";
import { debOf, run } from "./packages.mjs";

const skip = (why) => {
  console.log(`SKIP: ${why}`);
  process.exit(77);
};
if (process.getuid() !== 0) skip("installing packages needs root; run this test as root (CI does)");
const installed = (name) => {
  try {
    return run("dpkg-query", ["-W", "-f", "${Status}", name], { stdio: ["ignore", "pipe", "ignore"] }).includes("ok installed");
  } catch {
    return false;
  }
};
for (const name of ["dorvelle", "dorvelle-pairing-service"]) {
  if (installed(name)) skip(`${name} is installed on this system already; this test installs and purges it, so it leaves it alone`);
}

// The installed binaries, and the harness pointed at them.
process.env.DORVELLE_SERVICE_BIN = "/usr/bin/dorvelle-pairing-service";
delete process.env.DORVELLE_API_KEY; // the packages are built with the default key
const {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, geometry, screenshot, countPixels, cream, readJson,
  startPairingService,
} = await import("../app/harness.mjs");

// Run where the packages lie, so the command is the one a person types.
const app = basename(debOf("dorvelle"));
const service = basename(debOf("dorvelle-pairing-service"));
const debDir = resolve(dirname(debOf("dorvelle")));
const apt = (...args) => run("apt-get", ["-y", "-q", "-o", "DPkg::Lock::Timeout=600", ...args], {
  env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" },
  cwd: debDir,
});
const packagesHere = () => new Set(run("dpkg-query", ["-W", "-f", "${Package} ${Status}\n"])
  .split("\n").filter((l) => l.endsWith("ok installed")).map((l) => l.split(" ")[0]));

// Leave the system as it was: purge our packages and whatever apt brought
// along for them (told apart from what others install meanwhile by looking
// right around each install).
const broughtAlong = new Set();
function install(deb) {
  const before = packagesHere();
  try {
    apt("install", `./${deb}`);
  } finally {
    for (const name of packagesHere()) if (!before.has(name)) broughtAlong.add(name);
  }
}
after(() => {
  const left = [...broughtAlong].filter(installed);
  if (left.length === 0) return;
  try {
    apt("purge", ...left);
  } catch (failure) {
    console.error(`could not purge ${left.join(" ")}: ${failure.stdout}${failure.stderr}`);
    process.exitCode = 1;
  }
});

const lexists = (path) => {
  try {
    lstatSync(path);
    return true;
  } catch {
    return false;
  }
};

// Every file under a folder, with its bytes' hash and its time of change.
function snapshot(dir) {
  const files = {};
  const walk = (d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const path = join(d, entry.name);
      if (entry.isDirectory()) walk(path);
      else files[relative(dir, path)] = `${createHash("sha256").update(readFileSync(path)).digest("hex")} ${statSync(path).mtimeMs}`;
    }
  };
  walk(dir);
  return files;
}

const screen = { width: 1280, height: 800 };
const margin = 12;
const yellow = (r, g, b) => r > 200 && g > 150 && g < 230 && b < 110;

test("installed from the package, the service is set to start at login, the app runs, starts at login, and its removal keeps the person's files", async () => {
  // apt-get as a person types it; only the package itself is new here, and
  // nothing it pulls is for development (see the packages test).
  const simulated = apt("install", "--simulate", `./${app}`);
  const pulled = [...simulated.matchAll(/^Inst (\S+)/gm)].map((m) => m[1]);
  assert.ok(pulled.includes("dorvelle"), simulated);
  assert.deepEqual(pulled.filter((name) => name !== "dorvelle" && !name.startsWith("lib")), [], simulated);
  install(app);
  install(service);
  assert.ok(installed("dorvelle") && installed("dorvelle-pairing-service"));
  const packaged = run("dpkg-query", ["-L", "dorvelle", "dorvelle-pairing-service"]).split("\n")
    .filter((p) => p.startsWith("/") && !statSync(p).isDirectory());
  assert.ok(packaged.includes("/usr/bin/dorvelle"));

  // The service starts by itself at every user's next login: its units are
  // in place, sound, and turned on for every user; the journal is in the
  // application menu.
  const units = ["socket", "service"].map((kind) => `/usr/lib/systemd/user/dorvelle-pairing-service.${kind}`);
  for (const unit of units) assert.ok(packaged.includes(unit), unit);
  const enabled = "/etc/systemd/user/sockets.target.wants/dorvelle-pairing-service.socket";
  assert.equal(readlinkSync(enabled), units[0]);
  const runtime = mkdtempSync(join(tmpdir(), "dorvelle-runtime-"));
  try {
    const said = run("systemd-analyze", ["verify", "--user", ...units], {
      env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: ["ignore", "pipe", "pipe"],
    });
    assert.equal(said.trim(), "");
  } finally {
    rmSync(runtime, { recursive: true, force: true });
  }
  const journalEntry = "/usr/share/applications/com.quentaro.dorvelle.desktop.journal.desktop";
  run("desktop-file-validate", [journalEntry]);
  assert.match(readFileSync(journalEntry, "utf8"), /^Exec=dorvelle-pairing-service open$/m);
  assert.ok(packaged.includes("/etc/xdg/autostart/dorvelle-pairing-service.desktop"));

  const display = await startDisplay({ ...screen, compositor: true });
  const trayer = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"], {
    env: { ...process.env, ...display.env },
    stdio: "ignore",
  });
  const pairing = await startPairingService();
  const home = tempHome();
  const cwd = mkdtempSync(join(tmpdir(), "dorvelle-cwd-"));
  const back = process.cwd();
  let running;
  try {
    pairing.cli("phone", "--banana", "ned", "--present");
    const store = () => readJson(join(home.dataDir, "dorvelle.json")) ?? {};
    // Started from a folder of its own: nothing of the build is near.
    process.chdir(cwd);
    running = launchApp({ display, home, binary: "/usr/bin/dorvelle" });

    // The first start parks the desk window in the bottom-right corner.
    const deskId = await waitForWindow(display, "Dorvelle", { timeout: 30000 });
    const deskRect = () => geometry(display, deskId);
    await waitFor("the parked corner", () => {
      const r = deskRect();
      return r.x + r.width === screen.width - margin && r.y + r.height === screen.height - margin;
    });
    await waitFor("the parked key", () => store().parked === true);

    // The views come from inside the binary and call the service it was built
    // for: a code typed into the focused field pairs it, and the banana shows.
    // Without a window manager the keyboard follows the pointer.
    // The card grows the window from its start size; keys typed before it
    // is on screen (a busy machine) have no field to go to.
    const r = await waitFor("the pairing card on screen", () => {
      const d = deskRect();
      return d.height > 154 && countPixels(screenshot(display, "installed-card", d), cream) > 20000 ? d : null;
    });
    display.x("xdotool", ["mousemove", String(r.x + r.width - 60), String(r.y + r.height - 40)]);
    display.x("xdotool", ["type", "--delay", "60", pairing.cli("code")]);
    display.x("xdotool", ["key", "Return"]);
    await waitFor("the token in the store", () => store().token, { timeout: 30000 });
    await waitFor("the banana drawn", () => {
      const d = deskRect();
      const area = screenshot(display, "installed-sprite", { x: d.x + d.width - 140, y: d.y + d.height - 130, width: 140, height: 130 });
      return countPixels(area, yellow) > 1500;
    }, { timeout: 30000 });
    screenshot(display, "installed-paired");

    // Start at login, from the tray menu (its second item from the end).
    const autostart = join(home.configDir, "autostart", "Dorvelle.desktop");
    const menuItem = await waitFor("the tray menu's status item", () => {
      const ids = display.x("xdotool", ["search", "--onlyvisible", "--classname", "^main$"]).split("\n").filter(Boolean);
      return ids.map((id) => geometry(display, id)).find((g) => g.width === 32);
    });
    // The menu is one more visible window of the app once it pops up.
    const visible = () => {
      try {
        return display.x("xdotool", ["search", "--onlyvisible", "--pid", String(running.child.pid)]).split("\n").filter(Boolean).length;
      } catch {
        return 0;
      }
    };
    const before = visible();
    display.x("xdotool", ["mousemove", String(menuItem.x + 16), String(menuItem.y + 16), "click", "3"]);
    await waitFor("the tray menu", () => visible() > before);
    display.x("xdotool", ["key", "Up", "Up", "Return"]);
    await waitFor("the autostart entry", () => existsSync(autostart));
    const entry = readFileSync(autostart, "utf8");
    assert.match(entry, /^Exec=\/usr\/bin\/dorvelle$/m);
    run("desktop-file-validate", [autostart]);

    const end = await running.stop();
    assert.equal(end.code, 0, running.output.slice(-2000));
    assert.ok(existsSync(join(home.dataDir, ".window-state.json")), "positions written at the orderly exit");

    // Removing the packages takes their files and leaves the person's.
    const kept = snapshot(home.home);
    assert.ok(kept[".local/share/com.quentaro.dorvelle.desktop/dorvelle.json"] && kept[".config/autostart/Dorvelle.desktop"]);
    apt("purge", "dorvelle", "dorvelle-pairing-service");
    assert.ok(!installed("dorvelle") && !installed("dorvelle-pairing-service"));
    assert.deepEqual(packaged.filter((p) => existsSync(p)), [], "files left behind");
    // Nothing of the service's turning on is left for any user either.
    assert.deepEqual(["/etc/systemd/user/sockets.target.wants/dorvelle-pairing-service.socket",
      "/etc/systemd/user/dorvelle-pairing-service.socket"].filter((p) => lexists(p)), [], "unit links left behind");
    assert.deepEqual(snapshot(home.home), kept);
  } finally {
    await running?.stop();
    pairing.stop();
    trayer.kill();
    display.stop();
    home.remove();
    process.chdir(back);
    rmSync(cwd, { recursive: true, force: true });
  }
});
