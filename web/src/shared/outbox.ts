// Saved pages wait here, under "page.outbox" in a store file of their own,
// until the pairing service has accepted the page and each of its photos.
// Older versions kept that key in the settings file, which is written on
// every input of a draft; a queue found there is read together with the new
// place and moved by the next write: the new place is written first, then
// the old key removed, so a crash between the two leaves the page in both,
// and reading merges the two by client id.
//
// Both views keep their own flush state but share one stored queue, so:
// - every write is an edit: under a short lock shared by both views it reads
//   the queue as stored now and applies only its one change, so a page added
//   by either view meanwhile is never written over;
// - delivering holds a second lock shared by both views for a whole pass, so
//   the two views never send the same page at once. Adding takes only the
//   edit lock and is never held up by a slow delivery.
// - a page's client id is never free again: a record leaving the queue has
//   its id written to a list beside it first, so that a draft still naming
//   it (its deletion after the save never happened) is known for a page the
//   service has, and goes on under a fresh id.
// The locks are the Web Locks of the views' shared origin; where that API is
// missing, a lock inside this module (one view alone) stands in.
import { isUnpaired, type SaveReply } from "./client";
import type { TextStore } from "./runtime";
import { deliveredKey, outboxKey } from "./store-keys";

export interface PhotoEntry {
  /** The JPEG file, standard base64 without a data-URL prefix. */
  jpeg: string;
  width: number;
  height: number;
}

export interface OutboxRecord {
  clientId: string;
  body: string;
  title: string;
  pics: PhotoEntry[];
  /** Null until the service has accepted the page. */
  entryId: string | null;
  /** Photos accepted, counted from the front of `pics`. */
  photosDone: number;
}

export const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

const isUuid = (value: unknown): value is string => typeof value === "string" && uuidPattern.test(value);

function isValidPhoto(value: unknown): value is PhotoEntry {
  if (typeof value !== "object" || value === null) return false;
  const { jpeg, width, height } = value as Record<string, unknown>;
  return typeof jpeg === "string" && Number.isFinite(width) && Number.isFinite(height);
}

export function isValidRecord(value: unknown): value is OutboxRecord {
  if (typeof value !== "object" || value === null) return false;
  const r = value as Record<string, unknown>;
  return (
    isUuid(r.clientId) &&
    typeof r.body === "string" &&
    typeof r.title === "string" &&
    Array.isArray(r.pics) &&
    r.pics.every(isValidPhoto) &&
    (r.entryId === null || isUuid(r.entryId)) &&
    Number.isInteger(r.photosDone) &&
    (r.photosDone as number) >= 0
  );
}

/** The service's name for a queued photo: its page's client id and its place among the page's photos. */
export const photoKey = (clientId: string, index: number) => `${clientId}/${index}`;

const isComplete = (record: OutboxRecord): boolean =>
  record.entryId !== null && record.photosDone >= record.pics.length;

/** The valid records of a stored text, in order; anything unreadable is an empty queue. */
export function parseQueue(text: string | null): OutboxRecord[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  return Array.isArray(value) ? value.filter(isValidRecord) : [];
}

/**
 * How many delivered ids are remembered. The stored draft names at most one
 * id, and a delivered one only until a save deletes it: 256 pages outlast
 * any spell of deletions that fail (each one said on the page), for about
 * 10 KB.
 */
export const deliveredLimit = 256;

/** The client ids of a stored delivered list; anything unreadable is an empty list. */
export function parseDelivered(text: string | null): string[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isUuid) : [];
  } catch {
    return [];
  }
}

// The stored form: these members only, in this order.
const storedForm = (r: OutboxRecord): OutboxRecord => ({
  clientId: r.clientId,
  body: r.body,
  title: r.title,
  pics: r.pics.map(({ jpeg, width, height }) => ({ jpeg, width, height })),
  entryId: r.entryId,
  photosDone: r.photosDone,
});

export interface OutboxService {
  save(token: string, clientId: string, body: string, title: string): Promise<SaveReply>;
  photo(
    token: string,
    entryId: string,
    jpeg: string,
    width: number,
    height: number,
    photoKey?: string,
  ): Promise<unknown>;
}

