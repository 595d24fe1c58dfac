// Random JSON for the two readers of stored texts that the user's words pass
// through: the outbox queue and the page draft. Whatever the store holds,
// the readers must not throw, must keep exactly the good records, and what
// they give back must survive being written and read again. Every generated
// record and draft carries the verdict it was built to have, so the expected
// outcome comes from the generator, never from the readers' own rules.
// DORVELLE_FUZZ_CASES sets how many texts (scripts/fuzz asks for many);
// DORVELLE_FUZZ_SEED replays a failing run.
import { describe, expect, test } from "vitest";
import { draftText, readDraft, type Draft } from "../../src/page/draft";
import { createOutbox, type OutboxRecord } from "../../src/shared/outbox";
import { outboxKey } from "../../src/shared/store-keys";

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
// A UUID the queue takes: versions 1 to 8, variant 8, 9, a or b, either case.
function uuid(r: Random, version = String(1 + r.int(8))): string {
  const h = (n: number) => Array.from({ length: n }, () => r.pick(hex.split(""))).join("");
  return `${h(8)}-${h(4)}-${version}${h(3)}-${r.pick(["8", "9", "a", "b", "A", "B"])}${h(3)}-${h(12)}`;
}

// Texts built not to be a UUID, each for a reason of its own.
function notUuid(r: Random): string {
  const good = uuid(r);
  switch (r.int(9)) {
    case 0:
      return uuid(r, r.pick(["0", "9", "f"])); // version out of range
    case 1:
      return good.slice(0, 19) + r.pick(["0", "7", "c", "f"]) + good.slice(20); // variant
    case 2:
      return "00000000-0000-0000-0000-000000000000";
    case 3:
      return good.slice(0, 8) + good.slice(9); // a hyphen missing
    case 4:
      return good.slice(0, -1); // a digit short
    case 5:
      return `{${good}}`;
    case 6:
      return r.pick([` ${good}`, `${good}\n`, `${good} `]);
    case 7:
      return good.slice(0, 35) + r.pick(["g", "z", "-", " "]);
    default:
      return r.pick(["", " ", "null", "{}", "é", "😀"]);
  }
}

const oddTexts = [
  "",
  " ",
  "\u0000",
  '"',
  "\\",
  "\n\r\t",
  "é",
  "😀",
  "\ud800",
  "\u2028",
  "null",
  "[]",
  "{}",
  "__proto__",
  "constructor",
];
const memberNames = [
  "clientId",
  "body",
  "title",
  "pics",
  "entryId",
  "photosDone",
  "jpeg",
  "width",
  "height",
  "__proto__",
  "constructor",
  "toString",
  "x",
];

function text(r: Random): string {
  if (r.next() < 0.3) return r.pick(oddTexts);
  if (r.next() < 0.2) return uuid(r, r.pick(["4", "1", "8", "9", "0"]));
  return Array.from({ length: r.int(12) }, () =>
    String.fromCharCode(r.next() < 0.9 ? 32 + r.int(95) : r.int(0x3000)),
  ).join("");
}

function number(r: Random): number {
  return r.pick([
    0,
    -0,
    1,
    -1,
    1.5,
    2048,
    1536,
    2 ** 53,
    -(2 ** 31),
    1e308,
    Number.MAX_VALUE,
    r.int(10),
    r.next() * 1e6,
  ]);
}

function anyValue(r: Random, depth = 0): unknown {
  const roll = r.int(depth > 2 ? 5 : 8);
  switch (roll) {
    case 0:
      return null;
    case 1:
      return r.next() < 0.5;
    case 2:
      return number(r);
    case 3:
    case 4:
      return text(r);
    case 5:
      return Array.from({ length: r.int(4) }, () => anyValue(r, depth + 1));
    default: {
      const o: Record<string, unknown> = {};
      for (let i = r.int(4); i > 0; i--) o[r.pick(memberNames)] = anyValue(r, depth + 1);
      return o;
    }
  }
}

// JSON values that are not texts.
const notText = (r: Random): unknown => r.pick([null, true, false, 0, -1, 1.5, 2048, [], ["x"], {}, { body: "x" }]);
const notTextNorNull = (r: Random): unknown => r.pick([true, 0, 1.5, "__INF__", [], {}]);
// Replaced by 1e400 in the stored text: a number JSON reads as Infinity.
const infinity = "__INF__";
const withInfinity = (json: string) => json.replaceAll(`"${infinity}"`, "1e400");

