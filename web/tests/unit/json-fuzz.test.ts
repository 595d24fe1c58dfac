// Random JSON for the two readers of stored texts that the user's words pass
// through: the outbox queue and the page draft. Whatever the store holds,
// the readers must not throw, must keep every good record, and what they
// give back must survive being written and read again.
// DORVELLE_FUZZ_CASES sets how many texts (scripts/fuzz asks for many);
// DORVELLE_FUZZ_SEED replays a failing run.
import { describe, expect, test } from "vitest";
import { draftText, readDraft } from "../../src/page/draft";
import { createOutbox, isValidRecord, outboxKey, parseQueue, uuidPattern, type OutboxRecord } from "../../src/shared/outbox";

const cases = Number(process.env.DORVELLE_FUZZ_CASES ?? 2000);
const seed = Number(process.env.DORVELLE_FUZZ_SEED ?? Math.floor(Math.random() * 2 ** 31));
// Many cases take their time; a generous bound still catches a hang.
const timeoutMs = Math.max(10_000, cases * 2);
const replay = (stored: string) => `${JSON.stringify(stored)} (replay: DORVELLE_FUZZ_SEED=${seed})`;

// mulberry32: small, seedable, good enough to pick shapes.
function generator(start: number) {
  let a = start >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(xs: readonly T[]): T => xs[int(xs.length)];
  return { next, int, pick };
}
type Random = ReturnType<typeof generator>;

const hex = "0123456789abcdefABCDEF";
function uuid(r: Random, version = "4"): string {
  const h = (n: number) => Array.from({ length: n }, () => r.pick(hex.split(""))).join("");
  return `${h(8)}-${h(4)}-${version}${h(3)}-${r.pick(["8", "9", "a", "b", "A", "B"])}${h(3)}-${h(12)}`;
}

const oddTexts = ["", " ", "\u0000", "\"", "\\", "\n\r\t", "é", "😀", "\ud800", "\u2028", "null", "[]", "{}", "__proto__", "constructor"];
const memberNames = ["clientId", "body", "title", "pics", "entryId", "photosDone", "jpeg", "width", "height", "__proto__", "constructor", "toString", "x"];

function text(r: Random): string {
  if (r.next() < 0.3) return r.pick(oddTexts);
  if (r.next() < 0.2) return uuid(r, r.pick(["4", "1", "8", "9", "0"]));
  return Array.from({ length: r.int(12) }, () => String.fromCharCode(r.next() < 0.9 ? 32 + r.int(95) : r.int(0x3000))).join("");
}

function number(r: Random): number {
  return r.pick([0, -0, 1, -1, 1.5, 2048, 1536, 2 ** 53, -(2 ** 31), 1e308, Number.MAX_VALUE, r.int(10), r.next() * 1e6]);
}

function anyValue(r: Random, depth = 0): unknown {
  const roll = r.int(depth > 2 ? 5 : 8);
  switch (roll) {
    case 0: return null;
    case 1: return r.next() < 0.5;
    case 2: return number(r);
    case 3:
    case 4: return text(r);
    case 5: return Array.from({ length: r.int(4) }, () => anyValue(r, depth + 1));
    default: {
      const o: Record<string, unknown> = {};
      for (let i = r.int(4); i > 0; i--) o[r.pick(memberNames)] = anyValue(r, depth + 1);
      return o;
    }
  }
}

function goodPhoto(r: Random) {
  return { jpeg: text(r), width: r.pick([1, 640, 2048, 1.5, 65535]), height: r.pick([1, 480, 1536]) };
}

function goodRecord(r: Random): OutboxRecord {
  const pics = Array.from({ length: r.int(7) }, () => goodPhoto(r));
  return {
    clientId: uuid(r),
    body: text(r),
    title: text(r),
    pics,
    entryId: r.next() < 0.5 ? null : uuid(r),
    photosDone: r.int(pics.length + 2),
  };
}

// A good record with one member changed, dropped or added: mostly invalid,
// sometimes still valid (an extra member, a photo with extra members).
function nearRecord(r: Random): unknown {
  const record: Record<string, unknown> = { ...goodRecord(r) };
  const name = r.pick(memberNames);
  const roll = r.int(3);
  if (roll === 0) delete record[name];
  else if (roll === 1) record[name] = anyValue(r);
  else if (Array.isArray(record.pics) && record.pics.length > 0) (record.pics as Record<string, unknown>[])[0][name] = anyValue(r);
  return record;
}