/** The part of the Web Locks API the outbox uses. */
export interface OutboxLocks {
  request<T>(name: string, task: () => Promise<T>): Promise<T>;
  /** The locks held now; where it is missing, nobody else is known to deliver. */
  query?(): Promise<{ held?: { name?: string }[] }>;
}

export interface OutboxDeps {
  store: TextStore;
  /** Where the queue was kept before; read with `store` and emptied into it. */
  formerStore?: TextStore | null;
  service: OutboxService;
  locks?: OutboxLocks | null;
}

const editLockName = "dorvelle.outbox.edit";
const deliverLockName = "dorvelle.outbox.deliver";

// Stand-in for Web Locks: tasks under one name run one after another.
const localTails = new Map<string, Promise<unknown>>();
const localHeld = new Map<string, number>();
const localLocks: OutboxLocks = {
  request(name, task) {
    const hold = async () => {
      localHeld.set(name, (localHeld.get(name) ?? 0) + 1);
      try {
        return await task();
      } finally {
        localHeld.set(name, (localHeld.get(name) ?? 1) - 1);
      }
    };
    const run = (localTails.get(name) ?? Promise.resolve()).then(hold, hold);
    localTails.set(
      name,
      run.catch(() => {}),
    );
    return run;
  },
  async query() {
    return { held: [...localHeld].filter(([, count]) => count > 0).map(([name]) => ({ name })) };
  },
};

/**
 * The queue kept now with the records of the former place merged in by
 * client id: a record in both keeps the further progress of the two, one
 * only in the former place goes at the end.
 */
function mergeQueues(kept: OutboxRecord[], former: OutboxRecord[]): OutboxRecord[] {
  const earlier = new Map(former.map((r) => [r.clientId, r]));
  const merged = kept.map((r) => {
    const f = earlier.get(r.clientId);
    if (!f) return r;
    earlier.delete(r.clientId);
    return { ...r, entryId: r.entryId ?? f.entryId, photosDone: Math.max(r.photosDone, f.photosDone) };
  });
  return [...merged, ...earlier.values()];
}

