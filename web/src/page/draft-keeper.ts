// Keeping the draft in the store while the page is written. A write that
// fails (a full disk, a read-only data directory) is not let go: the page
// is told, so it can say its words are not being kept, and the latest draft
// is written again, sooner at first and then less often, until one write
// lands or the page is saved.
import type { Draft } from "./draft";

export interface KeeperTimers {
  after(ms: number, run: () => void): () => void;
}

const realTimers: KeeperTimers = {
  after(ms, run) {
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  },
};

/** The wait before the nth attempt again (from 0): 1, 2, 4, 8 s, then every 10 s. */
export const retryDelayMs = (attempt: number): number => Math.min(1000 * 2 ** attempt, 10_000);

/**
 * A draft's writes one at a time: a draft given while a write runs waits
 * for it, and of those waiting only the newest is written, so keys typed
 * faster than the store writes cost one write, not one each. Each caller
 * hears how the write that carried its draft, or a newer one, ended.
 */
export function oneWriteAtATime<T>(write: (value: T) => Promise<void>): (value: T) => Promise<void> {
  let running = false;
  let waiting: { value: T; done: Promise<void>; ended: (run: Promise<void>) => void } | null = null;

  function start(value: T): Promise<void> {
    running = true;
    let run: Promise<void>;
    try {
      run = write(value);
    } catch (failure) {
      run = Promise.reject(failure);
    }
    const next = () => {
      running = false;
      const turn = waiting;
      waiting = null;
      if (turn) turn.ended(start(turn.value));
    };
    run.then(next, next);
    return run;
  }

  return (value) => {
    if (!running) return start(value);
    if (waiting) {
      waiting.value = value;
      return waiting.done;
    }
    let ended!: (run: Promise<void>) => void;
    const done = new Promise<void>((resolve) => (ended = resolve));
    waiting = { value, done, ended };
    return done;
  };
}

export interface KeeperDeps {
  write(draft: Draft): Promise<void>;
  /** Told each time the latest draft's state changes: true when it is in the store. */
  onKept(kept: boolean): void;
  /** While false a retry waits (save has the page for the moment). */
  mayWrite?: () => boolean;
  timers?: KeeperTimers;
}

export function createDraftKeeper({ write, onKept, mayWrite = () => true, timers = realTimers }: KeeperDeps) {
  let latest: Draft | null = null;
  let started = 0;
  let pending: Promise<void> = Promise.resolve();
  let failing = false;
  let attempt = 0;
  let stopped = false;
  let cancelRetry: (() => void) | null = null;

  function planRetry(): void {
    cancelRetry?.();
    cancelRetry = timers.after(retryDelayMs(attempt), () => {
      cancelRetry = null;
      if (stopped || !failing || !latest) return;
      if (!mayWrite()) return planRetry();
      attempt += 1;
      keep(latest);
    });
  }

  function settle(ok: boolean): void {
    if (stopped) return;
    const was = failing;
    failing = !ok;
    if (ok) {
      attempt = 0;
      cancelRetry?.();
      cancelRetry = null;
    } else {
      planRetry();
    }
    if (was !== failing) onKept(ok);
  }

  /** Writes this draft now; every input calls it, without waiting for the last write. */
  function keep(draft: Draft): void {
    if (stopped) return;
    latest = draft;
    const n = ++started;
    const done = write(draft).then(
      () => true,
      () => false,
    );
    // Only the newest write says whether the words as they stand are kept.
    const settled = done.then((ok) => {
      if (n === started) settle(ok);
    });
    pending = Promise.all([pending, settled]).then(() => undefined);
  }

  return {
    keep,
    /** Resolves once every write started so far has ended. */
    settled: () => pending,
    /** True unless the newest write of the draft failed. */
    kept: () => !failing,
    /** Writes the latest draft again at once if it is not kept; resolves whether it is now. */
    async again(): Promise<boolean> {
      await pending;
      if (failing && latest && !stopped) {
        keep(latest);
        await pending;
      }
      return !failing;
    },
    /** No more writes or retries: save has the page in the outbox. */
    stop(): void {
      stopped = true;
      cancelRetry?.();
      cancelRetry = null;
    },
  };
}

export type DraftKeeper = ReturnType<typeof createDraftKeeper>;