// A stored text: mostly JSON of queue-like arrays, sometimes damaged text.
function storedText(r: Random, value: unknown): string {
  const json = JSON.stringify(value) ?? "null";
  const roll = r.int(10);
  if (roll === 0) return json.slice(0, r.int(json.length + 1)); // cut short
  if (roll === 1) return json.replace(/\d/, "1e400"); // a number JSON reads as Infinity
  if (roll === 2) {
    const at = r.int(json.length + 1);
    return json.slice(0, at) + r.pick(["{", "]", ",", "\"", "\\", "\u0000", "NaN"]) + json.slice(at);
  }
  return json;
}

function memoryStore() {
  const values = new Map<string, string>();
  return {
    values,
    get: async (key: string) => values.get(key) ?? null,
    set: async (key: string, value: string) => void values.set(key, value),
    del: async (key: string) => void values.delete(key),
  };
}

const neverCalled = {
  save: async () => {
    throw new Error("not called");
  },
  photo: async () => {
    throw new Error("not called");
  },
};

describe("the outbox reader over random stored texts", () => {
  test("never throws, keeps every good record in order, and reads back what it writes", async () => {
    const r = generator(seed);
    for (let i = 0; i < cases; i++) {
      const good: OutboxRecord[] = [];
      const items: unknown[] = [];
      for (let n = r.int(6); n > 0; n--) {
        const roll = r.int(3);
        if (roll === 0) {
          const record = goodRecord(r);
          good.push(record);
          items.push(record);
        } else items.push(roll === 1 ? nearRecord(r) : anyValue(r));
      }
      const value = r.next() < 0.9 ? items : anyValue(r);
      const stored = storedText(r, value);

      const read = parseQueue(stored);
      expect(Array.isArray(read), replay(stored)).toBe(true);
      for (const record of read) expect(isValidRecord(record), replay(stored)).toBe(true);
      // An intact text: every good record is there, in its order, among the rest.
      if (stored === JSON.stringify(items)) {
        const ids = read.map((x) => x.clientId);
        const positions = good.map((g) => ids.indexOf(g.clientId));
        expect(positions.every((p, k) => p >= 0 && (k === 0 || p > positions[k - 1])), replay(stored)).toBe(true);
      }

      // The outbox's own read and write: what it reads it writes back whole.
      const store = memoryStore();
      store.values.set(outboxKey, stored);
      const outbox = createOutbox({ store, service: neverCalled, locks: null });
      const first = await outbox.readQueue();
      expect(first, replay(stored)).toEqual(read);
      await outbox.writeQueue(first);
      if (first.length === 0) expect(store.values.has(outboxKey)).toBe(false);
      else expect(await outbox.readQueue(), replay(stored)).toEqual(JSON.parse(store.values.get(outboxKey)!));
      expect(parseQueue(store.values.get(outboxKey) ?? null)).toHaveLength(first.length);
    }
  }, timeoutMs);
});

describe("the draft loader over random stored texts", () => {
  const fresh = "0b6e2a41-95c3-4f7d-8e2a-6c1d0f9b3a58";
  test("never throws, keeps the words whenever they are there, and round-trips", () => {
    const r = generator(seed ^ 0x5bd1e995);
    for (let i = 0; i < cases; i++) {
      let value: unknown;
      const roll = r.int(3);
      if (roll === 0) value = anyValue(r);
      else {
        const draft: Record<string, unknown> = { clientId: r.next() < 0.8 ? uuid(r) : text(r), body: text(r), title: text(r) };
        if (roll === 2) draft[r.pick(memberNames)] = anyValue(r);
        value = draft;
      }
      const stored = r.next() < 0.8 ? JSON.stringify(value) ?? "null" : storedText(r, value);

      const draft = readDraft(stored, () => fresh);
      expect(draft.clientId, replay(stored)).toMatch(uuidPattern);
      expect([typeof draft.body, typeof draft.title], replay(stored)).toEqual(["string", "string"]);

      let parsed: unknown;
      try {
        parsed = JSON.parse(stored);
      } catch {
        parsed = undefined;
      }
      const o = typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
      if (o && typeof o.clientId === "string" && typeof o.body === "string") {
        expect(draft.body, replay(stored)).toBe(o.body);
        expect(draft.title, replay(stored)).toBe(typeof o.title === "string" ? o.title : "");
      }
      expect(readDraft(draftText(draft), () => "never used"), replay(stored)).toEqual(draft);
    }
  }, timeoutMs);
});