export function createOutbox({ store, formerStore = null, service, locks }: OutboxDeps) {
  const lock = locks ?? localLocks;

  async function readStored(): Promise<{ queue: OutboxRecord[]; former: boolean }> {
    const [kept, earlier] = await Promise.all([store.get(outboxKey), formerStore ? formerStore.get(outboxKey) : null]);
    return { queue: mergeQueues(parseQueue(kept), parseQueue(earlier)), former: earlier !== null };
  }

  const readDelivered = async () => parseDelivered(await store.get(deliveredKey));

  // Written before the queue lets the records go: a write that fails, or a
  // crash between the two, leaves each id in one place or both.
  async function remember(gone: string[]): Promise<void> {
    if (gone.length === 0) return;
    const kept = (await readDelivered()).filter((id) => !gone.includes(id));
    await store.set(deliveredKey, JSON.stringify([...kept, ...gone].slice(-deliveredLimit)));
  }

  async function writeQueue(queue: OutboxRecord[], former = formerStore !== null): Promise<void> {
    if (queue.length === 0) await store.del(outboxKey);
    else await store.set(outboxKey, JSON.stringify(queue.map(storedForm)));
    // Only once the new place holds the pages. The change is in; a key left
    // behind reads as the same pages and goes at the next write.
    if (former && formerStore) await formerStore.del(outboxKey).catch(() => undefined);
  }

  // One change applied to the queue as stored at this moment.
  function edit(change: (queue: OutboxRecord[]) => OutboxRecord[]): Promise<void> {
    return lock.request(editLockName, async () => {
      const { queue, former } = await readStored();
      const next = change(queue);
      await remember(queue.map((r) => r.clientId).filter((id) => !next.some((r) => r.clientId === id)));
      await writeQueue(next, former);
    });
  }

  // A queue still in the former place is moved before anything else is done
  // with it. A move that fails leaves both places as they were and is tried
  // again by the next write.
  async function moveFormer(): Promise<OutboxRecord[]> {
    const { queue, former } = await readStored();
    if (former) await edit((q) => q).catch(() => {});
    return queue;
  }

  /** The queue as stored now; a queue still in the former place is moved first. */
  async function readQueue(): Promise<OutboxRecord[]> {
    return moveFormer();
  }

  const update = (clientId: string, change: (r: OutboxRecord) => OutboxRecord) => (queue: OutboxRecord[]) =>
    queue.map((r) => (r.clientId === clientId ? change(r) : r));

  /** Every client id the outbox has taken: the queued ones, then those delivered. */
  async function takenIds(): Promise<string[]> {
    const queued = (await moveFormer()).map((r) => r.clientId);
    return [...queued, ...(await readDelivered())];
  }

  /** Queues the record unless its client id is queued or delivered already: a page is taken once. */
  async function addToOutbox(record: OutboxRecord): Promise<void> {
    const delivered = await readDelivered();
    if (delivered.includes(record.clientId)) return;
    await edit((queue) => (queue.some((r) => r.clientId === record.clientId) ? queue : [...queue, record]));
  }

  async function deliver(token: string, clientId: string): Promise<void> {
    let record = (await readStored()).queue.find((r) => r.clientId === clientId);
    if (record && record.entryId === null) {
      const reply = await service.save(token, record.clientId, record.body, record.title);
      const entryId = reply.entry_id;
      // Without a usable id the page stays unsaved and is tried again next flush.
      if (!isUuid(entryId)) throw new Error("the service gave no entry id for the page.");
      await edit(update(clientId, (r) => ({ ...r, entryId: r.entryId ?? entryId })));
      record = { ...record, entryId };
    }
    while (record && record.entryId !== null && record.photosDone < record.pics.length) {
      const pic = record.pics[record.photosDone];
      // Sent again when its answer was lost or its progress could not be
      // stored; the key lets the service keep one copy.
      await service.photo(
        token,
        record.entryId,
        pic.jpeg,
        pic.width,
        pic.height,
        photoKey(record.clientId, record.photosDone),
      );
      const done = record.photosDone + 1;
      await edit(update(clientId, (r) => ({ ...r, photosDone: Math.max(r.photosDone, done) })));
      record = { ...record, photosDone: done };
    }
    await edit((queue) => queue.filter((r) => !isComplete(r)));
  }

  async function pass(token: string): Promise<void> {
    const ids = (await moveFormer()).map((r) => r.clientId);
    for (const id of ids) await deliver(token, id);
  }

  const flush = { running: false, rerun: false, waiters: [] as ((result: boolean) => void)[] };

  async function run(token: string): Promise<boolean> {
    for (;;) {
      flush.rerun = false;
      await lock.request(deliverLockName, () => pass(token));
      if (flush.rerun) continue;
      const empty = (await readStored()).queue.length === 0;
      // A caller that joined during that read may have just added a page:
      // it gets one more pass rather than a stale "all sent".
      if (!flush.rerun) return empty;
    }
  }

  /**
   * Delivers the queue oldest first. True when the queue is empty at the
   * end; false after any failure but an unpaired one, which rejects for the
   * caller that started the run (callers that joined it get false).
   */
  async function flushOutbox(token: string): Promise<boolean> {
    if (flush.running) {
      flush.rerun = true;
      return new Promise((resolve) => flush.waiters.push(resolve));
    }
    flush.running = true;
    let result = false;
    let unpaired: unknown = null;
    try {
      result = await run(token);
    } catch (failure) {
      if (isUnpaired(failure)) unpaired = failure;
    }
    flush.running = false;
    for (const resolve of flush.waiters.splice(0)) resolve(result);
    if (unpaired) throw unpaired;
    return result;
  }

  /**
   * True while a run of this view is going or either view holds the
   * delivery lock: a flush asked for now would wait behind that pass, which
   * may be stuck on a request that has not answered yet.
   */
  async function deliveryUnderWay(): Promise<boolean> {
    if (flush.running) return true;
    try {
      const { held = [] } = (await lock.query?.()) ?? {};
      return held.some((l) => l.name === deliverLockName);
    } catch {
      return false;
    }
  }

  return { readQueue, writeQueue, takenIds, addToOutbox, flushOutbox, deliveryUnderWay };
}
