// Runs every benchmark and prints its figures beside a reference measured
// in the same run. Nothing here passes or fails on time.
//
// Environment: DORVELLE_BUILD_DIR (default build), DORVELLE_BENCH_ONLY (a
// comma list of memory,start,page,idle,content,typing,refresh,photo,outbox;
// keys is the typing section's row of real keys alone),
// DORVELLE_BENCH_IDLE_SECONDS (60), DORVELLE_BENCH_REFRESHES (300),
// DORVELLE_BENCH_TYPING_SECONDS (10), DORVELLE_BENCH_STARTS (3),
// DORVELLE_BENCH_DELIVERIES (3: each size of the big outbox delivered so often),
// DORVELLE_BENCH_REFRESH_PAUSE_SECONDS (31: the pause between bursts of refreshes).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, watch, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { descendants, geometry, launchApp, sleep, startDisplay, tempHome, waitFor, waitForWindow } from "../tests/app/harness.mjs";
import { startPairingService, testApiKey } from "../tests/support/pairing-service.mjs";
import { reported as reportedValues, reports } from "../tests/support/probe-reports.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const build = resolve(root, process.env.DORVELLE_BUILD_DIR ?? "build");
const bin = {
  probe: join(build, "dorvelle-probe"),
  service: join(build, "dorvelle-pairing-service"),
  bare: join(build, "bench", "bare_webview"),
  storeWrite: join(build, "bench", "store_write"),
  contentTable: join(build, "bench", "content_table_bench"),
};
const canvasAtlas = join(build, "art", "atlas", "ned.png");
const scenarioSource = readFileSync(join(root, "bench", "scenarios", "bench.js"), "utf8");
const only = new Set((process.env.DORVELLE_BENCH_ONLY ?? "memory,start,page,idle,content,typing,refresh,photo,outbox").split(","));
const idleSeconds = Number(process.env.DORVELLE_BENCH_IDLE_SECONDS ?? 60);
const refreshCount = Number(process.env.DORVELLE_BENCH_REFRESHES ?? 300);
const typingSeconds = Number(process.env.DORVELLE_BENCH_TYPING_SECONDS ?? 10);
const deliveries = Number(process.env.DORVELLE_BENCH_DELIVERIES ?? 3);
const startRuns = Number(process.env.DORVELLE_BENCH_STARTS ?? 3);
const work = mkdtempSync(join(tmpdir(), "dorvelle-bench-"));
const summary = [];

const say = (line = "") => {
  console.log(line);
  summary.push(line);
};
const mib = (kib) => (kib / 1024).toFixed(1);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// ---- processes, as /proc shows them ----


const comm = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();

function kind(pid, top) {
  if (pid === top) return "ui";
  const name = comm(pid);
  if (name.startsWith("WebKitWebProces")) return "web";
  if (name.startsWith("WebKitNetworkPr")) return "network";
  return "other";
}

// PSS shares each page among the processes that map it, so it moves when
// other WebKit processes run on the machine, and so does the private part:
// a library page another process stops mapping becomes private. Anonymous
// memory (heaps, images, script objects) is the process's own whatever else
// runs.
function memoryKiB(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
  return { pss: field("Pss"), private: field("Private_Clean") + field("Private_Dirty"), anon: field("Anonymous") };
}

const kinds = ["ui", "web", "network", "other", "total"];

// What a process's memory is made of, by the file each mapping shows (or
// none): the libraries that tell the app from the floor, the rest together.
const mappingGroups = [
  ["JavaScriptCore code", /libjavascriptcoregtk/],
  ["WebKit code", /libwebkit2gtk|libWPE|WebKitWebProcess|WebKitNetworkProcess/],
  ["ICU", /libicu/],
  ["Mesa and LLVM", /libLLVM|libgallium|dri\/|libGL|libEGL|libgbm/],
  ["the app's binary", /dorvelle/],
  ["the C library's heap ([heap])", /^\[heap\]/],
  ["other anonymous (WebKit's allocator, images, script objects, threads' arenas)", /^$|^\[(stack|anon)/],
];
const otherMappings = "other libraries and files";

function mappingsKiB(pid) {
  const out = new Map();
  let group = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const path = head[1].trim();
      group = mappingGroups.find(([, test]) => test.test(path))?.[0] ?? otherMappings;
      if (!out.has(group)) out.set(group, { pss: 0, private: 0, anon: 0 });
      continue;
    }
    const field = /^(Pss|Private_Clean|Private_Dirty|Anonymous):\s+(\d+) kB/.exec(line);
    if (!field || !group) continue;
    const m = out.get(group);
    const kib = Number(field[2]);
    if (field[1] === "Pss") m.pss += kib;
    else if (field[1] === "Anonymous") m.anon += kib;
    else m.private += kib;
  }
  return out;
}

// By mapping, for the UI and web processes of one tree.
function mappingsOf(top) {
  const out = { ui: new Map(), web: new Map() };
  for (const pid of descendants(top)) {
    try {
      const k = kind(pid, top);
      if (!(k in out)) continue;
      for (const [group, m] of mappingsKiB(pid)) {
        const sum = out[k].get(group) ?? { pss: 0, private: 0, anon: 0 };
        for (const f of ["pss", "private", "anon"]) sum[f] += m[f];
        out[k].set(group, sum);
      }
    } catch {
      // a helper that ended
    }
  }
  return out;
}

// One table of two trees' memory by mapping, the app's less the reference's.
function sayMappings(title, app, reference, labels) {
  say(title);
  say("");
  say(`| process | mapping | ${labels[0]} PSS | ${labels[1]} PSS | PSS over | ${labels[0]} private | ${labels[1]} private | private over |`);
  say("|---|---|---:|---:|---:|---:|---:|---:|");
  const zero = { pss: 0, private: 0, anon: 0 };
  for (const k of ["ui", "web"]) {
    for (const group of [...mappingGroups.map(([g]) => g), otherMappings]) {
      const a = app[k].get(group) ?? zero;
      const b = reference[k].get(group) ?? zero;
      const over = (f) => `${a[f] >= b[f] ? "+" : ""}${mib(a[f] - b[f])}`;
      say(`| ${k} | ${group} | ${mib(a.pss)} | ${mib(b.pss)} | ${over("pss")} | ${mib(a.private)} | ${mib(b.private)} | ${over("private")} |`);
    }
  }
  say("");
}

