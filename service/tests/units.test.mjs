// The files that start the service without a terminal, as systemd and a
// desktop read them: the user units, the autostart entry, the journal's
// entry in the application menu.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";

const binary = process.env.DORVELLE_SERVICE_BIN;
const units = [process.env.DORVELLE_SERVICE_SOCKET, process.env.DORVELLE_SERVICE_UNIT];
const manPage = process.env.DORVELLE_SERVICE_MAN;
const packaging = new URL("../../packaging/service/", import.meta.url).pathname;

// systemd-analyze verify on a copy whose ExecStart names the built binary
// (the unit names the installed one), with its own runtime folder and the
// built man page for the Documentation key.
function verify(edit = (text) => text) {
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-units-"));
  try {
    mkdirSync(join(dir, "run"), { mode: 0o700 });
    mkdirSync(join(dir, "man/man1"), { recursive: true });
    copyFileSync(manPage, join(dir, "man/man1", basename(manPage)));
    const copies = units.map((unit) => {
      const copy = join(dir, basename(unit));
      const text = readFileSync(unit, "utf8").replace(/^ExecStart=\S+\/dorvelle-pairing-service /m, `ExecStart=${binary} `);
      writeFileSync(copy, edit(text));
      return copy;
    });
    try {
      const out = execFileSync("systemd-analyze", ["verify", "--user", ...copies], {
        cwd: dir, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"],
        env: { ...process.env, XDG_RUNTIME_DIR: join(dir, "run"), MANPATH: join(dir, "man") },
      });
      return { ok: true, said: out };
    } catch (failure) {
      return { ok: false, said: `${failure.stdout}${failure.stderr}` };
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("the user units pass systemd-analyze verify", () => {
  const result = verify();
  assert.ok(result.ok, result.said);
  assert.equal(result.said.trim(), "");
  // It does catch a broken unit.
  assert.equal(verify((text) => text.replace(/^ExecStart=.*$/m, "ExecStart=/nonexistent/dorvelle serve")).ok, false);
});

test("the socket holds the app's port and starts the service that takes it", () => {
  const [socket, service] = units.map((unit) => readFileSync(unit, "utf8"));
  assert.match(socket, /^ListenStream=127\.0\.0\.1:8787$/m);
  assert.match(socket, /^WantedBy=sockets\.target$/m);
  assert.match(service, /^ExecStart=\/usr\/bin\/dorvelle-pairing-service serve$/m);
  // No shell anywhere between the unit and the binary.
  assert.doesNotMatch(service, /sh -c/);
});

test("the desktop entries validate and run the service's own subcommands", () => {
  const cases = [
    { file: "com.quentaro.dorvelle.desktop.journal.desktop", exec: "dorvelle-pairing-service open", name: "Dorvelle journal" },
    { file: "dorvelle-pairing-service-autostart.desktop", exec: "dorvelle-pairing-service serve --unless-listening" },
  ];
  for (const { file, exec, name } of cases) {
    const path = join(packaging, file);
    execFileSync("desktop-file-validate", [path], { encoding: "utf8" });
    const text = readFileSync(path, "utf8");
    assert.match(text, new RegExp(`^Exec=${exec}$`, "m"), file);
    if (name) assert.match(text, new RegExp(`^Name=${name}$`, "m"), file);
  }
  assert.match(readFileSync(join(packaging, cases[0].file), "utf8"), /^Icon=com\.quentaro\.dorvelle\.desktop\.journal$/m);
});
