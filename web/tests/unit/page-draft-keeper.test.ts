import { expect, test } from "vitest";
import type { Draft } from "../../src/page/draft";
import { createDraftKeeper, retryDelayMs, type KeeperTimers } from "../../src/page/draft-keeper";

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
