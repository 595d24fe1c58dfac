// Browser tests: the built views (WEB_DIST) and a small test page built from
// the same sources, served over HTTP on 127.0.0.1, the local pairing service,
// and Debian's Chromium driven through playwright-core.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { startPairingService, testApiKey } from "../../../tests/support/pairing-service.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const webDist = resolve(process.env.WEB_DIST ?? resolve(here, "../../../build-web/web-dist"));
const webDir = resolve(here, "../..");
// The art generator's output sits beside the built views in the build folder.
const artDir = resolve(process.env.DORVELLE_ART_DIR ?? resolve(webDist, "../art"));

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".ttf": "font/ttf",
  ".otf": "font/otf",
  ".txt": "text/plain",
};

// The build settings of a test build: the test service and its key, and the
// app's time limit for one request unless a test needs a shorter one.
const settingsFor = (serviceUrl, { requestTimeoutMs = 120_000 } = {}) => ({
  "import.meta.env.DORVELLE_SERVICE_URL": JSON.stringify(serviceUrl),
  "import.meta.env.DORVELLE_API_KEY": JSON.stringify(testApiKey),
  "import.meta.env.DORVELLE_SITE_URL": JSON.stringify("https://dorvelle.example"),
  "import.meta.env.DORVELLE_REQUEST_TIMEOUT_MS": JSON.stringify(String(requestTimeoutMs)),
});

// The test page reaches the service it is given at build time, the way the
// app's pages reach the one set in the build: lab.html hands over the shared
// module.
async function buildLab(settings) {
  const outDir = mkdtempSync(join(tmpdir(), "dorvelle-lab-"));
  await build({
    configFile: false,
    root: join(here, "fixtures"),
    base: "/lab/",
    publicDir: false,
    logLevel: "error",
    define: settings,
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: { lab: join(here, "fixtures", "lab.html") } },
    },
  });
  return outDir;
}

// The real views, both documents, built from their sources with the test
// service's address (the app's own build points at the service the app is
// configured for).
async function buildViews(settings) {
  const outDir = mkdtempSync(join(tmpdir(), "dorvelle-views-"));
  await build({
    configFile: join(webDir, "vite.config.ts"),
    root: webDir,
    base: "/views/",
    publicDir: false,
    logLevel: "error",
    define: settings,
    resolve: { alias: { "@art": artDir } },
    build: { outDir, emptyOutDir: true },
  });
  return outDir;
}

function serveFiles(roots) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    // The longest prefix wins, so roots may be added in any order.
    const [prefix, root] = Object.entries(roots)
      .filter(([p]) => path.startsWith(p))
      .sort(([a], [b]) => b.length - a.length)[0];
    const file = normalize(join(root, path.slice(prefix.length) || "index.html"));
    try {
      if (!file.startsWith(root + sep) || !statSync(file).isFile()) throw new Error("not found");
      res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404, { "content-type": "text/plain" });
      res.end("not found");
    }
  });
  return new Promise((r) => server.listen(0, "127.0.0.1", () => r(server)));
}

/**
 * Everything a browser test needs; `close()` stops it all. `lab` and `views`
 * change build settings (`requestTimeoutMs`) of the test page and of the
 * views.
 */
export async function startLab({ lab = {}, views: viewSettings = {} } = {}) {
  const service = await startPairingService();
  const labDir = await buildLab(settingsFor(service.url, lab));
  const roots = { "/lab/": labDir, "/": webDist };
  const server = await serveFiles(roots);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const context = await browser.newContext({ viewport: { width: 480, height: 720 } });
  let viewsDir = null;
  const views = async (document) => {
    if (!viewsDir) roots["/views/"] = viewsDir = await buildViews(settingsFor(service.url, viewSettings));
    return `${origin}/views/${document}`;
  };

  return {
    service,
    origin,
    browser,
    context,
    /** Opens the test page; `lab` in it is the shared module. */
    async openLab(ctx = context) {
      const page = await ctx.newPage();
      await page.goto(`${origin}/lab/lab.html`);
      await page.waitForSelector("body[data-ready=yes]");
      return page;
    },
    /** The address of the desk view built against the test service (built on first use). */
    deskUrl: () => views("index.html"),
    /** The address of the page view built against the test service. */
    pageUrl: () => views("page.html"),
    /** Opens the page view against the test service once its first sheet is shown. */
    async openPage(ctx = context) {
      const page = await ctx.newPage();
      await page.goto(await views("page.html"));
      await page.waitForSelector("#app > .sheet:not([data-opening])");
      return page;
    },
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
      await service.stop();
      rmSync(labDir, { recursive: true, force: true });
      if (viewsDir) rmSync(viewsDir, { recursive: true, force: true });
    },
  };
}
