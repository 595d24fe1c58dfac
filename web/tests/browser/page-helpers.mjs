// Opening the real page view in Chromium against the local pairing service,
// in a fresh profile or a stand-in shell, with real image files, and catching
// a photo intake half-way.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { callsTo, installShell, storedValue } from "./stand-in-shell.mjs";

/** Real image files made by ImageMagick, as a file chooser hands them over. */
export function imageMaker() {
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-images-"));
  const image = (width, height = 10, colour = "skyblue") => {
    const file = join(dir, `${width}x${height}-${colour}.png`);
    execFileSync("convert", ["-size", `${width}x${height}`, `xc:${colour}`, file]);
    return { name: `${width}x${height}.png`, mimeType: "image/png", buffer: readFileSync(file) };
  };
  return { image, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** A fresh browser profile with these store keys, then the page view. */
export async function openPageWith(lab, keys = {}) {
  const context = await lab.browser.newContext({ viewport: { width: 480, height: 720 } });
  const seed = await context.newPage();
  await seed.goto(`${lab.origin}/lab/lab.html`);
  await seed.evaluate((keys) => {
    for (const [key, text] of Object.entries(keys)) localStorage.setItem(key, text);
  }, keys);
  await seed.close();
  const page = await lab.openPage(context);
  return { page, context, stored: (key) => page.evaluate((key) => localStorage.getItem(key), key) };
}

/**
 * The page view in a fresh profile inside the stand-in shell (see
 * stand-in-shell.mjs for `token`, `stored`, `failing`, `faults`,
 * `faultsRestore` and `persist`), paired with a fresh token unless `paired`
 * is false. `answer` answers the service's state requests in its place;
 * `clock` installs a fake clock first. It waits for no sheet.
 */
export async function openPageInShell(lab, { paired = true, token, answer, clock = false, ...shell } = {}) {
  const context = await lab.browser.newContext({ viewport: { width: 480, height: 720 } });
  await context.addInitScript(installShell, { token: token ?? (paired ? await lab.service.pair() : null), ...shell });
  const page = await context.newPage();
  if (clock) await page.clock.install();
  if (answer) {
    await page.route("**/functions/v1/desktop-pair", async (route) => {
      const request = route.request();
      if (request.method() === "POST" && JSON.parse(request.postData()).action === "state") return answer(route);
      return route.continue();
    });
  }
  await page.goto(await lab.pageUrl());
  return { page, context, calls: (cmd) => callsTo(page, cmd), value: (key, file) => storedValue(page, key, file) };
}

/** Drops these files on the sheet the way a file manager would. */
export async function drop(page, files) {
  const transfer = await page.evaluateHandle(
    (files) => {
      const dt = new DataTransfer();
      for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name, { type: f.mimeType }));
      return dt;
    },
    files.map((f) => ({ name: f.name, mimeType: f.mimeType, data: f.buffer.toString("base64") })),
  );
  await page.dispatchEvent(".sheet", "dragover", { dataTransfer: transfer });
  await page.dispatchEvent(".sheet", "drop", { dataTransfer: transfer });
}

/**
 * Holds every image decode in the page until `open()`, so a photo intake can
 * be caught half-way; `waitFor(n)` waits until n decodes are held.
 */
export async function holdDecoding(page) {
  await page.evaluate(() => {
    const decode = HTMLImageElement.prototype.decode;
    let open;
    const opened = new Promise((resolve) => (open = resolve));
    window.decodeGate = { waiting: 0, open };
    HTMLImageElement.prototype.decode = function () {
      window.decodeGate.waiting += 1;
      return opened.then(() => decode.call(this));
    };
  });
  return {
    waitFor: (count) => page.waitForFunction((count) => window.decodeGate.waiting >= count, count),
    open: () => page.evaluate(() => window.decodeGate.open()),
  };
}

export const thumbWidths = (page) => page.locator(".thumb img").evaluateAll((imgs) => imgs.map((i) => i.naturalWidth));

/** The widths of the photos the service holds for a page, in the order they arrived. */
export function serviceWidths(service, clientId) {
  const page = service.pages().find((p) => p.clientId === clientId);
  if (!page) return null;
  const dir = mkdtempSync(join(tmpdir(), "dorvelle-held-"));
  try {
    service.cli("pages", "--photos", dir);
    return readdirSync(dir)
      .filter((name) => name.startsWith(`${page.entryId}-`))
      .sort((a, b) => parseInt(a.slice(page.entryId.length + 1)) - parseInt(b.slice(page.entryId.length + 1)))
      .map((name) => Number(execFileSync("identify", ["-format", "%w", join(dir, name)], { encoding: "utf8" })));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
