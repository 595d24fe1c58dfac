import { expect, test } from "vitest";
import type { Draft } from "../../src/page/draft";
import { createDraftKeeper, oneWriteAtATime, retryDelayMs, type KeeperTimers } from "../../src/page/draft-keeper";

const draft = (body: string): Draft => ({ clientId: "c1e2d3f4-0a1b-4c2d-8e3f-405162738495", body, title: "" });

// A store whose writes the test answers one by one, and timers it runs by hand.
function rig({ mayWrite = (): boolean => true } = {}) {
  const writes: { body: string; answer: (ok: boolean) => void }[] = [];
  const timers: { ms: number; run: () => void }[] = [];
  const said: boolean[] = [];
  const clock: KeeperTimers = {
    after(ms, run) {
      const timer = { ms, run };
      timers.push(timer);
      return () => timers.splice(timers.indexOf(timer), 1);
    },
  };
  const keeper = createDraftKeeper({
    write: (d) =>
      new Promise<void>((ok, fail) =>
        writes.push({ body: d.body, answer: (good) => (good ? ok() : fail(new Error("full"))) }),
      ),
    onKept: (kept) => said.push(kept),
    mayWrite,
    timers: clock,
  });
  const tick = () => new Promise((r) => setTimeout(r, 0));
  const fire = () => timers.splice(0, 1)[0].run();
  return { keeper, writes, timers, said, tick, fire };
}

test("the retry waits grow from one second to ten", () => {
  expect([0, 1, 2, 3, 4, 9].map(retryDelayMs)).toEqual([1000, 2000, 4000, 8000, 10_000, 10_000]);
});

test("a failed write is said once and the latest draft written again until one lands", async () => {
  const { keeper, writes, timers, said, tick, fire } = rig();
  keeper.keep(draft("a"));
  writes[0].answer(false);
  await tick();
  expect(said).toEqual([false]);
  expect(keeper.kept()).toBe(false);
  expect(timers.map((t) => t.ms)).toEqual([1000]);

  keeper.keep(draft("ab"));
  writes[1].answer(false);
  await tick();
  expect(said).toEqual([false]);
  fire();
  expect(writes.map((w) => w.body)).toEqual(["a", "ab", "ab"]);
  writes[2].answer(false);
  await tick();
  expect(timers.map((t) => t.ms)).toEqual([2000]);
  fire();
  writes[3].answer(true);
  await tick();
  expect(said).toEqual([false, true]);
  expect(timers).toEqual([]);
});

test("only the newest write says whether the words are kept", async () => {
  const { keeper, writes, said, tick } = rig();
  keeper.keep(draft("a"));
  keeper.keep(draft("ab"));
  writes[0].answer(false);
  writes[1].answer(true);
  await tick();
  expect(said).toEqual([]);
  expect(keeper.kept()).toBe(true);
});

test("a retry waits while save has the page; stop ends every retry", async () => {
  let saving = true;
  const { keeper, writes, timers, tick, fire } = rig({ mayWrite: () => !saving });
  keeper.keep(draft("a"));
  writes[0].answer(false);
  await tick();
  fire();
  expect(writes.length).toBe(1);
  expect(timers.length).toBe(1);
  saving = false;
  keeper.stop();
  expect(timers).toEqual([]);
  keeper.keep(draft("ab"));
  expect(writes.length).toBe(1);
});

test("again writes a refused draft at once and says whether it is kept now", async () => {
  const { keeper, writes, tick } = rig();
  keeper.keep(draft("a"));
  writes[0].answer(false);
  await tick();
  const again = keeper.again();
  await tick();
  expect(writes.map((w) => w.body)).toEqual(["a", "a"]);
  writes[1].answer(true);
  expect(await again).toBe(true);
});

// Writes the test answers one by one, behind oneWriteAtATime.
function queue() {
  const writes: { body: string; answer: (ok: boolean) => void }[] = [];
  const write = oneWriteAtATime(
    (d: Draft) =>
      new Promise<void>((ok, fail) =>
        writes.push({ body: d.body, answer: (good) => (good ? ok() : fail(new Error("full"))) }),
      ),
  );
  const outcome = (p: Promise<void>) =>
    p.then(
      () => "kept",
      () => "refused",
    );
  return { writes, write, outcome };
}

test("keys typed while a write runs cost one write, of the newest draft, and each hears how it ended", async () => {
  const { writes, write, outcome } = queue();
  const first = outcome(write(draft("a")));
  const waiting = [write(draft("ab")), write(draft("abc")), write(draft("abcd"))].map(outcome);
  expect(writes.map((w) => w.body)).toEqual(["a"]);
  writes[0].answer(true);
  expect(await first).toBe("kept");
  await new Promise((r) => setTimeout(r, 0));
  expect(writes.map((w) => w.body)).toEqual(["a", "abcd"]);
  writes[1].answer(false);
  expect(await Promise.all(waiting)).toEqual(["refused", "refused", "refused"]);
  // Nothing runs now: the next draft is written at once.
  write(draft("abcde"));
  expect(writes.map((w) => w.body)).toEqual(["a", "abcd", "abcde"]);
});

test("a write that fails, or throws, lets the newest waiting draft go next", async () => {
  const thrown = oneWriteAtATime((d: Draft): Promise<void> => {
    if (d.body === "a") throw new Error("gone");
    return Promise.resolve();
  });
  await expect(thrown(draft("a"))).rejects.toThrow("gone");
  await expect(thrown(draft("ab"))).resolves.toBeUndefined();

  const { writes, write, outcome } = queue();
  const first = outcome(write(draft("a")));
  const second = outcome(write(draft("ab")));
  writes[0].answer(false);
  expect(await first).toBe("refused");
  await new Promise((r) => setTimeout(r, 0));
  expect(writes.map((w) => w.body)).toEqual(["a", "ab"]);
  writes[1].answer(true);
  expect(await second).toBe("kept");
});

test("the keeper on one write at a time: the page is kept once the newest draft has landed", async () => {
  const { writes, write } = queue();
  const said: boolean[] = [];
  const keeper = createDraftKeeper({ write, onKept: (kept) => said.push(kept) });
  keeper.keep(draft("a"));
  keeper.keep(draft("ab"));
  keeper.keep(draft("abc"));
  let settled = false;
  void keeper.settled().then(() => (settled = true));
  writes[0].answer(false);
  await new Promise((r) => setTimeout(r, 0));
  expect(settled).toBe(false);
  expect(writes.map((w) => w.body)).toEqual(["a", "abc"]);
  writes[1].answer(true);
  await keeper.settled();
  expect(said).toEqual([]);
  expect(keeper.kept()).toBe(true);
  keeper.stop();
});
