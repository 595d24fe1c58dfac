// An X display as a person sees it: windows, geometry, properties, pixels,
// and clicks and typing on the controls a view reports.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { lastLaunchedApp, outputDir } from "./app.mjs";
import { waitFor } from "./proc.mjs";
import { latest, reported } from "./probe-reports.mjs";

// Visible windows whose name is exactly `name` (xdotool's own match ignores case).
export function findWindows(display, name) {
  let ids = [];
  for (let tries = 0; tries < 20; tries++) {
    try {
      ids = display.x("xdotool", ["search", "--onlyvisible", "--name", `^${name}$`]).split("\n").filter(Boolean);
      break;
    } catch (e) {
      // A window destroyed while xdotool walks the tree fails the whole
      // search with BadWindow: search again. Anything else is no match.
      if (!/BadWindow/.test(String(e.stderr))) return [];
    }
  }
  return ids.filter((id) => {
    try {
      return windowName(display, id) === name;
    } catch {
      return false; // gone meanwhile
    }
  });
}

export async function waitForWindow(display, name, options) {
  try {
    return await waitFor(`a window named ${name}`, () => findWindows(display, name)[0], options);
  } catch (e) {
    // What the app last started said and whether it still runs, for the cause.
    const app = lastLaunchedApp();
    if (app) e.message += `; the app ${app.exited ? `ended ${JSON.stringify(app.exited)}` : "still runs"}, its output: ${app.output.slice(-2000)}`;
    // (Said already when the app was turned away by the server.)
    if (display.state && !/\(Xvfb /.test(app?.output ?? "")) e.message += `; ${display.state()}`;
    throw e;
  }
}

export function geometry(display, id) {
  const info = display.x("xwininfo", ["-id", id]);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read("Absolute upper-left X"), y: read("Absolute upper-left Y"), width: read("Width"), height: read("Height") };
}

export function windowName(display, id) {
  return display.x("xdotool", ["getwindowname", id]).trim();
}

export function property(display, id, name) {
  return display.x("xprop", ["-id", id, name]).trim();
}

// The screen (or a part of it) as raw RGB, saved as a PNG under the test output.
export function screenshot(display, name, rect) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  display.x("import", ["-window", "root", file]);
  const crop = rect ? ["-crop", `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, "+repage"] : [];
  const raw = execFileSync("convert", [file, ...crop, "-depth", "8", "rgb:-"], { maxBuffer: 64 << 20 });
  const width = rect ? rect.width : Number(display.x("identify", ["-format", "%w", file]));
  return { file, width, height: raw.length / 3 / width, data: raw };
}

// The banana's yellow (the art's and the peel's) and the page's white, for countPixels.
export const bananaYellow = (r, g, b) => r > 200 && g > 150 && g < 230 && b < 110;
export const pageWhite = (r, g, b) => r > 240 && g > 240 && b > 240;
// The desk's panel and pairing card.
export const cream = (r, g, b) => r > 240 && g > 230 && b > 200;
// Any of the sheet's papers, the darkest being sand.
export const sheetPaper = (r, g, b) => r > 200 && g > 180 && b > 120;

export function countPixels(shot, predicate) {
  let n = 0;
  for (let i = 0; i < shot.data.length; i += 3) if (predicate(shot.data[i], shot.data[i + 1], shot.data[i + 2])) n++;
  return n;
}

// Whether the desk window shows: exactly one visible window of its name.
export const deskShown = (display) => findWindows(display, "Dorvelle").length === 1;

// Waits until a view (as watch.js reports it) fills its window as X has it
// and nothing on it moves: what it reports is then where a click lands.
export function settledView(display, app, what, id, { timeout, also = () => true } = {}) {
  return waitFor(`the ${what} laid out in its window, at rest`, () => {
    const r = geometry(display, id);
    const seen = latest(app, what);
    const v = seen?.viewport;
    return v && v.width === r.width && v.height === r.height && !seen.moving && also(seen, r) ? r : null;
  }, { timeout });
}

// Moves the pointer to the middle of a reported control and clicks it.
export function clickControl(display, windowRect, control, button = 1) {
  const at = [Math.round(windowRect.x + control.x + control.width / 2), Math.round(windowRect.y + control.y + control.height / 2)];
  display.x("xdotool", ["mousemove", String(at[0]), String(at[1]), "click", String(button)]);
  return at;
}

// A control the view reports, once it takes room on screen.
export const shownControl = (app, what, selector) => waitFor(`${selector} on screen`, () => {
  const seen = latest(app, what)?.[selector];
  return seen?.width > 0 ? seen : null;
});

// Clicks a control and waits until the view has the press (its report's
// `presses` count goes up). WebKit sends a view key events and clicks in
// queues of their own: on a busy machine keys typed after a click can reach
// the page before it (a click in a centred field then lands amid the text),
// and a click after typing before the last keys.
export async function pressControl(display, app, what, windowRect, control) {
  const before = latest(app, what)?.presses ?? 0;
  const at = clickControl(display, windowRect, control);
  try {
    await waitFor(`the press on the ${what}`, () => (latest(app, what)?.presses ?? 0) > before);
  } catch (failure) {
    // Where the click went, and where the window was taken to be, for the cause.
    const r = windowRect;
    failure.message += `; clicked at ${at.join(",")}, the window taken to be at ${r.x},${r.y} ${r.width}x${r.height}`;
    throw failure;
  }
}

// Clicks a field the view reports and types `text` there; resolves once the
// view shows the text added to what the field held, so a click after it
// lands after the last key.
export async function typeInto(display, app, what, windowRect, selector, text) {
  const field = await shownControl(app, what, selector);
  await pressControl(display, app, what, windowRect, field);
  display.x("xdotool", ["type", "--delay", "40", text]);
  await waitFor(`"${text}" in ${selector}`, () => latest(app, what)?.[selector]?.text === field.text + text);
}

// Presses "write" (through `press`) and waits for the new page window and
// its first report: what a page window closed before reported stays the
// latest until the new page reports. Resolves to the window and its place.
export async function pageOpenedBy(display, app, press) {
  const before = reported(app, "page").length;
  await press();
  const id = await waitForWindow(display, "dorvelle");
  await waitFor("the new page's report", () => reported(app, "page").length > before);
  await shownControl(app, "page", "#body");
  const rect = await settledView(display, app, "page", id);
  // On a busy machine the window is mapped, and its script has run, well
  // before WebKit's first picture reaches it, and a click on that empty
  // window was seen lost. A person clicks a sheet they see: wait for it.
  const middle = { x: rect.x + Math.floor(rect.width / 2) - 10, y: rect.y + Math.floor(rect.height / 2) - 10, width: 20, height: 20 };
  await waitFor("the page's sheet on screen", () => countPixels(screenshot(display, "page-opening", middle), sheetPaper) === 400);
  return { id, rect };
}

// A plain window filling `size` from the top-left, under everything the
// test then opens, that records where each button press on it landed.
export async function windowBelow(display, size) {
  const name = "under the desk";
  const xev = spawn("xev", ["-geometry", `${size.width}x${size.height}+0+0`, "-name", name, "-event", "button"], {
    env: { ...process.env, ...display.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  xev.stdout.on("data", (d) => (output += d));
  const id = await waitForWindow(display, name);
  return {
    id,
    presses: () => [...output.matchAll(/ButtonPress event[^]*?root:\((-?\d+),(-?\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]),
    stop: () => new Promise((resolve) => {
      if (xev.exitCode !== null || xev.signalCode !== null) return resolve();
      xev.on("exit", resolve);
      xev.kill();
    }),
  };
}
