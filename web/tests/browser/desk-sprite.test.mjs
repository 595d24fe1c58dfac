// The sprite player drawing in Chromium: mirroring and dimming, the peel,
// reduced motion, and a player that wakes only when the picture changes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openDesk, refresh, setPresence, waitForBanana, wroteDay } from "./desk-helpers.mjs";
import { installShell } from "./stand-in-shell.mjs";

let lab, token;
before(async () => {
  lab = await startLab();
  lab.service.cli("wrote", wroteDay);
  // kit lies on its side: every pose looks different mirrored.
  lab.service.cli("phone", "--banana", "kit", "--present");
  token = await lab.service.pair();
});
after(() => lab?.close());

// Notes every drawImage with the time and the drawing state it ran under,
// and every timer the page starts.
async function recordDrawing(page) {
  await page.addInitScript(() => {
    const draws = (window.__draws = []);
    const timers = (window.__timers = []);
    const ids = new WeakMap();
    let next = 0;
    window.__canvasId = (canvas) => {
      if (!ids.has(canvas)) ids.set(canvas, next++);
      return ids.get(canvas);
    };
    const drawImage = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      const m = this.getTransform();
      draws.push({
        canvas: window.__canvasId(this.canvas), state: this.canvas.parentElement?.dataset.state, at: Date.now(), a: m.a, e: m.e, f: m.f,
        alpha: this.globalAlpha, sx: args[1], smoothing: this.imageSmoothingEnabled,
      });
      return drawImage.apply(this, args);
    };
    const setTimeout = window.setTimeout;
    window.setTimeout = function (handler, delay, ...rest) {
      // The player's timers: a frame is never a minute away (the desk's own
      // look at local midnight is not the player's).
      if (delay < 60_000) timers.push(delay);
      return setTimeout.call(this, handler, delay, ...rest);
    };
  });
}

// Draws one cell of the page's atlas the way the player should, and returns
// the player's canvas pixels beside it.
async function compareWithCell(page, { x, mirror, alpha, size }) {
  return page.evaluate(async ({ x, mirror, alpha, size }) => {
    const url = performance.getEntriesByType("resource").map((e) => e.name).find((n) => n.endsWith(".png"));
    const image = new Image();
    image.src = url;
    await image.decode();
    const reference = document.createElement("canvas");
    reference.width = reference.height = size;
    const ctx = reference.getContext("2d");
    const s = size / 256;
    ctx.imageSmoothingEnabled = false;
    ctx.globalAlpha = alpha;
    if (mirror) {
      ctx.translate(size, 0);
      ctx.scale(-1, 1);
    }
    ctx.beginPath();
    ctx.rect(0, 0, size, size);
    ctx.clip();
    ctx.drawImage(image, -x * s, 0, 3584 * s, 256 * s);
    const shown = document.querySelector("#sprite canvas");
    const a = shown.getContext("2d").getImageData(0, 0, size, size).data;
    const b = ctx.getImageData(0, 0, size, size).data;
    let differing = 0;
    let opaque = 0;
    const alphas = new Set();
    for (let i = 0; i < a.length; i += 4) {
      if (Math.max(...[0, 1, 2, 3].map((k) => Math.abs(a[i + k] - b[i + k]))) > 2) differing++;
      if (a[i + 3] > 0) {
        opaque++;
        alphas.add(a[i + 3]);
      }
    }
    return { differing, opaque, alphas: [...alphas], width: shown.width, height: shown.height };
  }, { x, mirror, alpha, size });
}

test("at size 120 a rogue banana is drawn mirrored and dimmed", async () => {
  setPresence(lab.service, "rogue");
  const desk = await openDesk(lab, { token, reducedMotion: true });
  try {
    const { page } = desk;
    await waitForBanana(page);
    await page.waitForFunction(() => document.querySelector("#sprite canvas").getContext("2d").getImageData(0, 0, 120, 120).data.some((v) => v));
    // Under reduced motion the still frame: cell 5, turned away.
    const mirrored = await compareWithCell(page, { x: 1280, mirror: true, alpha: 0.85, size: 120 });
    assert.deepEqual([mirrored.width, mirrored.height], [120, 120]);
    assert.ok(mirrored.opaque > 1000, `only ${mirrored.opaque} pixels drawn`);
    assert.equal(mirrored.differing, 0);
    // Every drawn pixel is the sheet's opaque colour at 0.85.
    assert.deepEqual(mirrored.alphas, [217]);
    const plain = await compareWithCell(page, { x: 1280, mirror: false, alpha: 0.85, size: 120 });
    assert.ok(plain.differing > 100, "the picture is really mirrored");
    // The view dims the canvas once more.
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("#sprite canvas")).opacity), "0.85");
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("#sprite canvas")).imageRendering), "pixelated");
  } finally {
    await desk.close();
  }
});