function goodPhoto(r: Random) {
  return { jpeg: text(r), width: r.pick([1, 640, 2048, 1.5, 65535, 0, -3, 1e308]), height: r.pick([1, 480, 1536]) };
}

// A photo entry broken in one way.
function badPhoto(r: Random): unknown {
  const photo: Record<string, unknown> = goodPhoto(r);
  switch (r.int(4)) {
    case 0:
      return r.pick([null, 3, "jpeg", [], true]);
    case 1:
      photo.jpeg = notText(r);
      return photo;
    case 2:
      delete photo[r.pick(["jpeg", "width", "height"])];
      return photo;
    default:
      photo[r.pick(["width", "height"])] = r.pick(["640", null, true, [], {}, infinity]);
      return photo;
  }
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

const recordMembers = ["clientId", "body", "title", "pics", "entryId", "photosDone"] as const;
const extraNames = ["note", "x", "constructor", "toString", "__proto__", "entry_id"];

// One element of a stored queue, as text, and the record the queue must hold
// for it (null: it must be dropped). The verdict is how it was built.
interface Element {
  text: string;
  kept: OutboxRecord | null;
}

function element(r: Random): Element {
  const record = goodRecord(r);
  const json = () => JSON.stringify(record);
  const bad = (value: unknown): Element => ({ text: withInfinity(JSON.stringify(value) ?? "null"), kept: null });
  const withMember = (base: string, name: string, value: unknown) =>
    `${base.slice(0, -1)},${JSON.stringify(name)}:${JSON.stringify(value) ?? "null"}}`;
  switch (r.int(14)) {
    // Good as generated.
    case 0:
    case 1:
      return { text: json(), kept: record };
    case 2: // a member of no meaning here, even one JSON alone makes an own member
      return { text: withMember(json(), r.pick(extraNames), anyValue(r)), kept: record };
    case 3: {
      if (record.pics.length === 0) return { text: json(), kept: record };
      const pics = record.pics.map((p) => ({ ...p }) as Record<string, unknown>);
      pics[r.int(pics.length)][r.pick(["name", "x", "jpeg_url"])] = anyValue(r);
      return { text: JSON.stringify({ ...record, pics }), kept: record };
    }
    case 4:
      record.clientId = record.clientId.toUpperCase();
      return { text: json(), kept: record };
    case 5: // more photos done than there are: types are checked, not sense
      record.photosDone = record.pics.length + 1 + r.int(5);
      return { text: json(), kept: record };
    // Broken in one way each.
    case 6: {
      const value: Record<string, unknown> = { ...record };
      delete value[r.pick(recordMembers)];
      return bad(value);
    }
    case 7:
      return bad({ ...record, clientId: r.next() < 0.7 ? notUuid(r) : notText(r) });
    case 8:
      return bad({ ...record, [r.pick(["body", "title"])]: notText(r) });
    case 9:
      return bad({
        ...record,
        pics: r.next() < 0.3 ? r.pick([null, {}, "[]", 0]) : [...record.pics, badPhoto(r)].reverse(),
      });
    case 10:
      return bad({ ...record, entryId: r.next() < 0.5 ? notUuid(r) : notTextNorNull(r) });
    case 11:
      return bad({ ...record, photosDone: r.pick([-1, 1.5, "1", null, true, [], infinity]) });
    case 12: // a member given twice: JSON keeps the last, which is wrong
      return { text: withMember(json(), "body", notText(r)), kept: null };
    default: // junk: an object of at most three members cannot be a record
      return bad(anyValue(r));
  }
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
  test(
    "never throws, keeps exactly the good records in order, and writes back only those",
    async () => {
      const r = generator(seed);
      for (let i = 0; i < cases; i++) {
        const elements = Array.from({ length: r.int(7) }, () => element(r));
        const whole = `[${elements.map((e) => e.text).join(",")}]`;
        // What the queue must hold; undefined where damage leaves that open.
        let stored = whole;
        let expected: OutboxRecord[] | undefined = elements.flatMap((e) => (e.kept ? [e.kept] : []));
        const roll = r.int(10);
        if (roll === 0) {
          stored = JSON.stringify(r.pick([null, 3, "[]", true, {}, goodRecord(r), { 0: goodRecord(r), length: 1 }]));
          expected = [];
        } else if (roll === 1) {
          stored = whole.slice(0, r.int(whole.length)); // cut short: the array never closes
          expected = [];
        } else if (roll === 2) {
          const at = r.int(whole.length + 1);
          stored = whole.slice(0, at) + r.pick(["{", "]", ",", '"', "\\", "\u0000", "NaN", "1e400"]) + whole.slice(at);
          expected = undefined;
        }

        const store = memoryStore();
        store.values.set(outboxKey, stored);
        const outbox = createOutbox({ store, service: neverCalled, locks: null });
        const read = await outbox.readQueue();
        expect(Array.isArray(read), replay(stored)).toBe(true);
        if (expected) expect(read, replay(stored)).toMatchObject(expected);

        // Written back: the records alone, in their stored form, or no key at all.
        await outbox.writeQueue(read);
        const written = store.values.get(outboxKey);
        if (read.length === 0) expect(store.values.has(outboxKey), replay(stored)).toBe(false);
        if (expected?.length) expect(written, replay(stored)).toBe(JSON.stringify(expected));
        const again = await outbox.readQueue();
        expect(read, replay(stored)).toMatchObject(again);
        await outbox.writeQueue(again);
        expect(store.values.get(outboxKey), replay(stored)).toBe(written);
      }
    },
    timeoutMs,
  );
});

