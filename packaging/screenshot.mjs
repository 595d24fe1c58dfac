// The software centre's screenshot: the app (the probe build, whose watch
// scenario only reports where its controls are) under Xvfb with a compositor
// and the local pairing service, paired as a person pairs it, the banana's
// panel open and the page window beside it. scripts/screenshot runs this.
// Usage: node packaging/screenshot.mjs OUT.png
import { execFileSync, spawn } from "node:child_process";
import {
  startDisplay, tempHome, launchApp, waitFor, waitForWindow, geometry, screenshot, countPixels, readJson, sleep,
  join, startPairingService, latest, clickControl,
} from "../tests/app/harness.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: node packaging/screenshot.mjs OUT.png");
  process.exit(2);
}
const probe = process.env.DORVELLE_PROBE ?? "build/dorvelle-probe";
const watch = new URL("../tests/app/scenarios/watch.js", import.meta.url).pathname;
const screen = { width: 1280, height: 800 };
const yellow = (r, g, b) => r > 200 && g > 150 && g < 230 && b < 110;

const display = await startDisplay(screen);
const service = await startPairingService();
const home = tempHome();
let app, compositor, viewer;
try {
  // A desk to stand on: a soft backdrop in a window of its own, under the app's.
  const backdrop = join(home.home, "backdrop.png");
  execFileSync("convert", ["-size", `${screen.width}x${screen.height}`, "gradient:#dfe7ec-#b8c6cf", backdrop]);
  viewer = spawn("display", ["-geometry", "+0+0", "-borderwidth", "0", "-immutable", backdrop], { env: { ...process.env, ...display.env }, stdio: "ignore" });
  await waitFor("the backdrop", () => {
    const corner = screenshot(display, "screenshot-backdrop", { x: 0, y: 0, width: 8, height: 8 });
    return countPixels(corner, (r, g, b) => r > 150 && g > 150 && b > 150) === 64;
  });
  compositor = spawn("xcompmgr", [], { env: { ...process.env, ...display.env }, stdio: "ignore" });

  service.cli("phone", "--banana", "ned", "--name", "", "--present");
  service.cli("today", "2026-12-14");
  service.cli("wrote", "2026-12-14");

  app = launchApp({ display, home, binary: probe, args: [watch] });
  const desk = () => latest(app, "desk") ?? {};
  const page = () => latest(app, "page") ?? {};
  const deskId = await waitForWindow(display, "Dorvelle");
  const deskRect = () => geometry(display, deskId);
  const control = (view, selector) => waitFor(`${selector} on screen`, () => {
    const seen = view()[selector];
    return seen && seen.width > 0 ? seen : null;
  }, { timeout: 20000 });
  const store = () => readJson(join(home.dataDir, "dorvelle.json")) ?? {};

  // Paired with a code typed into the banana's card, once it stands in its corner.
  await control(desk, ".pair");
  await waitFor("the parked corner", () => store().parked === true);
  await sleep(500);
  clickControl(display, deskRect(), await control(desk, "#code"));
  display.x("xdotool", ["type", "--delay", "60", service.cli("code")]);
  display.x("xdotool", ["key", "Return"]);
  await waitFor("the token in the store", () => store().token, { timeout: 20000 });
  await waitFor("the banana here", () => desk()["#sprite"]?.state === "here", { timeout: 20000 });

  // The page window, with a few words in it.
  clickControl(display, deskRect(), await control(desk, "#sprite"));
  await control(desk, ".panel.open");
  await sleep(300); // the panel's buttons settle where they will be clicked
  clickControl(display, deskRect(), await control(desk, "#write"));
  const pageId = await waitForWindow(display, "dorvelle", { timeout: 20000 });
  const pageRect = geometry(display, pageId);
  clickControl(display, pageRect, await control(page, "#title"));
  display.x("xdotool", ["type", "--delay", "30", "the river in december"]);
  clickControl(display, pageRect, await control(page, "#body"));
  display.x("xdotool", ["type", "--delay", "20", "cold light on the water, and the heron again."]);
  await waitFor("the draft stored", () => store()["page.draft"]?.includes("heron"));

  // The banana's panel open beside the page.
  if (!desk()[".panel.open"]) clickControl(display, deskRect(), await control(desk, "#sprite"));
  await control(desk, ".panel.open");
  await waitFor("the banana drawn", () => {
    const r = deskRect();
    const area = screenshot(display, "screenshot-sprite", { x: r.x + r.width - 140, y: r.y + r.height - 130, width: 140, height: 130 });
    return countPixels(area, yellow) > 1500;
  }, { timeout: 20000 });
  await sleep(1000); // the panel's opening animation comes to rest

  const shot = screenshot(display, "screenshot-full");
  execFileSync("convert", [shot.file, "-strip", out]);
  console.log(`wrote ${out} (${screen.width} x ${screen.height})`);
} catch (failure) {
  const seen = screenshot(display, "screenshot-failed");
  console.error(`${failure.message}\nthe screen then: ${seen.file}\n${app?.output.slice(-3000) ?? ""}`);
  process.exitCode = 1;
} finally {
  await app?.stop();
  home.remove();
  service.stop();
  compositor?.kill();
  viewer?.kill();
  display.stop();
}