test("a moving rogue banana shows mirrored cells of its loop, drawn without smoothing", async () => {
  setPresence(lab.service, "rogue");
  const desk = await openDesk(lab, { token, beforeLoad: recordDrawing });
  try {
    const { page } = desk;
    await waitForBanana(page);
    await page.waitForFunction(() => window.__draws.length > 0);
    const draws = await page.evaluate(() => window.__draws);
    for (const d of draws) {
      assert.equal(d.a, -1, "mirrored");
      assert.equal(d.alpha, 0.85);
      assert.equal(d.smoothing, false);
      assert.ok([-1280 * 120 / 256, -1024 * 120 / 256].includes(d.sx), `cell at ${d.sx}`);
    }
  } finally {
    await desk.close();
  }
});

test("gone: the banana hops off to the right, unmirrored, then the peel stays and the timer stops", async () => {
  setPresence(lab.service, "rogue");
  const desk = await openDesk(lab, { token, beforeLoad: recordDrawing });
  try {
    const { page } = desk;
    await waitForBanana(page);
    const rogueCanvas = await page.$eval("#sprite canvas", (c) => window.__canvasId(c));
    setPresence(lab.service, "gone");
    await refresh(page);
    const canvas = await page.waitForSelector("#sprite.gone canvas");
    const goneCanvas = await canvas.evaluate((c) => window.__canvasId(c));
    assert.equal(goneCanvas, rogueCanvas, "a render draws on the banana's one canvas");
    await page.waitForSelector("#sprite .peel", { timeout: 4000 });
    assert.equal(await page.locator("#sprite .peel").getAttribute("title"), "left the peel");
    assert.equal(await page.locator("#sprite canvas").count(), 0);
    // Renders draw on the same canvas: the leave is what it drew as gone.
    const leave = (await page.evaluate(() => window.__draws)).filter((d) => d.canvas === goneCanvas && d.state === "gone");
    // kit hops by 5: offsets along its leave table, scaled to 120.
    const offsets = leave.map((d) => Math.round(((d.e) * 256) / 120));
    assert.ok(leave.length >= 8, `${leave.length} frames of the leave drawn`);
    for (const d of leave) assert.deepEqual([d.a, d.alpha, d.sx], [1, 1, -1280 * 120 / 256]);
    for (let i = 1; i < offsets.length; i++) assert.ok(offsets[i] >= offsets[i - 1], `hops right: ${offsets}`);
    assert.ok(offsets.every((o) => o % 5 === 0), `${offsets}`);
    // Nothing more is drawn or scheduled once the peel is there.
    const settled = await page.evaluate(() => [window.__draws.length, window.__timers.length]);
    await page.waitForTimeout(1200);
    assert.deepEqual(await page.evaluate(() => [window.__draws.length, window.__timers.length]), settled);
    assert.equal(await page.locator("#write").textContent(), "write them back");

    // A tap brings the canvas back for tap_look, then the peel returns.
    await page.locator("#sprite").click();
    await page.waitForSelector("#sprite canvas");
    await page.waitForSelector("#sprite .peel", { timeout: 3000 });
  } finally {
    await desk.close();
  }
});

test("reduced motion: one still frame, no timer, no tap animation, no slide", async () => {
  setPresence(lab.service, "restless");
  const desk = await openDesk(lab, { token, reducedMotion: true, beforeLoad: recordDrawing });
  try {
    const { page } = desk;
    await waitForBanana(page);
    await page.waitForFunction(() => window.__draws.length > 0);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("#sprite")).animationName), "none");
    await page.locator("#sprite").click();
    assert.equal(await page.locator(".panel.open").count(), 1);
    await page.waitForTimeout(1500); // restless would have moved six times a second
    const { draws, timers } = await page.evaluate(() => ({ draws: window.__draws, timers: window.__timers }));
    assert.equal(draws.length, 1);
    assert.deepEqual(timers, []);
    const still = await compareWithCell(page, { x: 768, mirror: false, alpha: 0.85, size: 120 });
    assert.equal(still.differing, 0);
  } finally {
    await desk.close();
  }
});

