// Saved pages wait here until the pairing service has accepted the page and
// each of its photos. In the shell the queue is a directory of key files: a
// small list of each page's progress, and each page's text and each photo in
// a file of its own, written once, so a step writes only the list and no
// photo crosses the bridge but to be sent. Elsewhere (and in older
// versions: under "page.outbox" in a store file of its own, before that in
// the settings file) the queue is one JSON text. A queue found in a former
// place is read together with the new one and moved by the next write: the
// new place is written first, then the old keys removed, so a crash between
// the two leaves the page in both, and reading merges them by client id.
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
import { deliveredKey, outboxKey, splitKeys } from "./store-keys";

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
  /** Whether `store` is a directory of key files, which keeps the queue split. */
  split?: boolean;
  /** Where the queue was kept before, as one text; read with `store` and emptied into it. */
  formerStore?: TextStore | null;
  formerStores?: TextStore[];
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

/** What a page is without its photos' bytes. */
interface Page {
  body: string;
  title: string;
  sizes: { width: number; height: number }[];
}

/**
 * One queued page as a step sees it: its progress, and the place that holds
 * its text and photos (the new place once a write has gone through).
 */
interface Entry {
  clientId: string;
  entryId: string | null;
  photosDone: number;
  photos: number;
  from: Place;
}

/** Where a queue is kept, in one layout or the other. */
interface Place {
  /** The queue stored here, or null when nothing is. */
  entries(): Promise<Entry[] | null>;
  page(clientId: string): Promise<Page | null>;
  photo(clientId: string, index: number): Promise<string | null>;
  /** Stores `next` in place of `kept` (this place's own entries as read). */
  write(kept: Entry[], next: Entry[]): Promise<void>;
  /** The delivered ids stored here, or null when none are. */
  delivered(): Promise<string[] | null>;
  setDelivered(ids: string[]): Promise<void>;
  /** Removes the queue and the delivered ids: for a former place once moved. */
  clear(): Promise<void>;
}

const isComplete = (e: Entry): boolean => e.entryId !== null && e.photosDone >= e.photos;

async function recordOf(e: Entry): Promise<OutboxRecord | null> {
  const page = await e.from.page(e.clientId);
  if (!page) return null;
  const pics: PhotoEntry[] = [];
  for (const [i, size] of page.sizes.entries())
    pics.push({ jpeg: (await e.from.photo(e.clientId, i)) ?? "", width: size.width, height: size.height });
  return {
    clientId: e.clientId,
    body: page.body,
    title: page.title,
    pics,
    entryId: e.entryId,
    photosDone: e.photosDone,
  };
}

// A record that is not in any place yet: the one being added.
function recordPlace(record: OutboxRecord): Place {
  const place: Place = {
    async entries() {
      return [{ ...pick(record), photos: record.pics.length, from: place }];
    },
    async page() {
      return {
        body: record.body,
        title: record.title,
        sizes: record.pics.map(({ width, height }) => ({ width, height })),
      };
    },
    async photo(_id, index) {
      return record.pics[index]?.jpeg ?? null;
    },
    write: async () => {},
    delivered: async () => null,
    setDelivered: async () => {},
    clear: async () => {},
  };
  return place;
}

// The queue as one JSON text of whole records under "page.outbox".
function textPlace(store: TextStore): Place {
  // The records of the last read or write, for the pages and photos a step asks for.
  let records = new Map<string, OutboxRecord>();
  const had = { queue: false, delivered: false };
  const place: Place = {
    async entries() {
      const text = await store.get(outboxKey);
      had.queue = text !== null;
      if (text === null) return null;
      const queue = parseQueue(text);
      records = new Map(queue.map((r) => [r.clientId, r]));
      return queue.map((r) => ({ ...pick(r), photos: r.pics.length, from: place }));
    },
    async page(clientId) {
      const r = records.get(clientId);
      return r ? { body: r.body, title: r.title, sizes: r.pics.map(({ width, height }) => ({ width, height })) } : null;
    },
    async photo(clientId, index) {
      return records.get(clientId)?.pics[index]?.jpeg ?? null;
    },
    async write(_kept, next) {
      const whole: OutboxRecord[] = [];
      for (const e of next) {
        const r = await recordOf(e);
        if (r) whole.push(storedForm(r));
      }
      if (whole.length === 0) await store.del(outboxKey);
      else await store.set(outboxKey, JSON.stringify(whole));
      records = new Map(whole.map((r) => [r.clientId, r]));
    },
    async delivered() {
      const text = await store.get(deliveredKey);
      had.delivered = text !== null;
      return text === null ? null : parseDelivered(text);
    },
    setDelivered: (ids) => store.set(deliveredKey, JSON.stringify(ids)),
    async clear() {
      if (had.queue) await store.del(outboxKey);
      if (had.delivered) await store.del(deliveredKey);
    },
  };
  return place;
}

const pick = ({ clientId, entryId, photosDone }: OutboxRecord) => ({ clientId, entryId, photosDone });

