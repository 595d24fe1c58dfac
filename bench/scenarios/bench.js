// Injected into both views by the benchmark run, after a line that sets
// `bench` (what to do and for how long). Reports through probe.report.
/* global bench */
(() => {
  const d = window.__dorvelle;
  if (!d) return;
  const report = (what, value) => d.invoke("probe.report", { what, value: value === undefined ? null : value });
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const now = () => performance.timeOrigin + performance.now();
  const nextPaint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  if (location.pathname === "/page.html") {
    if (bench.mode === "typing") window.addEventListener("load", typeIntoPage);
    if (bench.mode === "page-open") reportSheetPainted();
    if (bench.mode === "photo") window.addEventListener("load", takeOnePhoto);
    if (bench.mode === "keys") window.addEventListener("load", readyForKeys);
    return;
  }

  // The sprite player tells each picture it draws (the peel included), and
  // the first of each run it hands the window; the probe reports those the
  // window draws. One is one visible frame change.
  let frames = 0;
  let firstDraw = null;
  document.addEventListener("spriteframe", (e) => {
    if (!e.detail.byWindow) frames++;
    if (firstDraw === null) {
      firstDraw = now();
      nextPaint().then(() => report("first-frame", { drawn: firstDraw, painted: now() }).then(afterFirstFrame));
    }
  });

  async function afterFirstFrame() {
    if (bench.mode === "idle") {
      await pause(bench.settleMs);
      await report("idle-start", { frames });
      await pause(bench.idleMs);
      await report("idle-end", { frames });
    } else if (bench.mode === "refresh") {
      await refreshMany();
    } else if (bench.mode === "page-open") {
      // What the panel's "write" does, a moment after the banana is in.
      await pause(1000);
      await report("write-pressed", { at: now() });
      await d.invoke("open_page");
    }
  }

  // The service fails while the outbox is measured: no banana to wait for,
  // and nothing on screen changes. A refresh is over once the requests it
  // made (the flush's, the state's) have ended and no other follows.
  const requests = { open: 0, ended: 0, lastEnd: 0 };
  if (bench.mode === "outbox") {
    const fetchNow = window.fetch.bind(window);
    window.fetch = (...args) => {
      requests.open++;
      return fetchNow(...args).finally(() => {
        requests.open--;
        requests.ended++;
        requests.lastEnd = now();
      });
    };
    window.addEventListener("load", () => void refreshOverOutbox());
  }

  // The service fails every request while typing: no banana, the page opens at once.
  if (bench.mode === "typing" || bench.mode === "photo" || bench.mode === "keys") window.addEventListener("load", () => d.invoke("open_page"));

  // Each "desk-saved" refreshes the desk: outbox flush, desk state, the
  // panel's texts and a new sprite player. A refresh is done when the new
  // player puts up its first picture.
  async function refreshMany() {
    const rendered = () =>
      new Promise((resolve) => {
        const done = (yes) => {
          document.removeEventListener("spriteframe", drawn);
          clearTimeout(timer);
          resolve(yes);
        };
        const drawn = () => done(true);
        const timer = setTimeout(() => done(false), 10000);
        document.addEventListener("spriteframe", drawn);
      });
    await report("checkpoint", { done: 0, missed: 0 });
    await pause(bench.pauseMs);
    let missed = 0;
    let busy = 0; // time spent refreshing, pauses left out
    let started = now();
    for (let done = 1; done <= bench.refreshes; done++) {
      const next = rendered();
      await d.invoke("event.emit", { event: "desk-saved", payload: null });
      if (!(await next)) missed++;
      if (done % bench.every === 0 || done === bench.refreshes) {
        busy += now() - started;
        await report("checkpoint", { done, missed, ms: busy });
        await pause(bench.pauseMs);
        started = now();
      }
    }
    await report("refreshes-done", { missed });
  }

  // Refreshes while a cheap bridge call goes every 5 ms: its longest round
  // trip is the longest the UI thread was held. Then a refresh every 250 ms,
  // which delivers the queue once the service answers.
  async function refreshOverOutbox() {
    await pause(5000);
    let longest = 0;
    let pinging = true;
    const ping = async () => {
      while (pinging) {
        const t = now();
        await d.invoke("app.name");
        longest = Math.max(longest, now() - t);
        await pause(5);
      }
    };
    const pinger = ping();
    let total = 0;
    for (let i = 0; i < bench.refreshes; i++) {
      const ended = requests.ended;
      const started = now();
      await d.invoke("event.emit", { event: "desk-saved", payload: null });
      const quiet = () => requests.ended > ended && requests.open === 0 && now() - requests.lastEnd > 300;
      while (!quiet() && now() - started < 10000) await pause(20);
      total += requests.lastEnd - started;
    }
    const refreshMs = total / bench.refreshes;
    pinging = false;
    await pinger;
    await report("outbox-refreshed", { longestMs: longest, refreshMs });
    for (;;) {
      await pause(250);
      await d.invoke("event.emit", { event: "desk-saved", payload: null });
    }
  }

  // The page's sheet first on screen: the next paint after it is in.
  function reportSheetPainted() {
    const seen = () => document.querySelector("#app > .sheet");
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      nextPaint().then(() => report("page-painted", { at: now() }));
    });
    observer.observe(document, { childList: true, subtree: true });
  }

  // The element once the page shows it, or null after half a minute.
  async function shown(selector) {
    for (let i = 0; i < 600; i++, await pause(50)) {
      const element = document.querySelector(selector);
      if (element) return element;
    }
    return null;
  }

  // Makes a JPEG of the given size on a canvas (let go before the
  // measurement), then gives it to the page's photo control as the file
  // chooser would, once the run has marked the web process's peak; reports
  // when the sheet shows the thumbnail or says why not.
  async function takeOnePhoto() {
    const input = await shown("#file");
    if (!input) return report("photo-skipped", `the page shows no photo control but: ${document.body.innerText.slice(0, 200)}`);
    const { width, height } = bench.photo;
    let canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    const fill = context.createLinearGradient(0, 0, width, height);
    fill.addColorStop(0, "#f4d35e");
    fill.addColorStop(1, "#0d3b66");
    context.fillStyle = fill;
    context.fillRect(0, 0, width, height);
    const blob = await new Promise((done) => canvas.toBlob(done, "image/jpeg", 0.9));
    canvas.width = 0;
    canvas.height = 0;
    canvas = null;
    const file = new File([blob], `${width}x${height}.jpg`, { type: "image/jpeg" });
    await report("photo-ready", { bytes: blob.size });
    await pause(bench.settleMs);
    const done = new Promise((resolve) => {
      const check = () => {
        const hint = document.querySelector(".hint")?.textContent ?? "";
        const thumbs = document.querySelectorAll(".thumb").length;
        if (thumbs > 0 || hint !== "") resolve({ taken: thumbs > 0, hint });
        return thumbs > 0 || hint !== "";
      };
      const observer = new MutationObserver(() => check() && observer.disconnect());
      observer.observe(document, { childList: true, subtree: true, characterData: true });
    });
    const started = now();
    const transfer = new DataTransfer();
    transfer.items.add(file);
    input.files = transfer.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    const seen = await done;
    await report("photo-done", { ...seen, ms: now() - started });
  }

  // The body field once the page has settled, for real keys from the X
  // server: where it is in the window and how much it holds. Nothing more
  // runs in the page while the keys come.
  async function readyForKeys() {
    const body = await shown("#body");
    if (!body) return report("keys-skipped", `the page shows no body field but: ${document.body.innerText.slice(0, 200)}`);
    await pause(bench.settleMs);
    await nextPaint();
    const r = body.getBoundingClientRect();
    await report("keys-ready", { x: r.x, y: r.y, width: r.width, height: r.height, length: body.value.length });
  }

  // Types into the page body at a steady rate, as input events, while a
  // timer measures how late the page's script thread runs it.
  async function typeIntoPage() {
    const body = await shown("#body");
    if (!body) return report("typing-skipped", `the page shows no body field but: ${document.body.innerText.slice(0, 200)}`);
    await pause(bench.settleMs);
    let longest = 0;
    let late50 = 0;
    let watching = true;
    const tickMs = 10;
    let expected = now() + tickMs;
    const watch = () => {
      const t = now();
      const late = t - expected;
      if (late > longest) longest = late;
      if (late > 50) late50++;
      expected = t + tickMs;
      if (watching) setTimeout(watch, tickMs);
    };
    setTimeout(watch, tickMs);
    await report("typing-start", { at: now() });
    const text = "the quick brown fox jumps over the lazy dog. ";
    const end = now() + bench.typingMs;
    let inputs = 0;
    while (now() < end) {
      body.value += text[inputs % text.length];
      body.dispatchEvent(new Event("input", { bubbles: true }));
      inputs++;
      await pause(bench.inputEveryMs);
    }
    await report("typing-end", { at: now(), inputs, length: body.value.length });
    await pause(1000);
    watching = false;
    await report("typing-stalls", { longestMs: longest, over50ms: late50 });
  }
})();
