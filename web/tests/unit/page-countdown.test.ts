import { expect, test } from "vitest";
import { createCountdown, type Timers } from "../../src/page/countdown";

// A hand-cranked clock: each crank is one step of the interval.
function crankTimers() {
  const running = new Set<() => void>();
  const timers: Timers = {
    every(_ms, tick) {
      running.add(tick);
      return () => running.delete(tick);
    },
  };
  return {
    timers,
    crank: (n = 1) => {
      for (let i = 0; i < n; i++) for (const t of [...running]) t();
    },
    count: () => running.size,
  };
}

test("shows 10 down to 0 and ends once, ten steps after the start", () => {
  const clock = crankTimers();
  const shown: number[] = [];
  let ends = 0;
  createCountdown(clock.timers).start(
    (n) => shown.push(n),
    () => ends++,
  );
  clock.crank(9);
  expect(ends).toBe(0);
  clock.crank(5);
  expect(shown).toEqual([10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0]);
  expect(ends).toBe(1);
  expect(clock.count()).toBe(0);
});

test("a new start stops the running count and begins again at 10", () => {
  const clock = crankTimers();
  const countdown = createCountdown(clock.timers);
  const shown: number[] = [];
  let ends = 0;
  countdown.start(
    (n) => shown.push(n),
    () => ends++,
  );
  clock.crank(4);
  countdown.start(
    (n) => shown.push(n),
    () => ends++,
  );
  expect(clock.count()).toBe(1);
  clock.crank(10);
  expect(shown.slice(5)).toEqual([10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0]);
  expect(ends).toBe(1);
});

test("stopping ends the count without its end", () => {
  const clock = crankTimers();
  const countdown = createCountdown(clock.timers);
  let ends = 0;
  countdown.start(
    () => {},
    () => ends++,
  );
  clock.crank(3);
  countdown.stop();
  clock.crank(20);
  expect(ends).toBe(0);
  expect(countdown.running()).toBe(false);
});