test("the player wakes only when the picture changes, on the frame grid", async () => {
  setPresence(lab.service, "here");
  const T = 1_000_000_000_000;
  const desk = await openDesk(lab, {
    token,
    beforeLoad: async (page) => {
      await recordDrawing(page);
      await page.clock.install({ time: T });
    },
  });
  try {
    const { page } = desk;
    await waitForBanana(page);
    await page.waitForFunction(() => window.__draws.length > 0);
    const start = T + 60_000;
    await page.clock.pauseAt(start);
    await page.evaluate(() => (window.__draws.length = 0));
    const span = 22_500; // three loops of here_idle
    await page.clock.runFor(span);
    const draws = await page.evaluate(() => window.__draws.map((d) => ({ at: d.at, sx: d.sx })));
    // here_idle: a smile, a blink at frame 28, the smile again at 29.
    const expected = [];
    for (let t = Math.ceil(start / 250) * 250; t <= start + span; t += 250) {
      const frame = Math.floor(t / 250) % 30;
      if (frame === 28 || frame === 29) expected.push({ at: t, sx: frame === 28 ? -1792 * 120 / 256 : -256 * 120 / 256 });
    }
    assert.deepEqual(draws, expected);
    console.log(`here_idle over ${span} ms: ${draws.length} wakes; a timer on every frame would wake ${span / 250} times`);
  } finally {
    await desk.close();
  }
});

// A banana here, in the stand-in shell on a clock of the test's from `time`,
// once it has handed the window its first frame; each frame it hands over
// is kept in window.__shown with when.
async function openHereInShell(time) {
  setPresence(lab.service, "here");
  const desk = await openDesk(lab, {
    beforeLoad: async (page) => {
      await page.addInitScript(installShell, { token });
      await page.addInitScript(() => {
        const shown = (window.__shown = []);
        const invoke = window.__dorvelle.invoke;
        window.__dorvelle.invoke = (cmd, args) => {
          if (cmd === "window.show_sprite") shown.push({ at: Date.now(), frame: args.frame, then: args.then });
          return invoke(cmd, args);
        };
      });
      await page.clock.install({ time });
    },
  });
  try {
    await desk.page.waitForFunction(() => window.__shown.length > 0);
  } catch (e) {
    await desk.close();
    throw e;
  }
  return desk;
}

test("through the window the view hands over a minute of pictures at a time, the same pictures at the same times", async () => {
  const T = 1_000_000_000_000;
  const desk = await openHereInShell(T);
  try {
    const { page } = desk;
    const start = T + 60_000;
    await page.clock.pauseAt(start);
    await page.evaluate(() => (window.__shown.length = 0));
    const span = 180_000;
    await page.clock.runFor(span);
    const shown = await page.evaluate(() => window.__shown);
    // Each picture as the window puts it up: the frame at once, the rest at their times.
    const pictures = shown.flatMap(({ at, frame, then }) => [
      { at, x: frame.cell.x },
      ...then.map((step) => ({ at: at + step.after_ms, x: step.cell.x })),
    ]);
    // here_idle on the 250 ms grid: the blink (frame 28) and the smile again (29).
    const expected = [];
    for (let t = Math.ceil(start / 250) * 250; t <= start + span; t += 250) {
      const frame = Math.floor(t / 250) % 30;
      if (frame === 28 || frame === 29) expected.push({ at: t, x: frame === 28 ? 1792 : 256 });
    }
    assert.deepEqual(pictures.filter((p) => p.at <= start + span), expected);
    for (const { then } of shown) assert.ok(then.every((step) => step.after_ms > 0 && step.after_ms <= 60_000));
    assert.ok(shown.length <= 4, `${shown.length} frames handed over in three minutes`);
    console.log(`here_idle over ${span} ms: ${expected.length} pictures, ${shown.length} handed over by the view`);
  } finally {
    await desk.close();
  }
});

test("while the person is away the view hands the window nothing, and back it hands the picture for that moment", async () => {
  const T = 1_000_000_000_000;
  const desk = await openHereInShell(T);
  try {
    const { page } = desk;
    await page.clock.pauseAt(T + 60_000);
    await page.evaluate(() => {
      window.shellSend("session-idle", { idle: true });
      window.__shown.length = 0;
    });
    // Three minutes away: a view awake would have handed over three more minutes.
    await page.clock.runFor(180_000);
    assert.deepEqual(await page.evaluate(() => window.__shown), [], "the view handed pictures over while the person was away");

    // Back between two ticks of here_idle's 250 ms grid, on the blink (frame 28).
    const back = Math.ceil((T + 240_000) / 7500) * 7500 + 28 * 250 + 100;
    await page.clock.pauseAt(back);
    await page.evaluate(() => window.shellSend("session-idle", { idle: false }));
    await page.waitForFunction(() => window.__shown.length > 0);
    const [first] = await page.evaluate(() => window.__shown);
    assert.equal(first.at, back);
    assert.equal(first.frame.cell.x, 1792, "the picture handed over is not the one for the moment of return");
    assert.equal(first.then[0]?.after_ms, 150, "the next picture is not the smile at the next tick");
  } finally {
    await desk.close();
  }
});
