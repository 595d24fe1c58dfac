// The two Debian packages as Debian's tools and a software centre see them,
// before anything is installed: lintian, the AppStream metadata with the
// desktop entry and icons beside it, the dependencies, the files, and the
// machine-readable copyright file with the fonts' licence.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { packageDir, sourceDir, debOf, run, field, relationNames, developmentOnly } from "./packages.mjs";

const app = debOf("dorvelle");
const service = debOf("dorvelle-pairing-service");
let unpacked;
before(() => {
  unpacked = { app: mkdtempSync(join(tmpdir(), "dorvelle-deb-")), service: mkdtempSync(join(tmpdir(), "dorvelle-deb-")) };
  run("dpkg-deb", ["-x", app, unpacked.app]);
  run("dpkg-deb", ["-x", service, unpacked.service]);
});
after(() => {
  for (const dir of Object.values(unpacked ?? {})) rmSync(dir, { recursive: true, force: true });
});

// The tags each package overrides, from the override files it ships.
function overriddenTags() {
  return ["dorvelle", "dorvelle-pairing-service"].flatMap((name) =>
    readFileSync(join(sourceDir, "packaging/lintian", name), "utf8").split("\n")
      .filter((line) => line.trim() && !line.startsWith("#"))
      .map((line) => `${name}: ${/^(?:[a-z0-9.+-]+: )?([a-z0-9.+-]+)/.exec(line)[1]}`)).sort();
}

test("lintian reports no errors and no warnings, and every override is still needed", () => {
  let output;
  try {
    output = run("lintian", ["--fail-on", "error", "--show-overrides", "--tag-display-limit", "0", app, service]);
  } catch (failure) {
    assert.fail(`lintian found errors:\n${failure.stdout}${failure.stderr}`);
  }
  const tagged = (level) => [...new Set([...output.matchAll(new RegExp(`^${level}: ([^\\s:]+)(?: \\S+)?: (\\S+)`, "gm"))].map((m) => `${m[1]}: ${m[2]}`))].sort();
  assert.deepEqual(tagged("W"), [], `lintian said:\n${output}`);
  assert.deepEqual(tagged("O"), overriddenTags(), `lintian said:\n${output}`);
});

test("the AppStream metadata validates with the desktop entry and icons it names", () => {
  try {
    run("appstreamcli", ["validate-tree", "--no-net", "--strict", unpacked.app]);
  } catch (failure) {
    assert.fail(`appstreamcli validate-tree:\n${failure.stdout}${failure.stderr}`);
  }
  const metainfo = readFileSync(join(unpacked.app, "usr/share/metainfo/com.quentaro.dorvelle.desktop.metainfo.xml"), "utf8");
  // The screenshot is the one kept in the source, at the site's address.
  const image = /<image type="source" width="(\d+)" height="(\d+)">([^<]+)<\/image>/.exec(metainfo);
  assert.ok(image, "one source screenshot");
  assert.equal(image[3], "https://dorvelle.example/screenshots/desk.png");
  const size = run("identify", ["-format", "%w %h", join(sourceDir, "packaging/screenshots/desk.png")]);
  assert.equal(`${image[1]} ${image[2]}`, size);
});