// PSS and private memory per kind of process, for a whole tree.
function memoryOf(top) {
  const out = Object.fromEntries(kinds.map((k) => [k, { pss: 0, private: 0, anon: 0 }]));
  for (const pid of descendants(top)) {
    try {
      const m = memoryKiB(pid);
      for (const k of [kind(pid, top), "total"]) {
        out[k].pss += m.pss;
        out[k].private += m.private;
        out[k].anon += m.anon;
      }
    } catch {
      // a helper that ended
    }
  }
  return out;
}

// From 3 s on, the median of five samples a second apart: collections come
// and go.
async function settledMemory(top) {
  await sleep(3000);
  const samples = [];
  for (let i = 0; i < 5; i++, await sleep(1000)) samples.push(memoryOf(top));
  const at = (k, f) => median(samples.map((x) => x[k][f]));
  return Object.fromEntries(kinds.map((k) => [k, { pss: at(k, "pss"), private: at(k, "private"), anon: at(k, "anon") }]));
}

// Context switches of each thread of one process, and its CPU time (the
// kernel keeps the CPU time of ended threads; their switches are lost, so a
// delta counts only threads alive at its end).
function costOf(pid) {
  const threads = new Map();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const status = readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
      threads.set(task, {
        voluntary: Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(status)[1]),
        involuntary: Number(/^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(status)[1]),
      });
    } catch {
      // a thread that ended
    }
  }
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticks = Number(fields[11]) + Number(fields[12]); // utime + stime
  return { threads, cpuMs: (ticks * 1000) / clockTicks };
}

const clockTicks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

