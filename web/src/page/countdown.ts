// The completion sheet's countdown: 10, 9, ... 0, one step a second, then
// the end. Only one runs at a time.
import { countdownStepMs, countdownSteps } from "./texts";

export interface Timers {
  every(ms: number, tick: () => void): () => void;
}

const realTimers: Timers = {
  every(ms, tick) {
    const id = setInterval(tick, ms);
    return () => clearInterval(id);
  },
};

export function createCountdown(timers: Timers = realTimers) {
  let stopTimer: (() => void) | null = null;

  function stop(): void {
    stopTimer?.();
    stopTimer = null;
  }

  /** Shows the first count at once; `onEnd` runs when the count reaches 0. */
  function start(show: (left: number) => void, onEnd: () => void): void {
    stop();
    let left = countdownSteps;
    show(left);
    stopTimer = timers.every(countdownStepMs, () => {
      left -= 1;
      show(Math.max(0, left));
      if (left <= 0) {
        stop();
        onEnd();
      }
    });
  }

  return { start, stop, running: () => stopTimer !== null };
}