describe("the draft loader over random stored texts", () => {
  const fresh = "0b6e2a41-95c3-4f7d-8e2a-6c1d0f9b3a58";
  const begun: Draft = { clientId: fresh, body: "", title: "" };
  test(
    "never throws, keeps the words whenever they are there, and round-trips",
    () => {
      const r = generator(seed ^ 0x5bd1e995);
      for (let i = 0; i < cases; i++) {
        // The stored value and the draft it must load as; undefined where damage leaves that open.
        const clientId = uuid(r);
        const body = text(r);
        const title = text(r);
        let value: unknown;
        let expected: Draft | undefined;
        switch (r.int(6)) {
          case 0:
            value = { clientId, body, title };
            expected = { clientId, body, title };
            break;
          case 1: // members in another order, and one of no meaning here
            value = { [r.pick(["x", "pics", "photosDone", "constructor"])]: anyValue(r), title, body, clientId };
            expected = { clientId, body, title };
            break;
          case 2: {
            const draft: Record<string, unknown> = { clientId, body };
            if (r.next() < 0.8) draft.title = r.pick([null, 3, true, [], {}, { title }]);
            value = draft;
            expected = { clientId, body, title: "" };
            break;
          }
          case 3: // the words stay; an id the outbox would refuse is replaced
            value = { clientId: notUuid(r), body, title };
            expected = { clientId: fresh, body, title };
            break;
          case 4: {
            const draft: Record<string, unknown> = { clientId, body, title };
            const broken = r.pick(["clientId", "body"]);
            if (r.next() < 0.3) delete draft[broken];
            else draft[broken] = notText(r);
            value = draft;
            expected = begun;
            break;
          }
          default:
            value = r.pick([null, 0, true, "", text(r), [clientId, body, title], [{ clientId, body, title }]]);
            expected = begun;
        }
        let stored = JSON.stringify(value);
        const damage = r.int(10);
        if (damage === 0) {
          stored = stored.slice(0, r.int(stored.length)); // cut short: no object survives that
          expected = begun;
        } else if (damage === 1) {
          const at = r.int(stored.length + 1);
          stored = stored.slice(0, at) + r.pick(["{", "]", ",", '"', "\\", "\u0000", "NaN"]) + stored.slice(at);
          expected = undefined;
        }

        const draft = readDraft(stored, () => fresh);
        if (expected) expect(draft, replay(stored)).toEqual(expected);
        else {
          expect(draft.clientId, replay(stored)).toMatch(
            /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i,
          );
          expect([typeof draft.body, typeof draft.title], replay(stored)).toEqual(["string", "string"]);
        }
        expect(
          readDraft(draftText(draft), () => "never used"),
          replay(stored),
        ).toEqual(draft);
      }
    },
    timeoutMs,
  );
});