function costsOf(top) {
  const out = {};
  for (const pid of descendants(top)) {
    try {
      const k = kind(pid, top);
      if (k !== "other") (out[k] ??= []).push({ pid, ...costOf(pid) });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// Wakeups (voluntary switches) and preemptions over every thread alive at
// the end (a thread born meanwhile counts whole), CPU time of the process.
function costDelta(before, after) {
  const out = {};
  for (const [k, processes] of Object.entries(after)) {
    const sum = (out[k] = { wakeups: 0, preempted: 0, cpuMs: 0 });
    for (const p of processes) {
      const was = before[k]?.find((b) => b.pid === p.pid);
      sum.cpuMs += p.cpuMs - (was?.cpuMs ?? 0);
      for (const [tid, t] of p.threads) {
        const old = was?.threads.get(tid);
        sum.wakeups += t.voluntary - (old?.voluntary ?? 0);
        sum.preempted += t.involuntary - (old?.involuntary ?? 0);
      }
    }
  }
  return out;
}

// ---- the app and its peers ----

const reported = (app, what, timeout = 60000) =>
  waitFor(`the probe to report ${what}`, () => reportedValues(app, what)[0] ?? (app.exited ? Promise.reject(new Error(`the app ended: ${app.output.slice(-2000)}`)) : null), {
    timeout,
    every: 20,
  });

function reportedNth(app, what, n, timeout) {
  return waitFor(`report ${what} #${n}`, () => reportedValues(app, what)[n], { timeout, every: 20 });
}

function scenarioFile(config) {
  const file = join(work, `scenario-${Date.now()}.js`);
  writeFileSync(file, `const bench = ${JSON.stringify(config)};\n${scenarioSource}`);
  return file;
}

// The local pairing service on the app's built-in port; waits while another
// run holds the port.
const startService = () => startPairingService({ port: 8787, patience: 300000, binary: bin.service });

// A fresh HOME holding a paired, parked store (and whatever else is given).
function pairedHome(token, more = {}) {
  const home = tempHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, "dorvelle.json"), JSON.stringify({ token, parked: true, ...more }, null, 2));
  return home;
}

// A fixed day with a page written; each presence state is that many days on.
const wroteDay = "2025-03-10";
const dayAfter = (days) => new Date(Date.UTC(2025, 2, 10 + days)).toISOString().slice(0, 10);
const presenceDays = { here: 0, waiting: 1, restless: 2, rogue: 4, gone: 6 };

async function launchBare(display, args = []) {
  const home = tempHome();
  const app = launchApp({ display, home, binary: bin.bare, args });
  return { app, home };
}

const stopAll = async (...things) => {
  for (const t of things) {
    await t.app.stop();
    t.home.remove();
  }
};

// ---- the benchmarks ----

// Pictures the window drew between two of the view's reports (the probe
// tells each; the view counts those it draws itself).
function windowDrawnBetween(app, from, to) {
  const all = reports(app);
  const start = all.findIndex((r) => r.what === from);
  const end = all.findIndex((r) => r.what === to);
  return all.slice(start + 1, end).filter((r) => r.what === "drawn").length;
}

// The desk state as the desk keeps it after a render: what a warm start shows at once.
async function keptDesk(service, token) {
  const response = await fetch(`${service.url}/functions/v1/desktop-pair`, {
    method: "POST",
    headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
    body: JSON.stringify({ action: "state", token }),
  });
  const now = new Date();
  const pad = (n, w) => String(n).padStart(w, "0");
  const day = `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1, 2)}-${pad(now.getDate(), 2)}`;
  return JSON.stringify({ v: 1, desk: await response.json(), day, at: now.getTime() });
}

// Exec to the banana's first frame on the window: the window's own first
// drawing of it (the picture kept for the start), or else the view's first
// draw on its window after the banana's first frame, as the bare window's
// first draw after its load.
async function startOnce(display, home) {
  const execAt = Date.now();
  const app = launchApp({ display, home, binary: bin.probe, args: [scenarioFile({ mode: "start" })], env: { DORVELLE_PROBE_DRAWS: "1" } });
  const first = await reported(app, "first-frame");
  const viewOnScreen = await waitFor("the banana drawn on the window", () =>
    [...app.output.matchAll(/^drawn ([\d.]+)$/gm)].map((m) => Number(m[1])).find((t) => t >= first.drawn), { timeout: 60000, every: 20 });
  const windowFirst = reportedValues(app, "drawn")[0]?.at ?? Infinity;
  const onScreen = Math.min(viewOnScreen, windowFirst);
  return { app, onScreen: onScreen - execAt, painted: first.painted - execAt, drawn: first.drawn - execAt, opening: windowFirst < viewOnScreen };
}

// The picture a desk keeps for its next start, as a first run with `kept` writes it.
async function keptOpening(display, token, kept) {
  const home = pairedHome(token, { "desk.last": kept });
  const app = launchApp({ display, home, binary: bin.probe, args: [scenarioFile({ mode: "start" })] });
  try {
    await reported(app, "first-frame");
    await app.stop();
    const stored = JSON.parse(readFileSync(join(home.dataDir, "dorvelle.json"), "utf8"));
    return stored["desk.opening"] ?? null;
  } finally {
    home.remove();
  }
}

async function memoryAndStart(display, service, token) {
  service.cli("today", wroteDay);
  service.cli("wrote", wroteDay);
  const kept = await keptDesk(service, token);
  const opening = await keptOpening(display, token, kept);
  const starts = { app: [], appDrawn: [], appPainted: [], cold: [], bare: [], bareDrawn: [], openings: 0 };
  let appMemory = null;
  let appMappings = null;
  let bareMemory = null;
  for (let run = 0; run < startRuns; run++) {
    // Warm: the banana it last knew is kept, as at every start but the first.
    const home = pairedHome(token, { "desk.last": kept, ...(opening ? { "desk.opening": opening } : {}) });
    const warm = await startOnce(display, home);
    starts.app.push(warm.onScreen);
    if (warm.opening) starts.openings++;
    starts.appPainted.push(warm.painted);
    starts.appDrawn.push(warm.drawn);
    appMemory = await settledMemory(warm.app.child.pid);
    appMappings = mappingsOf(warm.app.child.pid);
    await stopAll({ app: warm.app, home });

    // Cold: paired, nothing kept yet; the banana waits for the service.
    const coldHome = pairedHome(token);
    const cold = await startOnce(display, coldHome);
    starts.cold.push(cold.onScreen);
    await stopAll({ app: cold.app, home: coldHome });

    const bareExec = Date.now();
    const bare = await launchBare(display);
    const drawn = await waitFor("the bare window to draw", () => /drawn ([\d.]+)/.exec(bare.app.output), { timeout: 60000, every: 20 });
    const loaded = /loaded ([\d.]+)/.exec(bare.app.output);
    starts.bare.push(Number(loaded[1]) - bareExec);
    starts.bareDrawn.push(Number(drawn[1]) - bareExec);
    bareMemory = await settledMemory(bare.app.child.pid);
    await stopAll(bare);
  }
  // The same empty page with WebKit's own settings (its GL compositing path),
  // and the floor: the bare window drawing one atlas cell from a module script.
  let defaultsMemory = null;
  let floorMemory = null;
  let floorMappings = null;
  if (only.has("memory")) {
    const settledBare = async (args) => {
      const bare = await launchBare(display, args);
      await waitFor("the bare window to draw", () => /drawn/.test(bare.app.output), { timeout: 60000, every: 20 });
      const memory = await settledMemory(bare.app.child.pid);
      const mappings = mappingsOf(bare.app.child.pid);
      await stopAll(bare);
      return { memory, mappings };
    };
    defaultsMemory = (await settledBare(["--webkit-defaults"])).memory;
    ({ memory: floorMemory, mappings: floorMappings } = await settledBare(["--canvas", canvasAtlas]));
  }
  if (only.has("memory")) {
    say("## Memory with the banana showing (MiB; last of the start runs, median of five samples 3 to 7 s after the first frame)");
    say("");
    say("Bare window: acceleration never, as the app; with WebKit's defaults, the same page on WebKit's own settings; canvas floor: the bare window (acceleration never) whose module script draws one atlas cell on a canvas, the least a banana can cost.");
    say("");
    say("| process | app PSS | bare PSS | defaults PSS | floor PSS | app private | bare private | defaults private | floor private | app anonymous | bare anonymous | defaults anonymous | floor anonymous |");
    say("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (const k of kinds) {
      const row = [appMemory, bareMemory, defaultsMemory, floorMemory];
      say(`| ${k} | ${row.map((m) => mib(m[k].pss)).join(" | ")} | ${row.map((m) => mib(m[k].private)).join(" | ")} | ${row.map((m) => mib(m[k].anon)).join(" | ")} |`);
    }
    say("");
    const ratios = (reference) => ({ pss: appMemory.total.pss / reference.total.pss, private: appMemory.total.private / reference.total.private });
    const [like, defaults, floor] = [ratios(bareMemory), ratios(defaultsMemory), ratios(floorMemory)];
    const verdict = (ratio, goal) => `${ratio.toFixed(2)}x (${ratio <= goal ? "met" : "missed"})`;
    say("| figure | to the bare window (acceleration never) | to the bare window (WebKit's defaults) | to the canvas floor | goal |");
    say("|---|---:|---:|---:|---|");
    say(`| total PSS | ${verdict(like.pss, 1.05)} | ${verdict(defaults.pss, 1.05)} | ${verdict(floor.pss, 1.05)} | at most 1.05x |`);
    say(`| total private | ${verdict(like.private, 1.1)} | ${verdict(defaults.private, 1.1)} | ${verdict(floor.private, 1.05)} | at most 1.10x (the floor: 1.05x) |`);
    const anon = (m) => (appMemory.total.anon / m.total.anon).toFixed(2);
    say(`| total anonymous | ${anon(bareMemory)}x | ${anon(defaultsMemory)}x | ${anon(floorMemory)}x | |`);
    say("");
    sayMappings("### The app against the canvas floor, by mapping (MiB, one sample after the settled ones)", appMappings, floorMappings, ["app", "floor"]);
  }
  if (only.has("start")) {
    say(`## Start: exec to the first frame (ms, median of ${startRuns})`);
    say("");
    say("Warm: the last desk state kept (every start but the first after pairing); cold: none kept, the banana waits for the service's answer.");
    say("");
    say("| | app, warm: first banana frame | app, cold | bare window: empty page |");
    say("|---|---:|---:|---:|");
    say(`| drawn (canvas / load finished) | ${median(starts.appDrawn).toFixed(0)} | | ${median(starts.bare).toFixed(0)} |`);
    say(`| on screen (warm: the window's picture kept for the start; else the view's first draw on its window after that) | ${median(starts.app).toFixed(0)} | ${median(starts.cold).toFixed(0)} | ${median(starts.bareDrawn).toFixed(0)} |`);
    say(`| the page's own view: two animation frames after the canvas | ${median(starts.appPainted).toFixed(0)} | | |`);
    say("");
    const startRatio = median(starts.app) / median(starts.bareDrawn);
    say(`On screen, warm start to bare window: ${startRatio.toFixed(2)}x (goal: at most 1.05x: ${startRatio <= 1.05 ? "met" : "missed"}); cold start: ${(median(starts.cold) / median(starts.bareDrawn)).toFixed(2)}x.`);
    // Each start beside the bare window's right after it, under much the same load.
    const paired = starts.app.map((ms, i) => ms / starts.bareDrawn[i]);
    const spread = (xs) => `${Math.min(...xs).toFixed(0)} to ${Math.max(...xs).toFixed(0)} ms`;
    say(`Warm starts whose first banana was the window's kept picture: ${starts.openings} of ${starts.app.length}.`);
    say(`Spread: app ${spread(starts.app)}, bare window ${spread(starts.bareDrawn)}; each start to the bare window's after it: ${paired.map((r) => r.toFixed(2)).join(", ")} (median ${median(paired).toFixed(2)}x).`);
    say("");
  }
}

// From the panel's "write" to the page's sheet on screen, in a running app,
// against a fresh bare window's exec to its first draw.
async function pageOpen(display, service, token) {
  service.cli("today", wroteDay);
  service.cli("wrote", wroteDay);
  const opened = [];
  const bareDrawn = [];
  for (let run = 0; run < startRuns; run++) {
    const home = pairedHome(token);
    const app = launchApp({ display, home, binary: bin.probe, args: [scenarioFile({ mode: "page-open" })] });
    try {
      const pressed = await reported(app, "write-pressed");
      const painted = await reported(app, "page-painted");
      opened.push(painted.at - pressed.at);
    } finally {
      await stopAll({ app, home });
    }
    const bareExec = Date.now();
    const bare = await launchBare(display);
    const drawn = await waitFor("the bare window to draw", () => /drawn ([\d.]+)/.exec(bare.app.output), { timeout: 60000, every: 20 });
    bareDrawn.push(Number(drawn[1]) - bareExec);
    await stopAll(bare);
  }
  const ratio = median(opened) / median(bareDrawn);
  say(`## Opening the page: "write" to the sheet's first paint (ms, median of ${startRuns})`);
  say("");
  say("| page opened | bare window: exec to first draw | ratio | goal |");
  say("|---:|---:|---:|---|");
  say(`| ${median(opened).toFixed(0)} | ${median(bareDrawn).toFixed(0)} | ${ratio.toFixed(2)}x | at most 1.2x: ${ratio <= 1.2 ? "met" : "missed"} |`);
  say("");
}

async function idleCost(display, service, token) {
  say(`## Idle at rest, ${idleSeconds} s per state (after 5 s to settle)`);
  say("");
  say("Wakeups: voluntary context switches of every thread alive at the end of the period; CPU: user plus system time of the process.");
  say("");
  say("| state | frame changes | web wakeups | web CPU ms | UI wakeups | UI CPU ms | network wakeups |");
  say("|---|---:|---:|---:|---:|---:|---:|");
  const rows = {};
  const row = (label, frames, d) => {
    rows[label] = { frames, cpuMs: (d.web?.cpuMs ?? 0) + d.ui.cpuMs, wakeups: (d.web?.wakeups ?? 0) + d.ui.wakeups + (d.network?.wakeups ?? 0) };
    say(`| ${label} | ${frames} | ${d.web?.wakeups ?? "-"} | ${d.web?.cpuMs.toFixed(0) ?? "-"} | ${d.ui.wakeups} | ${d.ui.cpuMs.toFixed(0)} | ${d.network?.wakeups ?? "-"} |`);
  };
  // The last page was written on `wroteDay`; the service's today moves on.
  service.cli("wrote", wroteDay);
  // Each presence state, then the most animated one with the person away
  // (the X screen saver on, as the desktop turns it on when idle).
  const runs = [...Object.entries(presenceDays).map(([state, days]) => [state, days, false]), ["away (restless, screen saver on)", presenceDays.restless, true]];
  for (const [state, days, away] of runs) {
    service.cli("today", dayAfter(days));
    const home = pairedHome(token);
    const app = launchApp({
      display,
      home,
      binary: bin.probe,
      args: [scenarioFile({ mode: "idle", settleMs: 5000, idleMs: idleSeconds * 1000 })],
    });
    try {
      await reported(app, "first-frame");
      if (away) {
        display.x("xset", ["s", "activate"]);
        await waitFor("the app told the person is away", () => reportedValues(app, "session idle").at(-1) === true, { timeout: 30000 });
      }
      const start = await reported(app, "idle-start", 30000);
      const before = costsOf(app.child.pid);
      const end = await reported(app, "idle-end", idleSeconds * 1000 + 30000);
      const after = costsOf(app.child.pid);
      row(state, end.frames - start.frames + windowDrawnBetween(app, "idle-start", "idle-end"), costDelta(before, after));
    } finally {
      if (away) display.x("xset", ["s", "reset"]);
      await stopAll({ app, home });
    }
  }
  // The bare window, and the same window with one atlas cell drawn on a canvas
  // by a module script: what any page with a picture costs at rest.
  const bareLabel = "bare window (reference)";
  const floorLabel = "bare window with a canvas (floor)";
  for (const [label, args] of [
    [bareLabel, []],
    [floorLabel, ["--canvas", canvasAtlas]],
  ]) {
    const bare = await launchBare(display, args);
    try {
      await waitFor("the bare window to draw", () => /drawn/.test(bare.app.output), { timeout: 60000 });
      await sleep(5000);
      const before = costsOf(bare.app.child.pid);
      await sleep(idleSeconds * 1000);
      row(label, 0, costDelta(before, costsOf(bare.app.child.pid)));
    } finally {
      await stopAll(bare);
    }
  }
  say("");
  // Goals, against the references of this same run: each state at most 1.2x
  // the floor's CPU and its frame changes plus the floor's wakeups; away, no
  // more than the bare window.
  say("| state | CPU ms (web + UI) | goal: at most | wakeups (web + UI + network) | goal: at most | met |");
  say("|---|---:|---:|---:|---:|---|");
  const floor = rows[floorLabel];
  const bareRow = rows[bareLabel];
  for (const [label, r] of Object.entries(rows)) {
    if (label === bareLabel || label === floorLabel) continue;
    const away = label.startsWith("away");
    const cpuGoal = away ? bareRow.cpuMs : 1.2 * floor.cpuMs;
    const wakeGoal = away ? bareRow.wakeups : r.frames + floor.wakeups;
    const met = r.cpuMs <= cpuGoal && r.wakeups <= wakeGoal;
    say(`| ${label} | ${r.cpuMs.toFixed(0)} | ${cpuGoal.toFixed(0)}${away ? " (bare window)" : ""} | ${r.wakeups} | ${wakeGoal}${away ? " (bare window)" : ""} | ${met ? "met" : "missed"} |`);
  }
  say("");
}

function contentTable() {
  say("## Content table: every entry served vs plain Brotli decoding of the same bytes");
  say("");
  if (!existsSync(bin.contentTable)) {
    say("skipped: content_table_bench was not built (Google Benchmark, libbenchmark-dev, is missing)");
    say("");
    return;
  }
  const out = JSON.parse(
    execFileSync(bin.contentTable, ["--benchmark_format=json", "--benchmark_min_time=1", "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"], {
      encoding: "utf8",
    }),
  );
  const row = (name) => out.benchmarks.find((b) => b.run_name === name && b.aggregate_name === "median");
  const lookup = row("LookupEveryEntry");
  const plain = row("PlainBrotliEveryEntry");
  say("| | ms for all entries (median of 3) | MiB/s served |");
  say("|---|---:|---:|");
  for (const [label, r] of [["lookup + decompress + type", lookup], ["plain BrotliDecoderDecompress", plain]])
    say(`| ${label} | ${r.real_time.toFixed(2)} | ${(r.bytes_per_second / 1048576).toFixed(0)} |`);
  say(`| overhead of the lookup | ${(((lookup.real_time - plain.real_time) / plain.real_time) * 100).toFixed(1)} % | |`);
  say("");
}

// Six photos of 2048 pixels on their long side, as the page would queue them.
function queuedOutbox() {
  const pics = [];
  for (let i = 0; i < 6; i++) {
    const jpeg = execFileSync("convert", ["-seed", String(i + 1), "-size", "2048x1536", "plasma:fractal", "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "85", "jpg:-"], { maxBuffer: 64 << 20 });
    pics.push({ jpeg: jpeg.toString("base64"), width: 2048, height: 1536 });
  }
  return JSON.stringify([
    { clientId: "7d2f3c4e-1a2b-4c3d-8e4f-5a6b7c8d9e0f", body: "a page with six photos.", title: "", pics, entryId: null, photosDone: 0 },
  ]);
}

// A data directory's outbox holding `count` pages of the six photos each, in
// the layout the app keeps: a file per key.
function seedOutbox(dataDir, count, pics) {
  const dir = join(dataDir, "outbox.d");
  mkdirSync(dir, { recursive: true });
  const put = (key, text) => writeFileSync(join(dir, key), JSON.stringify(text));
  const list = [];
  for (let n = 0; n < count; n++) {
    const clientId = `7d2f3c4e-1a2b-4c3d-8e4f-${String(n).padStart(12, "0")}`;
    pics.forEach((pic, i) => put(`photo.${clientId}.${i}`, pic.jpeg));
    put(`page.${clientId}`, JSON.stringify({ body: `page ${n}, with six photos.`, title: "", sizes: pics.map(({ width, height }) => ({ width, height })) }));
    list.push({ clientId, entryId: null, photosDone: 0, photos: pics.length });
  }
  if (count > 0) put("queue", JSON.stringify(list));
  return pics.reduce((sum, p) => sum + p.jpeg.length, 0) * count;
}

// Refreshes with 0, 10 and 50 pages of photos queued while the service
// fails, then the delivery of the whole queue once it answers again. Each
// delivery's time is mostly the service's syncs to disk, which other work
// on the machine stretches: 10 and 50 are each delivered `deliveries`
// times and the medians compared.
async function bigOutbox(display, service, token) {
  say("## A big outbox: pages of six 2048-pixel photos queued");
  say("");
  const pics = JSON.parse(queuedOutbox())[0].pics;
  const rows = [];
  for (const count of [0, 10, 50]) {
    const times = [];
    let first;
    for (let run = 0; run < (count ? deliveries : 1); run++) {
      service.cli("fault", "--next", "1000000", "--status", "503");
      const home = pairedHome(token);
      const bytes = seedOutbox(home.dataDir, count, pics);
      const app = launchApp({ display, home, binary: bin.probe, args: [scenarioFile({ mode: "outbox", refreshes: 10 })] });
      try {
        const block = await reported(app, "outbox-refreshed", 180000);
        const memory = run === 0 ? await settledMemory(app.child.pid) : null;
        service.cli("fault", "--next", "0", "--status", "503");
        const started = Date.now();
        await waitFor("the outbox delivered", () => !existsSync(join(home.dataDir, "outbox.d", "queue")), { timeout: 1800000, every: 50 });
        times.push(Date.now() - started);
        first ??= { count, bytes, block, memory };
      } finally {
        await stopAll({ app, home });
      }
    }
    rows.push({ ...first, deliverMs: median(times), deliverRange: [Math.min(...times), Math.max(...times)] });
  }
  const [empty, ten, fifty] = rows;
  const over = (r) => (r.memory.total.pss - empty.memory.total.pss) / 1024;
  say(`| queued pages | outbox | longest UI thread block in a refresh | refresh | total PSS over the empty case | delivery of all (median of ${deliveries}, range) |`);
  say("|---:|---:|---:|---:|---:|---:|");
  for (const r of rows)
    say(`| ${r.count} | ${(r.bytes / 1048576).toFixed(1)} MiB | ${r.block.longestMs.toFixed(0)} ms | ${r.block.refreshMs.toFixed(0)} ms | ${r.count ? `${over(r).toFixed(1)} MiB` : "-"} | ${(r.deliverMs / 1000).toFixed(1)} s${r.count ? ` (${r.deliverRange.map((ms) => (ms / 1000).toFixed(1)).join("-")})` : ""} |`);
  say("");
  const ratio = fifty.deliverMs / ten.deliverMs;
  const memRatio = over(fifty) / (fifty.bytes / 1048576);
  say(`| goal | figure | |`);
  say("|---|---:|---|");
  say(`| UI thread blocked in a refresh with 50 pages, at most 50 ms | ${fifty.block.longestMs.toFixed(0)} ms | ${fifty.block.longestMs <= 50 ? "met" : "missed"} |`);
  say(`| memory over the empty case, at most 1.5x the outbox | ${memRatio.toFixed(2)}x | ${memRatio <= 1.5 ? "met" : "missed"} |`);
  say(`| delivering 50 pages, at most 5x the time of 10 | ${ratio.toFixed(2)}x | ${ratio <= 5 ? "met" : "missed"} |`);
  say("");
}

// The length of the draft's body in a settings file, or -1 while the file
// holds none (or is between writes).
function storedBodyLength(storeFile) {
  try {
    return JSON.parse(JSON.parse(readFileSync(storeFile, "utf8"))["page.draft"]).body.length;
  } catch {
    return -1;
  }
}

async function typing(display, service, token) {
  say(`## Typing in the page with six 2048-pixel photos queued (${typingSeconds} s, one input every 50 ms, service failing)`);
  say("");
  // Every request fails with 503: the photos stay queued however long the run takes.
  service.cli("fault", "--next", "1000000", "--status", "503");
  // The queue starts where older versions kept it, in the settings file: the
  // app moves it to the outbox's own folder of files while the page settles.
  const home = pairedHome(token, { "page.outbox": queuedOutbox() });
  const storeFile = join(home.dataDir, "dorvelle.json");
  const outboxDir = join(home.dataDir, "outbox.d");
  const app = launchApp({
    display,
    home,
    binary: bin.probe,
    args: [scenarioFile({ mode: "typing", settleMs: 3000, typingMs: typingSeconds * 1000, inputEveryMs: 50 })],
  });
  // Each whole write ends in a rename onto the file; its size then is what was written.
  let writes = [];
  const heard = (dir, wanted) => (event, name) => {
    if (event !== "rename" || !wanted(name)) return;
    let bytes = 0;
    try {
      bytes = statSync(join(dir, name)).size;
    } catch {
      // removed meanwhile
    }
    writes.push({ at: Date.now(), name, bytes });
  };
  // The outbox's folder is there once the queue has moved, before typing.
  const watchers = [watch(home.dataDir, heard(home.dataDir, (name) => name === "dorvelle.json"))];
  try {
    const skipped = await Promise.race([reported(app, "typing-skipped", 90000).catch(() => null), reported(app, "typing-start", 90000)]);
    if (typeof skipped === "string") {
      say(`skipped: ${skipped}`);
      say("");
      return;
    }
    if (existsSync(outboxDir)) watchers.push(watch(outboxDir, heard(outboxDir, (name) => !name.includes(".tmp"))));
    const startAt = Date.now();
    writes = [];
    const end = await reported(app, "typing-end", typingSeconds * 1000 + 30000);
    const endAt = Date.now();
    const during = writes.filter((w) => w.at <= endAt);
    const duringTyping = during.filter((w) => w.name === "dorvelle.json").length;
    const bytesWritten = during.reduce((sum, w) => sum + w.bytes, 0);
    // The last input reaches the file once the queued writes have caught up.
    const caughtUp = await waitFor("the last input in the file", () => (storedBodyLength(storeFile) === end.length ? Date.now() : null), {
      timeout: 60000,
      every: 10,
    });
    const stalls = await reported(app, "typing-stalls", 30000);
    const bytes = statSync(storeFile).size;
    const outboxBytes = existsSync(outboxDir) ? readdirSync(outboxDir).reduce((sum, f) => sum + statSync(join(outboxDir, f)).size, 0) : 0;
    const reference = execFileSync(bin.storeWrite, [String(bytes), home.dataDir], { encoding: "utf8" });
    const [, refMedian, refMax] = /median ([\d.]+) max ([\d.]+)/.exec(reference);
    const seconds = (endAt - startAt) / 1000;
    const perInput = bytesWritten / Math.max(1, end.inputs);
    const onDisk = caughtUp - endAt;
    say("| figure | value | goal |");
    say("|---|---:|---|");
    say(`| settings file / outbox folder | ${(bytes / 1024).toFixed(1)} KiB / ${(outboxBytes / 1048576).toFixed(1)} MiB | |`);
    say(`| inputs per second | ${(end.inputs / seconds).toFixed(1)} | |`);
    say(`| settings file writes per second | ${(duringTyping / seconds).toFixed(1)} | |`);
    say(`| bytes written per input (settings file and outbox) | ${(perInput / 1024).toFixed(1)} KiB | at most 64 KiB: ${perInput <= 65536 ? "met" : "missed"} |`);
    say(`| last input on disk after | ${onDisk} ms | at most 100 ms: ${onDisk <= 100 ? "met" : "missed"} |`);
    say(`| longest stall of the page's script thread | ${stalls.longestMs.toFixed(0)} ms | |`);
    say(`| timer ticks late by more than 50 ms | ${stalls.over50ms} | |`);
    say(`| reference: one write of a settings file that size (median / max of 9) | ${Number(refMedian).toFixed(1)} / ${Number(refMax).toFixed(1)} ms | |`);
    say("");
  } finally {
    for (const w of watchers) w.close();
    await stopAll({ app, home });
    service.cli("fault", "--next", "0", "--status", "503");
  }
}

// A body of `words` words in paragraphs of about 80, as a long page is written.
function pageOfWords(words) {
  const pool = "morning rain on the way to the station and a long talk with my sister about the garden we never planted".split(" ");
  const out = [];
  for (let i = 0; i < words; i++) out.push(pool[(i * 7 + Math.floor(i / 13)) % pool.length] + (i % 80 === 79 ? ".\n\n" : i % 12 === 11 ? ". " : " "));
  return out.join("").trimEnd();
}

// Real keys from the X server into the body of a page already `words` long:
// first at a writer's pace (about one every 50 ms: xdotool waits half its
// delay after each key's press and half after its release), then as fast as
// xdotool sends them. Per phase the CPU of the UI and web processes per key, and the time
// from the last key until the draft in the store file holds every key.
async function keysInto(display, token, words, keys) {
  const body = pageOfWords(words);
  const draft = JSON.stringify({ clientId: "5b1e7c2a-3d4f-4a5b-9c6d-7e8f9a0b1c2d", body, title: "" });
  const home = pairedHome(token, { "page.draft": draft });
  const storeFile = join(home.dataDir, "dorvelle.json");
  const app = launchApp({ display, home, binary: bin.probe, args: [scenarioFile({ mode: "keys", settleMs: 2000 })] });
  const stored = () => storedBodyLength(storeFile);
  try {
    const ready = await Promise.race([reported(app, "keys-skipped", 90000).catch(() => null), reported(app, "keys-ready", 90000)]);
    if (typeof ready === "string") return { skipped: ready };
    const win = geometry(display, await waitForWindow(display, "dorvelle"));
    // Without a window manager the keyboard follows the pointer: it rests on the body.
    const at = [Math.round(win.x + ready.x + ready.width / 2), Math.round(win.y + ready.y + ready.height / 2)];
    display.x("xdotool", ["mousemove", String(at[0]), String(at[1]), "click", "1"]);
    display.x("xdotool", ["key", "ctrl+End", "x"]);
    let length = ready.length + 1;
    await waitFor("the first key in the draft", () => stored() === length, { timeout: 30000, every: 5 });
    const text = "the quick brown fox jumps over the lazy dog ";
    const phase = async (delayMs) => {
      const typed = Array.from({ length: keys }, (_, i) => text[i % text.length]).join("");
      const before = costsOf(app.child.pid);
      const started = Date.now();
      // The last key alone, timed from just before it is sent: xdotool
      // waits its delay after each key it types.
      display.x("xdotool", ["type", "--delay", String(delayMs), typed.slice(0, -1)]);
      const lastKey = Date.now();
      display.x("xdotool", ["key", typed.at(-1) === " " ? "space" : typed.at(-1)]);
      length += keys;
      const onDisk = await waitFor("the last key in the draft", () => (stored() === length ? Date.now() : null), { timeout: 60000, every: 2 });
      const d = costDelta(before, costsOf(app.child.pid));
      return { uiMs: d.ui.cpuMs / keys, webMs: (d.web?.cpuMs ?? 0) / keys, keysPerSecond: keys / ((lastKey - started) / 1000), onDiskMs: onDisk - lastKey };
    };
    return { chars: body.length, paced: await phase(100), fast: await phase(0) };
  } finally {
    await stopAll({ app, home });
  }
}

async function typingLength(display, service, token) {
  const keys = Math.max(20, typingSeconds * 20);
  say(`## Typing real keys into a short page, a page that fills the field and a long one (${keys} keys about one every 50 ms, then ${keys} as fast as they come)`);
  say("");
  service.cli("fault", "--next", "1000000", "--status", "503");
  const rows = [];
  try {
    for (const words of [40, 500, 5000]) rows.push({ words, ...(await keysInto(display, token, words, keys)) });
  } finally {
    service.cli("fault", "--next", "0", "--status", "503");
  }
  say("| body | keys/s | UI CPU per key | web CPU per key | both per key | last key on disk after | as fast as they come: keys/s, CPU per key, last key on disk after |");
  say("|---|---:|---:|---:|---:|---:|---|");
  for (const r of rows) {
    if (r.skipped) {
      say(`| ${r.words} words | skipped: ${r.skipped} | | | | | |`);
      continue;
    }
    const { paced: p, fast: f } = r;
    say(`| ${r.words} words (${r.chars} characters) | ${p.keysPerSecond.toFixed(0)} | ${p.uiMs.toFixed(2)} ms | ${p.webMs.toFixed(2)} ms | ${(p.uiMs + p.webMs).toFixed(2)} ms | ${p.onDiskMs} ms | ${f.keysPerSecond.toFixed(0)}, ${(f.uiMs + f.webMs).toFixed(2)} ms, ${f.onDiskMs} ms |`);
  }
  say("");
  const [short, , long] = rows;
  if (short.skipped || long.skipped) return;
  const perKey = (r) => r.paced.uiMs + r.paced.webMs;
  const ratio = perKey(long) / perKey(short);
  const slowest = Math.max(...rows.map((r) => r.paced.onDiskMs ?? 0));
  say("| goal | figure | |");
  say("|---|---:|---|");
  say(`| CPU per key at 5,000 words, at most 2x a short page's | ${perKey(long).toFixed(2)} against ${perKey(short).toFixed(2)} ms: ${ratio.toFixed(2)}x | ${ratio <= 2 ? "met" : "missed"} |`);
  say(`| the draft on disk within 100 ms of the last key, a key every 50 ms (the slowest page) | ${slowest} ms | ${slowest <= 100 ? "met" : "missed"} |`);
  say("");
}

// The kernel's peak resident size of a process, and its reset to what it
// holds now (clear_refs 5).
const peakKiB = (pid) => Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
const residentKiB = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
const webProcesses = (top) => descendants(top).filter((pid) => kind(pid, top) === "web");

// One photo given to the page in the real app: the web processes' peak
// resident size while it is taken (or refused), above what they held just
// before. The photo is made in the page first, so the run waits for that
// memory to go before it marks the peak.
async function photoPeak(display, token, width, height) {
  const home = pairedHome(token);
  const app = launchApp({
    display,
    home,
    binary: bin.probe,
    args: [scenarioFile({ mode: "photo", photo: { width, height }, settleMs: 8000 })],
  });
  try {
    const skipped = await Promise.race([reported(app, "photo-skipped", 120000).catch(() => null), reported(app, "photo-ready", 120000)]);
    if (typeof skipped === "string") return { skipped };
    await sleep(4000);
    const before = new Map();
    for (const pid of webProcesses(app.child.pid)) {
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
      before.set(pid, residentKiB(pid));
    }
    const done = await reported(app, "photo-done", 300000);
    let rise = 0;
    let held = 0;
    for (const [pid, kib] of before) {
      try {
        if (peakKiB(pid) - kib > rise) [rise, held] = [peakKiB(pid) - kib, kib];
      } catch {
        // a helper that ended
      }
    }
    return { ...done, rise, held, bytes: skipped.bytes };
  } finally {
    await stopAll({ app, home });
  }
}

async function photoMemory(display, service, token) {
  say("## Memory while a photo is taken (the real app's web process)");
  say("");
  say("| photo | file | taken | web process before | peak rise while taken | time |");
  say("|---|---:|---|---:|---:|---:|");
  const rows = [];
  for (const [width, height] of [
    [2048, 1536],
    [8000, 8000],
    [10000, 10000],
  ]) {
    const row = await photoPeak(display, token, width, height);
    rows.push(row);
    const mp = ((width * height) / 1e6).toFixed(0);
    if (row.skipped) say(`| ${width} x ${height} (${mp} MP) | skipped: ${row.skipped} | | | | |`);
    else
      say(
        `| ${width} x ${height} (${mp} MP) | ${(row.bytes / 1048576).toFixed(1)} MiB | ${row.taken ? "yes" : `no: "${row.hint}"`} | ${mib(row.held)} MiB | ${mib(row.rise)} MiB | ${row.ms.toFixed(0)} ms |`,
      );
  }
  const [small, , large] = rows;
  if (!small.skipped && !large.skipped) {
    const over = (large.rise - small.rise) / 1024;
    say("");
    const how = large.taken ? "taken" : "refused at its header";
    say(`100-megapixel photo (${how}) against the 2048-pixel one: ${over.toFixed(1)} MiB more at the peak; goal within 100 MiB: ${over <= 100 ? "met" : "missed"}.`);
  }
  say("");
}

async function refreshes(display, service, token) {
  // A row every 250 refreshes on a long run (a week's 2,016), else three rows.
  const every = refreshCount >= 750 ? 250 : Math.max(1, Math.round(refreshCount / 3));
  const rows = [];
  say(`## Memory over ${refreshCount} refreshes and renders ("desk-saved" each time; MiB, median of five samples)`);
  say("");
  service.cli("today", wroteDay);
  service.cli("wrote", wroteDay);
  const home = pairedHome(token);
  // Each pause outlasts WebKit's memory poll (30 s): a row is what survives
  // the release above the gentle level, not where the last poll fell.
  const pauseMs = Number(process.env.DORVELLE_BENCH_REFRESH_PAUSE_SECONDS ?? 31) * 1000;
  const app = launchApp({
    display,
    home,
    binary: bin.probe,
    args: [scenarioFile({ mode: "refresh", refreshes: refreshCount, every, pauseMs })],
  });
  try {
    say("| after refreshes | UI PSS | web PSS | network PSS | total PSS | UI private | web private | total private | UI anonymous | web anonymous | total anonymous | refreshes not rendered | ms spent refreshing |");
    say("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (let n = 0; ; n++) {
      const point = await reportedNth(app, "checkpoint", n, refreshCount * 1000 + 60000);
      const m = await settledMemory(app.child.pid);
      say(
        `| ${point.done} | ${mib(m.ui.pss)} | ${mib(m.web.pss)} | ${mib(m.network.pss)} | ${mib(m.total.pss)} | ${mib(m.ui.private)} | ${mib(m.web.private)} | ${mib(m.total.private)} | ${mib(m.ui.anon)} | ${mib(m.web.anon)} | ${mib(m.total.anon)} | ${point.missed} | ${point.ms?.toFixed(0) ?? "-"} |`,
      );
      rows.push({ done: point.done, pss: m.total.pss, private: m.total.private, anon: m.total.anon, mappings: mappingsOf(app.child.pid) });
      if (point.done >= refreshCount) break;
    }
    // Growth once warmed up: from refresh 500 (or the first row after 0 on a short run) to the last.
    const from = rows.find((r) => r.done >= 500) ?? rows[1] ?? rows[0];
    const last = rows[rows.length - 1];
    const growth = (last.pss - from.pss) / 1024;
    const privateGrowth = (last.private - from.private) / 1024;
    const anonGrowth = (last.anon - from.anon) / 1024;
    const signed = (x) => `${x >= 0 ? "+" : ""}${x.toFixed(1)}`;
    // Judged on private and anonymous memory: PSS moves with the other
    // WebKit processes on the machine.
    const judged = refreshCount >= 2016 && from.done === 500;
    const verdict = (x) => (judged ? `: ${x <= 2 ? "met" : "missed"}` : "");
    say("");
    say(`From refresh ${from.done} to ${last.done}: total private ${signed(privateGrowth)} MiB${verdict(privateGrowth)}, total anonymous ${signed(anonGrowth)} MiB${verdict(anonGrowth)} (goal from 500 to 2,016: at most +2 MiB each${judged ? "" : "; this run is shorter"}); total PSS ${signed(growth)} MiB.`);
    // Two rows swing by a few MiB with where WebKit's last memory poll fell;
    // the line through every row from there on says what a render leaves.
    const warm = rows.filter((r) => r.done >= from.done);
    if (warm.length >= 3) {
      const slope = (key) => {
        const mx = warm.reduce((a, r) => a + r.done, 0) / warm.length;
        const my = warm.reduce((a, r) => a + r[key], 0) / warm.length;
        const sxy = warm.reduce((a, r) => a + (r.done - mx) * (r[key] - my), 0);
        const sxx = warm.reduce((a, r) => a + (r.done - mx) ** 2, 0);
        return sxy / sxx;
      };
      const span = last.done - from.done;
      const trend = (key) => `${slope(key).toFixed(2)} KiB a render (${signed((slope(key) * span) / 1024)} MiB over the span)`;
      say(`Trend through the ${warm.length} rows from refresh ${from.done} (least squares): total private ${trend("private")}, total anonymous ${trend("anon")}.`);
    }
    say("");
    sayMappings(`### Refresh ${last.done} against refresh ${from.done}, by mapping (MiB, one sample after the settled ones)`, last.mappings, from.mappings, [String(last.done), String(from.done)]);
  } finally {
    await stopAll({ app, home });
  }
  say("");
}

function machine() {
  const model = /model name\s*:\s*(.*)/.exec(readFileSync("/proc/cpuinfo", "utf8"))?.[1] ?? "unknown";
  const memKiB = Number(/MemTotal:\s+(\d+)/.exec(readFileSync("/proc/meminfo", "utf8"))[1]);
  const webkit = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  say(`Machine: ${model}, ${cpus().length} cores, ${(memKiB / 1048576).toFixed(1)} GiB RAM; WebKitGTK ${webkit}; Xvfb, no compositor.`);
  say("");
}

async function main() {
  for (const [name, file] of Object.entries(bin)) if (!existsSync(file) && name !== "contentTable") throw new Error(`missing ${file}: build first`);
  machine();
  if (only.has("content")) contentTable();
  const display = await startDisplay({ width: 1280, height: 800 });
  let service = null;
  try {
    if (["memory", "start", "page", "idle", "refresh", "photo", "outbox"].some((b) => only.has(b))) {
      // The views talk to the service at the app's built-in address.
      service = await startService();
      const token = await service.pair("bench");
      if (only.has("memory") || only.has("start")) await memoryAndStart(display, service, token);
      if (only.has("page")) await pageOpen(display, service, token);
      if (only.has("idle")) await idleCost(display, service, token);
      if (only.has("refresh")) await refreshes(display, service, token);
      if (only.has("photo")) await photoMemory(display, service, token);
      if (only.has("outbox")) await bigOutbox(display, service, token);
    }
    if (only.has("typing") || only.has("keys")) {
      service ??= await startService();
      if (only.has("typing")) await typing(display, service, await service.pair("bench"));
      await typingLength(display, service, await service.pair("bench"));
    }
  } finally {
    await service?.stop();
    display.stop();
    rmSync(work, { recursive: true, force: true });
    writeFileSync(join(build, "bench-results.md"), summary.join("\n") + "\n");
  }
}

await main();