function isValidEntry(value: unknown): value is Omit<Entry, "from"> {
  if (typeof value !== "object" || value === null) return false;
  const e = value as Record<string, unknown>;
  return (
    isUuid(e.clientId) &&
    (e.entryId === null || isUuid(e.entryId)) &&
    Number.isInteger(e.photosDone) &&
    (e.photosDone as number) >= 0 &&
    Number.isInteger(e.photos) &&
    (e.photos as number) >= 0
  );
}

function parsePage(text: string | null, photos: number): Page | null {
  if (!text) return null;
  try {
    const p = JSON.parse(text) as Partial<Page>;
    const sizes = Array.isArray(p.sizes) ? p.sizes : [];
    const fine =
      typeof p.body === "string" &&
      typeof p.title === "string" &&
      sizes.length === photos &&
      sizes.every((s) => Number.isFinite(s?.width) && Number.isFinite(s?.height));
    return fine
      ? { body: p.body!, title: p.title!, sizes: sizes.map(({ width, height }) => ({ width, height })) }
      : null;
  } catch {
    return null;
  }
}

// The queue split over a directory of key files: the list of each page's
// progress, rewritten at every step, is small; a page's text and its photos
// are written once, when it joins, and removed once it has left the list.
function splitPlace(store: TextStore): Place {
  const counts = new Map<string, number>();
  const pages = new Map<string, Page>();
  const place: Place = {
    async entries() {
      const text = await store.get(splitKeys.queue);
      if (text === null) return null;
      let value: unknown;
      try {
        value = JSON.parse(text);
      } catch {
        return [];
      }
      const list = Array.isArray(value) ? value.filter(isValidEntry) : [];
      for (const e of list) counts.set(e.clientId, e.photos);
      return list.map(({ clientId, entryId, photosDone, photos }) => ({
        clientId,
        entryId,
        photosDone,
        photos,
        from: place,
      }));
    },
    async page(clientId) {
      const known = pages.get(clientId);
      if (known) return known;
      const page = parsePage(await store.get(splitKeys.page(clientId)), counts.get(clientId) ?? 0);
      if (page) pages.set(clientId, page);
      return page;
    },
    photo: (clientId, index) => store.get(splitKeys.photo(clientId, index)),
    async write(kept, next) {
      const had = new Set(kept.map((e) => e.clientId));
      // A joining page's files first: the list names only pages whose files are there.
      for (const e of next) {
        if (had.has(e.clientId) && e.from === place) continue;
        const page = await e.from.page(e.clientId);
        if (!page) throw new Error("a queued page could not be read.");
        for (let i = e.photosDone; i < e.photos; i++) {
          const jpeg = await e.from.photo(e.clientId, i);
          if (jpeg === null) throw new Error("a queued photo could not be read.");
          await store.set(splitKeys.photo(e.clientId, i), jpeg);
        }
        await store.set(splitKeys.page(e.clientId), JSON.stringify(page));
        pages.set(e.clientId, page);
        counts.set(e.clientId, e.photos);
      }
      const list = next.map(({ clientId, entryId, photosDone, photos }) => ({ clientId, entryId, photosDone, photos }));
      if (list.length === 0) await store.del(splitKeys.queue);
      else await store.set(splitKeys.queue, JSON.stringify(list));
      // The files of pages gone from the list; one left by a failure is never read again.
      const staying = new Set(next.map((e) => e.clientId));
      for (const e of kept) {
        if (staying.has(e.clientId)) continue;
        pages.delete(e.clientId);
        try {
          for (let i = 0; i < e.photos; i++) await store.del(splitKeys.photo(e.clientId, i));
          await store.del(splitKeys.page(e.clientId));
        } catch {
          // Left behind, named by no list.
        }
      }
    },
    async delivered() {
      const text = await store.get(splitKeys.delivered);
      return text === null ? null : parseDelivered(text);
    },
    setDelivered: (ids) => store.set(splitKeys.delivered, JSON.stringify(ids)),
    clear: async () => {},
  };
  return place;
}

/**
 * The queue kept now with the records of a former place merged in by
 * client id: a record in both keeps the further progress of the two, one
 * only in the former place goes at the end.
 */
function mergeQueues(kept: Entry[], former: Entry[]): Entry[] {
  const earlier = new Map(former.map((r) => [r.clientId, r]));
  const merged = kept.map((r) => {
    const f = earlier.get(r.clientId);
    if (!f) return r;
    earlier.delete(r.clientId);
    return { ...r, entryId: r.entryId ?? f.entryId, photosDone: Math.max(r.photosDone, f.photosDone) };
  });
  return [...merged, ...earlier.values()];
}

