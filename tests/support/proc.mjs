// Waiting, and processes as /proc shows them.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a test watches for something that must not happen (a second
// navigation, a toggle from a right click, an exit). Only a check that
// nothing happened waits this long; everything else waits for what it needs.
// A busy machine can only make the check weaker, never make it fail.
export const quietPeriodMs = 1000;
export async function quietPeriod(what) {
  await sleep(quietPeriodMs);
  return what;
}

// The limit only bounds a failure: on a busy machine a start or a refresh can
// take many seconds, and a passing wait never comes near it.
export async function waitFor(what, probe, { timeout = 60000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(every);
  }
}

export async function groupEnded(group) {
  try {
    return await waitFor(`the app's WebKit processes to end (process group ${group})`, () => {
      try {
        process.kill(-group, 0);
        return false;
      } catch (e) {
        if (e.code === "ESRCH") return true;
        throw e;
      }
    }, { every: 20 });
  } catch (failure) {
    failure.message += `; still in the group: ${groupMembers(group).join(", ") || "none"}`;
    throw failure;
  }
}

// The processes of a process group, as pid and name.
export function groupMembers(group) {
  const members = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) === group) members.push(`${name} ${stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"))}`);
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

// A process and every process under it, as /proc shows them.
export function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

export function readJson(file) {
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : undefined;
}

// A helper program that holds a connection for the test and takes one
// command a line: it says "ready" once, then "ok" or why not to each.
// `send` rejects with its answer, or with what it said as it ended.
export async function lineHelper(binary, env) {
  const helper = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  let said = "";
  const lines = [];
  const waiting = [];
  helper.stderr.on("data", (d) => (said += d));
  helper.stdout.on("data", (d) => {
    lines.push(...String(d).split("\n").filter(Boolean));
    while (lines.length && waiting.length) waiting.shift()(lines.shift());
  });
  const ended = new Promise((resolve) => helper.on("exit", (code) => resolve(`${binary} ended (${code}): ${said}`)));
  const answer = () => Promise.race([ended.then((why) => {
    throw new Error(why);
  }), new Promise((resolve) => {
    if (lines.length) resolve(lines.shift());
    else waiting.push(resolve);
  })]);
  const ready = await answer();
  if (ready !== "ready") throw new Error(`${binary} said ${ready}`);
  return {
    async send(line) {
      helper.stdin.write(`${line}\n`);
      const reply = await answer();
      if (reply !== "ok") throw new Error(`${line}: ${reply}`);
    },
    stop() {
      helper.stdin.end();
      return ended;
    },
  };
}

// A compositor's pointer driven through a line helper (`moveto X Y`,
// `button CODE 1|0`); `moveTo` may be the compositor's own way there.
export function linePointer({ send, stop }, moveTo = (x, y) => send(`moveto ${x} ${y}`)) {
  return {
    moveTo,
    button: (down) => send(`button 272 ${down ? 1 : 0}`),
    async click(x, y) {
      await this.moveTo(x, y);
      await this.button(true);
      await this.button(false);
    },
    stop,
  };
}