test("the dependencies come from the libraries the binaries use, and hold nothing for development", () => {
  const cases = [
    { deb: app, needs: ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1", "libjavascriptcoregtk-4.1-0"] },
    { deb: service, needs: ["libc6", "libsqlite3-0", "libcpp-httplib0.11", "libssl3", "libzip4"] },
  ];
  for (const { deb, needs } of cases) {
    const depends = relationNames(field(deb, "Depends"));
    for (const name of needs) assert.ok(depends.includes(name), `${deb} depends on ${name}: ${depends}`);
    assert.deepEqual(depends.filter(developmentOnly), [], `${deb} depends on development packages`);
    // What `apt-get install` would bring onto a machine that has none of
    // them, recommended packages included.
    const closure = run("apt-cache", ["depends", "--recurse", "--no-suggests", "--no-conflicts", "--no-breaks",
      "--no-replaces", "--no-enhances", ...depends]).split("\n").filter((l) => l && !l.startsWith(" "));
    assert.ok(closure.length > depends.length, "apt knows the dependencies");
    assert.deepEqual([...new Set(closure.filter(developmentOnly))], [], `${deb} brings development packages along`);
  }
});

test("the app's description and relations say it talks to the local service", () => {
  const description = field(app, "Description");
  assert.match(description, /local pairing service on this computer,\s+http:\/\/127\.0\.0\.1:8787/);
  assert.equal(field(app, "Suggests"), "dorvelle-pairing-service");
  assert.equal(field(app, "Homepage"), "https://dorvelle.example");
});

test("each package holds exactly its files, the binaries stripped", () => {
  const icons = ["32x32", "128x128", "256x256", "512x512", "128x128@2", "256x256@2", "512x512@2"]
    .map((size) => `/usr/share/icons/hicolor/${size}/apps/com.quentaro.dorvelle.desktop.png`);
  const cases = [
    {
      deb: app, root: unpacked.app, binary: "usr/bin/dorvelle",
      files: ["/usr/bin/dorvelle", "/usr/share/applications/com.quentaro.dorvelle.desktop.desktop",
        "/usr/share/metainfo/com.quentaro.dorvelle.desktop.metainfo.xml", ...icons, "/usr/share/man/man1/dorvelle.1.gz",
        "/usr/share/doc/dorvelle/copyright", "/usr/share/doc/dorvelle/changelog.Debian.gz",
        "/usr/share/lintian/overrides/dorvelle"],
    },
    {
      deb: service, root: unpacked.service, binary: "usr/bin/dorvelle-pairing-service",
      files: ["/usr/bin/dorvelle-pairing-service", "/usr/share/man/man1/dorvelle-pairing-service.1.gz",
        "/usr/share/doc/dorvelle-pairing-service/README.md", "/usr/share/doc/dorvelle-pairing-service/copyright",
        "/usr/share/doc/dorvelle-pairing-service/changelog.Debian.gz",
        "/usr/share/lintian/overrides/dorvelle-pairing-service",
        "/usr/lib/systemd/user/dorvelle-pairing-service.socket", "/usr/lib/systemd/user/dorvelle-pairing-service.service",
        "/etc/xdg/autostart/dorvelle-pairing-service.desktop",
        "/usr/share/applications/com.quentaro.dorvelle.desktop.journal.desktop",
        ...["32x32", "128x128", "256x256", "512x512"]
          .map((size) => `/usr/share/icons/hicolor/${size}/apps/com.quentaro.dorvelle.desktop.journal.png`)],
    },
  ];
  for (const { deb, root, binary, files } of cases) {
    const listed = run("dpkg-deb", ["--contents", deb]).split("\n").filter((l) => l && !l.startsWith("d"))
      .map((l) => l.split(/\s+/).slice(5).join(" ").replace(/^\./, ""));
    assert.deepEqual(listed.sort(), [...files].sort(), deb);
    const sections = run("readelf", ["--section-headers", "--wide", join(root, binary)]);
    assert.doesNotMatch(sections, /\.symtab|\.debug_/, `${binary} is not stripped`);
  }
});

test("the service's desktop entries validate, and its autostart entry is a conffile", () => {
  for (const entry of ["usr/share/applications/com.quentaro.dorvelle.desktop.journal.desktop",
    "etc/xdg/autostart/dorvelle-pairing-service.desktop"]) {
    try {
      run("desktop-file-validate", [join(unpacked.service, entry)]);
    } catch (failure) {
      assert.fail(`desktop-file-validate ${entry}:\n${failure.stdout}${failure.stderr}`);
    }
  }
  const control = mkdtempSync(join(tmpdir(), "dorvelle-control-"));
  try {
    run("dpkg-deb", ["--control", service, control]);
    assert.equal(readFileSync(join(control, "conffiles"), "utf8").trim(), "/etc/xdg/autostart/dorvelle-pairing-service.desktop");
  } finally {
    rmSync(control, { recursive: true, force: true });
  }
});

// A DEP-5 file as paragraphs of fields; continuation lines join their field.
function paragraphs(text) {
  return text.trimEnd().split(/\n\n+/).map((block) => {
    const fields = {};
    let last;
    for (const line of block.split("\n")) {
      if (/^\s/.test(line)) {
        assert.ok(last, `a continuation line opens a paragraph: ${line}`);
        fields[last] += `\n${line.trim()}`;
      } else {
        const m = /^([A-Za-z-]+):\s?(.*)$/.exec(line);
        assert.ok(m, `not a field: ${line}`);
        last = m[1];
        fields[last] = m[2];
      }
    }
    return fields;
  });
}

test("the copyright files are machine-readable, the app's with each font's holders and the OFL text", () => {
  for (const root of [unpacked.app, unpacked.service]) {
    const [name] = readdirSync(join(root, "usr/share/doc"));
    const [header, ...rest] = paragraphs(readFileSync(join(root, "usr/share/doc", name, "copyright"), "utf8"));
    assert.equal(header.Format, "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    const files = rest.filter((p) => p.Files);
    const licences = new Map(rest.filter((p) => !p.Files).map((p) => [p.License.split("\n")[0], p.License]));
    assert.equal(files[0].Files, "*");
    for (const p of files) {
      assert.ok(p.Copyright, `${p.Files} has its copyright holders`);
      const [short, ...text] = p.License.split("\n");
      assert.ok(text.length > 0 || licences.has(short), `${p.Files}: the text of ${short} is given`);
    }
  }

  const [, ...rest] = paragraphs(readFileSync(join(unpacked.app, "usr/share/doc/dorvelle/copyright"), "utf8"));
  const ofl = rest.find((p) => !p.Files && p.License.startsWith("OFL-1.1"));
  assert.match(ofl.License, /SIL OPEN FONT LICENSE Version 1\.1/);
  assert.match(ofl.License, /PERMISSION & CONDITIONS/);
  // Every font the build ships has its own holders, from its licence file.
  const fonts = join(packageDir, "web-public/fonts");
  const families = readdirSync(fonts).filter((f) => f.startsWith("LICENSE-"));
  assert.equal(families.length, 8);
  for (const file of families) {
    const family = file.slice("LICENSE-".length, -".txt".length);
    const holders = readFileSync(join(fonts, file), "utf8").split(/\r?\n/)[0].trim();
    const paragraph = rest.find((p) => p.Files === `fonts/${family}*`);
    assert.ok(paragraph, `a Files paragraph for ${family}`);
    assert.equal(paragraph.License, "OFL-1.1");
    assert.equal(paragraph.Copyright.split("\n")[0], holders);
  }
});