export function createOutbox({
  store,
  split = false,
  formerStore = null,
  formerStores = [],
  service,
  locks,
}: OutboxDeps) {
  const lock = locks ?? localLocks;
  const current = split ? splitPlace(store) : textPlace(store);
  // Former places found empty stay so: only older versions wrote there.
  let formers = [...formerStores, ...(formerStore ? [formerStore] : [])].map(textPlace);

  interface Stored {
    kept: Entry[];
    queue: Entry[];
    /** Former places that still hold a queue or delivered ids. */
    holding: Place[];
  }

  async function readStored(): Promise<Stored> {
    const kept = (await current.entries()) ?? [];
    let queue = kept;
    const holding: Place[] = [];
    for (const former of formers) {
      const [entries, delivered] = await Promise.all([former.entries(), former.delivered()]);
      if (entries === null && delivered === null) continue;
      holding.push(former);
      queue = mergeQueues(queue, entries ?? []);
    }
    return { kept, queue, holding };
  }

  async function readDelivered(holding: Place[]): Promise<string[]> {
    const lists = await Promise.all([current, ...holding].map((p) => p.delivered()));
    return [...new Set(lists.flatMap((l) => l ?? []))];
  }

  // Written before the queue lets the records go: a write that fails, or a
  // crash between the two, leaves each id in one place or both.
  async function remember(gone: string[], holding: Place[]): Promise<void> {
    const formerIds = (await Promise.all(holding.map((p) => p.delivered()))).some((l) => l !== null);
    if (gone.length === 0 && !formerIds) return;
    const kept = (await readDelivered(holding)).filter((id) => !gone.includes(id));
    await current.setDelivered([...kept, ...gone].slice(-deliveredLimit));
  }

  // One change applied to the queue as stored at this moment.
  function edit(change: (queue: Entry[]) => Entry[]): Promise<void> {
    return lock.request(editLockName, async () => {
      const { kept, queue, holding } = await readStored();
      const next = change(queue);
      await remember(
        queue.map((r) => r.clientId).filter((id) => !next.some((r) => r.clientId === id)),
        holding,
      );
      await current.write(kept, next);
      // Only once the new place holds the pages. The change is in; a key left
      // behind reads as the same pages and goes at the next write.
      for (const former of holding) await former.clear().catch(() => undefined);
    });
  }

  // A queue still in a former place is moved before anything else is done
  // with it. A move that fails leaves both places as they were and is tried
  // again by the next write.
  async function moveFormer(): Promise<Entry[]> {
    const { queue, holding } = await readStored();
    if (holding.length > 0) await edit((q) => q).catch(() => {});
    else formers = [];
    return queue;
  }

  /** The queue as stored now, photos included; a queue still in a former place is moved first. */
  async function readQueue(): Promise<OutboxRecord[]> {
    const whole: OutboxRecord[] = [];
    for (const e of await moveFormer()) {
      const r = await recordOf(e);
      if (r) whole.push(r);
    }
    return whole;
  }

  /** Stores `queue` as the whole queue, in its stored form. */
  async function writeQueue(queue: OutboxRecord[]): Promise<void> {
    const kept = (await current.entries()) ?? [];
    const next = await Promise.all(queue.map(async (r) => (await recordPlace(storedForm(r)).entries())![0]));
    await current.write(kept, next);
  }

  const update = (clientId: string, change: (e: Entry) => Entry) => (queue: Entry[]) =>
    queue.map((e) => (e.clientId === clientId ? change(e) : e));

  /** Every client id the outbox has taken: the queued ones, then those delivered. */
  async function takenIds(): Promise<string[]> {
    const queued = (await moveFormer()).map((r) => r.clientId);
    return [...queued, ...(await readDelivered([]))];
  }

  /** Queues the record unless its client id is queued or delivered already: a page is taken once. */
  async function addToOutbox(record: OutboxRecord): Promise<void> {
    if ((await readDelivered([])).includes(record.clientId)) return;
    const [joining] = (await recordPlace(record).entries())!;
    await edit((queue) => (queue.some((e) => e.clientId === record.clientId) ? queue : [...queue, joining]));
  }

  async function deliver(token: string, clientId: string): Promise<void> {
    let entry = (await readStored()).queue.find((e) => e.clientId === clientId);
    if (entry && entry.entryId === null) {
      const page = await entry.from.page(clientId);
      if (!page) throw new Error("a queued page could not be read.");
      const reply = await service.save(token, clientId, page.body, page.title);
      const entryId = reply.entry_id;
      // Without a usable id the page stays unsaved and is tried again next flush.
      if (!isUuid(entryId)) throw new Error("the service gave no entry id for the page.");
      await edit(update(clientId, (e) => ({ ...e, entryId: e.entryId ?? entryId })));
      entry = { ...entry, entryId, from: current };
    }
    while (entry && entry.entryId !== null && entry.photosDone < entry.photos) {
      const done = entry.photosDone;
      const [jpeg, page] = await Promise.all([entry.from.photo(clientId, done), entry.from.page(clientId)]);
      const size = page?.sizes[done];
      if (jpeg === null || !size) throw new Error("a queued photo could not be read.");
      // Sent again when its answer was lost or its progress could not be
      // stored; the key lets the service keep one copy.
      await service.photo(token, entry.entryId, jpeg, size.width, size.height, photoKey(clientId, done));
      await edit(update(clientId, (e) => ({ ...e, photosDone: Math.max(e.photosDone, done + 1) })));
      entry = { ...entry, photosDone: done + 1, from: current };
    }
    await edit((queue) => queue.filter((e) => !isComplete(e)));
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
