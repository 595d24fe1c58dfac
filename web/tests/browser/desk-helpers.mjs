// Opening the real desk view in Chromium against the local pairing service.
import { startLab } from "./harness.mjs";
import { callsTo } from "./stand-in-shell.mjs";

export const wroteDay = "2025-03-01";
// Today's key for each presence state, with a page written on wroteDay.
export const todayFor = {
  here: "2025-03-01",
  waiting: "2025-03-02",
  restless: "2025-03-03",
  rogue: "2025-03-05",
  gone: "2025-03-06",
};

export function setPresence(service, state) {
  service.cli("today", todayFor[state]);
}

/**
 * A fresh browser context (its own local storage) showing the desk view.
 * `token` and `spritePx` are stored first, as a previous run would have.
 */
export async function openDesk(lab, { token, spritePx, reducedMotion = false, viewport = { width: 376, height: 248 }, timezoneId, beforeLoad } = {}) {
  const url = await lab.deskUrl();
  const context = await lab.browser.newContext({ viewport, timezoneId, reducedMotion: reducedMotion ? "reduce" : "no-preference" });
  const page = await context.newPage();
  const requests = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && request.url().includes("/functions/v1/desktop-pair")) requests.push(JSON.parse(request.postData()));
  });
  // Same origin, so the stored values are the view's.
  await page.goto(new URL("/views/nothing-here", url).href);
  await page.evaluate(([token, spritePx]) => {
    if (token) localStorage.setItem("token", token);
    if (spritePx !== undefined) localStorage.setItem("sprite-px", spritePx);
  }, [token, spritePx]);
  await beforeLoad?.(page);
  await page.goto(url);
  return { page, context, requests, close: () => context.close() };
}

/** Waits until the player has put a canvas or the peel in the sprite element. */
export async function waitForBanana(page) {
  await page.waitForSelector("#sprite canvas, #sprite .peel");
}

/** The refresh a return to visibility makes, without hiding the page. */
export async function refresh(page) {
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
}

export const actions = (requests) => requests.map((r) => r.action);

/** A lab whose service says a page was written today. */
export async function startDeskLab() {
  const lab = await startLab();
  lab.service.cli("wrote", wroteDay);
  lab.service.cli("today", wroteDay);
  return lab;
}

/**
 * An init script, added after the stand-in shell's: keeps the handlers a view
 * listens with, so a test can send it an application event
 * (`window.shellEvent(name)`) as the shell would.
 */
export function keepShellListeners() {
  const handlers = new Map();
  window.__dorvelle.listen = (event, handler) => handlers.set(event, [...(handlers.get(event) ?? []), handler]);
  window.shellEvent = (event) => (handlers.get(event) ?? []).forEach((handler) => handler(null));
}

/** Gives the view the size it asked for last, as the shell's anchored resize does. */
export async function takeAskedSize(page, asksBefore) {
  await page.waitForFunction((n) => window.bridgeLog.filter(([cmd]) => cmd === "window.set_size_anchored").length > n, asksBefore);
  const [, size] = (await callsTo(page, "window.set_size_anchored")).at(-1);
  await page.setViewportSize(size);
  return size;
}

/** How many sizes the view has asked the shell for. */
export const asks = async (page) => (await callsTo(page, "window.set_size_anchored")).length;
