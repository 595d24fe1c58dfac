// What the views need from the shell, the same calls inside the shell and in
// an ordinary browser (local storage, no commands, no events).
import { inShell, invoke, listen } from "./bridge";
import type { ArgsFor, ProgramCommand, ReplyOf } from "./commands";
import { outboxDirectory, outboxFile, pairedKeys, settingsFile, type StoreFile } from "./store-keys";

/** A key-value store of texts; set and del have reached the file when they resolve. */
export interface TextStore {
  get(key: string): Promise<string | null>;
  set(key: string, text: string): Promise<void>;
  del(key: string): Promise<void>;
}

// One of the shell's store files in the data directory, opened by name at
// the first use; a failed open is tried again by the next call.
function shellStore(file: StoreFile): TextStore {
  let opened: Promise<void> | null = null;
  const open = (): Promise<void> => {
    if (!opened) {
      opened = invoke("store.load", { path: file }).then(() => undefined);
      opened.catch(() => {
        opened = null;
      });
    }
    return opened;
  };
  // This view's writes to the file go one after another, so that putting
  // back a key after a failed save never lands on a later write's value.
  let writes: Promise<unknown> = Promise.resolve();
  const inTurn = (task: () => Promise<void>): Promise<void> => {
    const run = writes.then(task, task);
    writes = run.catch(() => undefined);
    return run;
  };
  const read = (key: string) => invoke("store.get", { path: file, key });
  // A change the file did not take must not stay in the store as if it had:
  // the views would go on from it (a page taken for queued when it is not).
  // The key gets back what it held, unless someone changed it meanwhile.
  const change = (key: string, apply: () => Promise<unknown>, after: unknown) =>
    inTurn(async () => {
      await open();
      const before = await read(key);
      await apply();
      try {
        await invoke("store.save", { path: file });
      } catch (failure) {
        await putBack(key, before, after).catch(() => undefined);
        throw failure;
      }
    });
  const putBack = async (key: string, before: unknown, after: unknown) => {
    const now = await read(key);
    if (JSON.stringify(now ?? null) !== JSON.stringify(after)) return;
    if (before === null || before === undefined) await invoke("store.delete", { path: file, key });
    else await invoke("store.set", { path: file, key, value: before });
  };
  return {
    async get(key) {
      await open();
      const value = await read(key);
      if (value === null || value === undefined) return null;
      // Every key the views use holds a text; anything else is shown as JSON text.
      return typeof value === "string" ? value : JSON.stringify(value);
    },
    set(key, text) {
      return change(key, () => invoke("store.set", { path: file, key, value: text }), text);
    },
    del(key) {
      return change(key, () => invoke("store.delete", { path: file, key }), null);
    },
  };
}

const browserStore: TextStore = {
  async get(key) {
    return localStorage.getItem(key);
  },
  async set(key, text) {
    localStorage.setItem(key, text);
  },
  async del(key) {
    localStorage.removeItem(key);
  },
};

export const store: TextStore = inShell() ? shellStore(settingsFile) : browserStore;

// The outbox has a file of its own in the shell: its photos run to megabytes,
// and the settings file is written again on every input of a draft. Local
// storage writes each key alone, so outside the shell it stays in one place.
export const outboxStore: TextStore = inShell() ? shellStore(outboxFile) : browserStore;

// In the shell the queue now lives in a directory of key files, so a step of
// a delivery writes one small file; outboxStore holds what older versions left.
export const outboxKeyFiles: TextStore | null = inShell() ? shellStore(outboxDirectory) : null;

/**
 * Forgets the pairing: the token and what the desk kept of the banana it
 * gave. Each key is tried even when one before could not be deleted.
 */
export async function forgetPairing(): Promise<void> {
  for (const key of pairedKeys) await store.del(key).catch(() => undefined);
}

/** Runs one of the shell's program commands; outside it, only host_name answers. */
export async function callCommand<C extends ProgramCommand>(
  name: C,
  ...args: ArgsFor<C>
): Promise<ReplyOf<C> | undefined> {
  if (inShell()) return invoke(name, ...args);
  if (name === "host_name") return "a browser" as ReplyOf<C>;
  return undefined;
}

/** The current window's interface, loaded the first time a view needs it. */
export function currentWindow(): Promise<typeof import("./window")> {
  return import("./window");
}

/** Starts a native drag of this window; a failure leaves the window where it is. */
export async function startWindowDrag(): Promise<void> {
  if (!inShell()) return;
  try {
    await (await currentWindow()).startDragging();
  } catch {
    // The press simply does not move the window.
  }
}

/** Opens an address in the default browser (a new tab outside the shell). */
export async function openLink(address: string): Promise<void> {
  if (inShell()) {
    await invoke("opener.open_url", { url: address });
    return;
  }
  window.open(address, "_blank", "noopener");
}

/** Sends a payload-free event to every window; skipped outside the shell. */
export async function emitEvent(event: string): Promise<void> {
  if (!inShell()) return;
  await invoke("event.emit", { event, payload: null });
}

/** Listens for an event from any window; returns the way to stop. */
export function onEvent(event: string, handler: () => void): () => void {
  return listen(event, () => handler());
}
