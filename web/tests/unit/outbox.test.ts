import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startPairingService, type LocalService } from "../../../tests/support/pairing-service.mjs";
import { target } from "./settings-target";

import { createClient } from "../../src/shared/client";
import {
  createOutbox,
  deliveredLimit,
  isValidRecord,
  parseQueue,
  type OutboxRecord,
  type OutboxService,
} from "../../src/shared/outbox";
import { deliveredKey, outboxKey } from "../../src/shared/store-keys";

const client = createClient(target);

const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xd9]).toString("base64");
const pic = { jpeg, width: 640, height: 480 };
let ids = 0;
// Version 4 UUIDs, distinct per call.
const newId = () => `00000000-0000-4000-8000-${(++ids).toString(16).padStart(12, "0")}`;
const record = (over: Partial<OutboxRecord> = {}): OutboxRecord => ({
  clientId: newId(),
  body: "words",
  title: "",
  pics: [],
  entryId: null,
  photosDone: 0,
  ...over,
});

describe("stored records", () => {
  const valid = record();
  const cases: [string, unknown, boolean][] = [
    ["a fresh record", valid, true],
    ["an upper-case client id", { ...valid, clientId: "3F2B8C1E-5A4D-4E6F-9B7A-0C1D2E3F4A5B" }, true],
    ["the all-zero client id", { ...valid, clientId: "00000000-0000-0000-0000-000000000000" }, false],
    ["version digit 9", { ...valid, clientId: "3f2b8c1e-5a4d-9e6f-9b7a-0c1d2e3f4a5b" }, false],
    ["variant digit c", { ...valid, clientId: "3f2b8c1e-5a4d-4e6f-cb7a-0c1d2e3f4a5b" }, false],
    ["a client id without hyphens", { ...valid, clientId: "3f2b8c1e5a4d4e6f9b7a0c1d2e3f4a5b" }, false],
    ["an entry id set", { ...valid, entryId: "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b" }, true],
    ["an entry id that is no UUID", { ...valid, entryId: "entry-1" }, false],
    ["photosDone -1", { ...valid, photosDone: -1 }, false],
    ["photosDone 1.5", { ...valid, photosDone: 1.5 }, false],
    ["photosDone as text", { ...valid, photosDone: "0" }, false],
    ["a body that is no text", { ...valid, body: 5 }, false],
    ["a title missing", { ...valid, title: undefined }, false],
    ["two good photos", { ...valid, pics: [pic, pic] }, true],
    ["a width written as text", { ...valid, pics: [{ ...pic, width: "640" }] }, false],
    ["an endless height", { ...valid, pics: [{ ...pic, height: Infinity }] }, false],
    ["a photo without its jpeg", { ...valid, pics: [{ width: 1, height: 1 }] }, false],
    ["pics that is no array", { ...valid, pics: {} }, false],
    ["null", null, false],
  ];
  it.each(cases)("%s", (_name, value, expected) => {
    expect(isValidRecord(value)).toBe(expected);
  });

  const texts: [string, string | null, number][] = [
    ["absent", null, 0],
    ["empty", "", 0],
    ["not JSON", "[{", 0],
    ["JSON null", "null", 0],
    ["an object", JSON.stringify({ 0: valid }), 0],
    ["a number", "42", 0],
    ["one good and one bad record", JSON.stringify([valid, { ...valid, clientId: newId(), photosDone: -1 }]), 1],
  ];
  it.each(texts)("a stored text that is %s", (_name, text, length) => {
    expect(parseQueue(text)).toHaveLength(length);
  });
});

function memoryStore() {
  const values = new Map<string, string>();
  // Keys whose writes fail as a full disk's would.
  const refusing = new Set<string>();
  return {
    values,
    refusing,
    async get(key: string) {
      return values.get(key) ?? null;
    },
    async set(key: string, text: string) {
      if (refusing.has(key)) throw new Error("the disk is full");
      values.set(key, text);
    },
    async del(key: string) {
      values.delete(key);
    },
  };
}

// The real client, recording each request and able to arm a service fault
// just before a chosen one.
function recordingService(service: LocalService) {
  const calls: string[] = [];
  const faults = new Map<number, string[]>();
  const before = (name: string) => {
    calls.push(name);
    const fault = faults.get(calls.length);
    if (fault) service.cli("fault", "--next", "1", ...fault);
  };
  const wrapped: OutboxService = {
    save: (token, clientId, body, title) => (before(`save ${clientId}`), client.save(token, clientId, body, title)),
    photo: (token, entryId, jpegText, width, height, photoKey) => (
      before(`photo ${entryId}`),
      client.photo(token, entryId, jpegText, width, height, photoKey)
    ),
  };
  return { calls, faults, service: wrapped };
}

describe("flushing against the local pairing service", () => {
  let service: LocalService;
  let token: string;
  beforeAll(async () => {
    service = await startPairingService();
    target.serviceUrl = service.url;
    token = await service.pair();
  });
  afterAll(() => service?.stop());
  beforeEach(() => {
    target.serviceUrl = service.url;
    target.requestTimeoutMs = 120_000;
    service.cli("fault", "--next", "0", "--status", "500");
  });

  function setup(queue: unknown[] | string | null) {
    const store = memoryStore();
    if (queue !== null) store.values.set(outboxKey, typeof queue === "string" ? queue : JSON.stringify(queue));
    const rec = recordingService(service);
    const outbox = createOutbox({ store, service: rec.service });
    const stored = () => parseQueue(store.values.get(outboxKey) ?? null);
    return { store, rec, outbox, stored };
  }
  const entryFor = async (r: OutboxRecord) =>
    (await client.save(token, r.clientId, r.body, r.title)).entry_id as string;
  const photosAt = (entryId: string) => service.pages().find((p) => p.entryId === entryId)?.photos;

  it("an empty queue sends nothing, yields true and leaves the key absent", async () => {
    const { outbox, rec, store } = setup(null);
    expect(await outbox.flushOutbox(token)).toBe(true);
    expect(rec.calls).toEqual([]);
    expect(store.values.has(outboxKey)).toBe(false);
  });

  it("delivers pages oldest first, each photo after its save, and deletes the key", async () => {
    const a = record({ pics: [pic, pic] });
    const b = record();
    const { outbox, rec, store } = setup([a, b]);
    expect(await outbox.flushOutbox(token)).toBe(true);
    const entryA = service.pages().find((p) => p.clientId === a.clientId)!.entryId;
    expect(rec.calls).toEqual([`save ${a.clientId}`, `photo ${entryA}`, `photo ${entryA}`, `save ${b.clientId}`]);
    expect(photosAt(entryA)).toBe(2);
    expect(store.values.has(outboxKey)).toBe(false);
  });

  it("after a failed second photo, the next flush sends only that photo", async () => {
    const r = record({ pics: [pic, pic] });
    const { outbox, rec, stored } = setup([r]);
    rec.faults.set(3, ["--status", "500"]);
    expect(await outbox.flushOutbox(token)).toBe(false);
    const [kept] = stored();
    expect(kept.entryId).toEqual(expect.any(String));
    expect(kept.photosDone).toBe(1);

    rec.calls.length = 0;
    expect(await outbox.flushOutbox(token)).toBe(true);
    expect(rec.calls).toEqual([`photo ${kept.entryId}`]);
    expect(photosAt(kept.entryId!)).toBe(2);
  });

  it("a failing first page stops the run before the second", async () => {
    const a = record();
    const b = record();
    const { outbox, rec, stored } = setup([a, b]);
    rec.faults.set(1, ["--status", "503"]);
    expect(await outbox.flushOutbox(token)).toBe(false);
    expect(rec.calls).toEqual([`save ${a.clientId}`]);
    expect(stored()).toEqual([a, b]);
  });

  it("a page already saved with every photo done leaves without a request", async () => {
    const done = record({ pics: [pic], photosDone: 1 });
    done.entryId = await entryFor(done);
    const { outbox, rec, store } = setup([done]);
    expect(await outbox.flushOutbox(token)).toBe(true);
    expect(rec.calls).toEqual([]);
    expect(store.values.has(outboxKey)).toBe(false);
  });

  it("a saved page with three photos and one done sends only the last two", async () => {
    const r = record({ pics: [pic, pic, pic], photosDone: 1 });
    r.entryId = await entryFor(r);
    const { outbox, rec } = setup([r]);
    expect(await outbox.flushOutbox(token)).toBe(true);
    expect(rec.calls).toEqual([`photo ${r.entryId}`, `photo ${r.entryId}`]);
    expect(photosAt(r.entryId!)).toBe(2);
  });

  it("a save reply without a usable entry id keeps the page for the next flush", async () => {
    const r = record({ pics: [pic] });
    const store = memoryStore();
    store.values.set(outboxKey, JSON.stringify([r]));
    const sent: string[] = [];
    const outbox = createOutbox({
      store,
      service: {
        save: async (...args) => (sent.push("save"), await client.save(...args), { entry_id: "not-a-uuid" }),
        photo: async () => sent.push("photo"),
      },
    });
    expect(await outbox.flushOutbox(token)).toBe(false);
    expect(sent).toEqual(["save"]);
    expect(parseQueue(store.values.get(outboxKey)!)).toEqual([r]);

    const retry = createOutbox({ store, service: client });
    expect(await retry.flushOutbox(token)).toBe(true);
    expect(service.pages().find((p) => p.clientId === r.clientId)?.photos).toBe(1);
  });

  it("adding keeps one record per client id and drops invalid stored records", async () => {
    const good = record();
    const { outbox, stored } = setup([good, { ...record(), photosDone: -1 }]);
    await outbox.addToOutbox(good);
    expect(stored()).toEqual([good]);
    const next = record();
    await outbox.addToOutbox(next);
    expect(stored()).toEqual([good, next]);
  });

  it.each([["null"], ['{"a":1}'], ["7"]])("stored %s reads as empty and the next add replaces it", async (text) => {
    const { outbox, store } = setup(text);
    expect(await outbox.readQueue()).toEqual([]);
    const r = record();
    await outbox.addToOutbox(r);
    expect(JSON.parse(store.values.get(outboxKey)!)).toEqual([r]);
  });

  describe("a client id once taken", () => {
    it("stays taken when its page is delivered and gone: a save under it again is not queued nor sent", async () => {
      const r = record();
      const { outbox, rec, store } = setup([r]);
      expect(await outbox.flushOutbox(token)).toBe(true);
      expect(store.values.has(outboxKey)).toBe(false);
      expect(await outbox.takenIds()).toEqual([r.clientId]);
      await outbox.addToOutbox({ ...r, body: "a later page under the same id" });
      expect(await outbox.flushOutbox(token)).toBe(true);
      expect(rec.calls).toEqual([`save ${r.clientId}`]);
      const next = record();
      await outbox.addToOutbox(next);
      expect(await outbox.takenIds()).toEqual([next.clientId, r.clientId]);
    });

    it("is written down before its record goes: a refused write keeps the page queued, and it goes at the next flush without a request", async () => {
      const r = record();
      const { outbox, rec, store, stored } = setup([r]);
      store.refusing.add(deliveredKey);
      expect(await outbox.flushOutbox(token)).toBe(false);
      expect(stored().map((k) => [k.clientId, k.entryId !== null])).toEqual([[r.clientId, true]]);
      expect(await outbox.takenIds()).toEqual([r.clientId]);
      store.refusing.clear();
      expect(await outbox.flushOutbox(token)).toBe(true);
      expect(rec.calls).toEqual([`save ${r.clientId}`]);
      expect(await outbox.takenIds()).toEqual([r.clientId]);
    });

    it.each([
      ["absent, as older versions left the file", null, []],
      ["damaged", "{", []],
      [
        "holding other things",
        JSON.stringify(["7d2e1c3b-4a59-4f68-8b7a-9c0d1e2f3a4b", 5, "x"]),
        ["7d2e1c3b-4a59-4f68-8b7a-9c0d1e2f3a4b"],
      ],
    ])("a delivered list %s reads as the ids it holds, and the queue beside it as before", async (_, text, ids) => {
      const r = record();
      const { outbox, store } = setup([r]);
      if (text !== null) store.values.set(deliveredKey, text);
      expect(await outbox.takenIds()).toEqual([r.clientId, ...ids]);
      expect(await outbox.readQueue()).toEqual([r]);
    });

    it(`is remembered for the last ${deliveredLimit} pages delivered, newest last`, async () => {
      const old = Array.from({ length: deliveredLimit }, () => newId());
      const r = record();
      const { outbox, store } = setup([r]);
      store.values.set(deliveredKey, JSON.stringify(old));
      expect(await outbox.flushOutbox(token)).toBe(true);
      expect(JSON.parse(store.values.get(deliveredKey)!)).toEqual([...old.slice(1), r.clientId]);
    });
  });

  it("stores records with their members in order and nothing else", async () => {
    const r = record({ pics: [pic] });
    const { outbox, store } = setup([{ extra: 1, ...r, pics: [{ height: 480, width: 640, jpeg, more: true }] }]);
    await outbox.addToOutbox(record());
    const [first] = JSON.parse(store.values.get(outboxKey)!);
    expect(Object.keys(first)).toEqual(["clientId", "body", "title", "pics", "entryId", "photosDone"]);
    expect(Object.keys(first.pics[0])).toEqual(["jpeg", "width", "height"]);
  });

  it("a second call during a run makes that run take another pass, and both get its result", async () => {
    const a = record();
    const b = record();
    const { outbox, rec, store } = setup([a]);
    rec.faults.set(1, ["--delay", "300"]);
    const first = outbox.flushOutbox(token);
    await new Promise((r) => setTimeout(r, 50));
    await outbox.addToOutbox(b);
    const second = outbox.flushOutbox("a token that is never used");
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(rec.calls).toEqual([`save ${a.clientId}`, `save ${b.clientId}`]);
    expect(store.values.has(outboxKey)).toBe(false);
  });

  it("a save that never answers ends the run at the time limit; the next flush delivers the page once", async () => {
    const r = record({ pics: [pic] });
    const { outbox, rec, stored } = setup([r]);
    // Held until the service stops: no answer ever comes.
    rec.faults.set(1, ["--action", "save", "--delay", "600000"]);
    target.requestTimeoutMs = 500;
    expect(await outbox.flushOutbox(token)).toBe(false);
    expect(stored()).toEqual([r]);
    expect(await outbox.deliveryUnderWay()).toBe(false);

    target.requestTimeoutMs = 120_000;
    expect(await outbox.flushOutbox(token)).toBe(true);
    const held = service.pages().filter((p) => p.clientId === r.clientId);
    expect(held).toEqual([
      {
        clientId: r.clientId,
        entryId: expect.any(String),
        day: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/),
        title: r.title,
        bodyLength: r.body.length,
        photos: 1,
      },
    ]);
  });

  it.each([
    ["an HTML page", ["--status", "200", "--html"]],
    ["a reset connection", ["--reset"]],
  ])("a photo answered with %s stays to be sent again, and arrives once", async (_name, fault) => {
    const r = record({ pics: [pic, pic] });
    const { outbox, rec, stored } = setup([r]);
    rec.faults.set(3, ["--action", "photo", ...fault]);
    expect(await outbox.flushOutbox(token)).toBe(false);
    const [kept] = stored();
    expect(kept.photosDone).toBe(1);
    expect(await outbox.flushOutbox(token)).toBe(true);
    expect(photosAt(kept.entryId!)).toBe(2);
  });

  it("an unpaired failure reaches the caller that started the run; a waiting caller gets false", async () => {
    const stale = await service.pair();
    service.cli("revoke");
    const r = record();
    const { outbox, stored } = setup([r]);
    const first = outbox.flushOutbox(stale);
    const second = outbox.flushOutbox(stale);
    await expect(first).rejects.toThrow("unpaired");
    expect(await second).toBe(false);
    expect(stored()).toEqual([r]);
    token = await service.pair();
  });

  describe("a queue found in the settings file, where older versions kept it", () => {
    // The settings file with other keys beside the queue, and the outbox's own file.
    function older(formerQueue: unknown[], keptQueue: unknown[] | null = null) {
      const settings = memoryStore();
      settings.values.set("token", "t");
      settings.values.set(outboxKey, JSON.stringify(formerQueue));
      const kept = memoryStore();
      if (keptQueue) kept.values.set(outboxKey, JSON.stringify(keptQueue));
      const steps: string[] = [];
      const logged = (name: string, s: ReturnType<typeof memoryStore>) => ({
        get: s.get,
        set: async (k: string, t: string) => (steps.push(`set ${name}`), s.set(k, t)),
        del: async (k: string) => (steps.push(`del ${name}`), s.del(k)),
      });
      const rec = recordingService(service);
      const outbox = createOutbox({
        store: logged("kept", kept),
        formerStore: logged("settings", settings),
        service: rec.service,
      });
      return { settings, kept, steps, rec, outbox, stored: () => parseQueue(kept.values.get(outboxKey) ?? null) };
    }

    it("is moved on the first read: the new place written first, then the old key removed, other keys kept", async () => {
      const a = record({ pics: [pic] });
      const b = record();
      const { outbox, settings, steps, stored } = older([a, b]);
      expect(await outbox.readQueue()).toEqual([a, b]);
      expect(steps).toEqual(["set kept", "del settings"]);
      expect(stored()).toEqual([a, b]);
      expect([...settings.values.keys()]).toEqual(["token"]);
      steps.length = 0;
      await outbox.addToOutbox(record());
      expect(steps).toEqual(["set kept"]);
    });

    it("a crash before the old key went: both places read as one queue, each page delivered once", async () => {
      // The new place went on with the first page after the move; the old key still holds both as they were.
      const a = record({ pics: [pic, pic] });
      const b = record({ pics: [pic] });
      a.entryId = await entryFor(a);
      await client.photo(token, a.entryId, pic.jpeg, pic.width, pic.height);
      const { outbox, rec, settings, kept } = older([a, b], [{ ...a, photosDone: 1 }, b]);
      expect((await outbox.readQueue()).map((r) => [r.clientId, r.photosDone])).toEqual([
        [a.clientId, 1],
        [b.clientId, 0],
      ]);
      expect(await outbox.flushOutbox(token)).toBe(true);
      const entryB = service.pages().find((p) => p.clientId === b.clientId)!.entryId;
      expect(rec.calls).toEqual([`photo ${a.entryId}`, `save ${b.clientId}`, `photo ${entryB}`]);
      expect(photosAt(a.entryId!)).toBe(2);
      expect(settings.values.has(outboxKey)).toBe(false);
      expect(kept.values.has(outboxKey)).toBe(false);
    });

    it("a page only in the old place is kept after those of the new one, and the greater progress wins", async () => {
      const a = record();
      const b = record();
      const c = record({ pics: [pic, pic] });
      c.entryId = await entryFor(c);
      const { outbox, stored } = older([a, { ...c, photosDone: 2 }], [b, { ...c, entryId: null }]);
      await outbox.readQueue();
      expect(stored()).toEqual([b, { ...c, photosDone: 2 }, a]);
    });

    it("a page added while the old key cannot be removed is queued, once, and the key goes at a later write", async () => {
      const a = record();
      const b = record();
      const settings = memoryStore();
      settings.values.set(outboxKey, JSON.stringify([a]));
      let refuse = true;
      const stuck = {
        ...settings,
        del: async (k: string) => (refuse ? Promise.reject(new Error("read-only")) : settings.del(k)),
      };
      const kept = memoryStore();
      const outbox = createOutbox({ store: kept, formerStore: stuck, service: client });
      await outbox.addToOutbox(b);
      expect(await outbox.readQueue()).toEqual([a, b]);
      refuse = false;
      await outbox.addToOutbox(record());
      expect(settings.values.has(outboxKey)).toBe(false);
      expect((await outbox.readQueue()).slice(0, 2)).toEqual([a, b]);
    });

    it("a failed write of the new place leaves the old key where it was", async () => {
      const a = record();
      const settings = memoryStore();
      settings.values.set(outboxKey, JSON.stringify([a]));
      const full = { ...memoryStore(), set: async () => Promise.reject(new Error("the disk is full")) };
      const outbox = createOutbox({ store: full, formerStore: settings, service: client });
      expect(await outbox.readQueue()).toEqual([a]);
      expect(parseQueue(settings.values.get(outboxKey)!)).toEqual([a]);
    });
  });
});

describe("whether a delivery is under way", () => {
  const held = (names: string[]) => ({
    request: <T>(_name: string, task: () => Promise<T>) => task(),
    query: async () => ({ held: names.map((name) => ({ name })) }),
  });
  const cases: [string, Parameters<typeof createOutbox>[0]["locks"], boolean][] = [
    ["nobody holds the delivery lock", held([]), false],
    ["the other view holds it", held(["dorvelle.outbox.deliver"]), true],
    ["only the edit lock is held", held(["dorvelle.outbox.edit"]), false],
    ["the locks cannot tell", { request: <T>(_n: string, task: () => Promise<T>) => task() }, false],
    [
      "asking fails",
      {
        request: <T>(_n: string, task: () => Promise<T>) => task(),
        query: () => Promise.reject(new Error("no")),
      },
      false,
    ],
  ];
  it.each(cases)("%s", async (_name, locks, expected) => {
    const outbox = createOutbox({ store: memoryStore(), service: client, locks });
    expect(await outbox.deliveryUnderWay()).toBe(expected);
  });

  it("this view's own run counts until it ends, with the stand-in lock too", async () => {
    const store = memoryStore();
    store.values.set(outboxKey, JSON.stringify([record()]));
    let answer: (reply: { entry_id: string }) => void = () => {};
    let asked: () => void = () => {};
    const saving = new Promise<void>((r) => (asked = r));
    const outbox = createOutbox({
      store,
      service: { save: () => (asked(), new Promise((r) => (answer = r))), photo: async () => ({}) },
    });
    const other = createOutbox({ store, service: client });
    expect(await outbox.deliveryUnderWay()).toBe(false);
    const run = outbox.flushOutbox("tok");
    expect(await outbox.deliveryUnderWay()).toBe(true);
    await saving;
    expect(await other.deliveryUnderWay()).toBe(true);
    answer({ entry_id: "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b" });
    expect(await run).toBe(true);
    expect(await outbox.deliveryUnderWay()).toBe(false);
    expect(await other.deliveryUnderWay()).toBe(false);
  });
});

describe("the queue split over a directory of key files", () => {
  let service: LocalService;
  let token: string;
  beforeAll(async () => {
    service = await startPairingService();
    target.serviceUrl = service.url;
    token = await service.pair();
  });
  afterAll(() => service?.stop());
  beforeEach(() => {
    target.serviceUrl = service.url;
    service.cli("fault", "--next", "0", "--status", "500");
  });

  // Each set and del the outbox makes, by key, as the directory would see them.
  function setup() {
    const keys = memoryStore();
    const sets: string[] = [];
    const logged = {
      get: keys.get,
      set: async (k: string, t: string) => (sets.push(`set ${k}`), keys.set(k, t)),
      del: async (k: string) => (sets.push(`del ${k}`), keys.del(k)),
    };
    const outbox = createOutbox({ store: logged, split: true, service: recordingService(service).service });
    return { keys, sets, outbox };
  }
  const photoA = { jpeg, width: 1, height: 2 };
  const photoB = { jpeg: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0xff, 0xd9]).toString("base64"), width: 3, height: 4 };

  it("adds a page's photos and text once, then each step writes the queue alone, and a delivered page leaves no file", async () => {
    const { keys, sets, outbox } = setup();
    const r = record({ pics: [photoA, photoB] });
    await outbox.addToOutbox(r);
    const id = r.clientId;
    expect(sets).toEqual([`set photo.${id}.0`, `set photo.${id}.1`, `set page.${id}`, "set queue"]);
    expect(await outbox.readQueue()).toEqual([r]);

    sets.length = 0;
    expect(await outbox.flushOutbox(token)).toBe(true);
    expect(sets).toEqual([
      "set queue", // saved
      "set queue", // first photo
      "set queue", // second photo
      "set delivered",
      "del queue",
      `del photo.${id}.0`,
      `del photo.${id}.1`,
      `del page.${id}`,
    ]);
    expect([...keys.values.keys()]).toEqual(["delivered"]);
    const entry = service.pages().find((p) => p.clientId === id)!;
    expect(entry.photos).toBe(2);
    expect(await outbox.takenIds()).toEqual([id]);
  });

  it("resumes where the stored progress says, with the photo of that place", async () => {
    const { keys, outbox } = setup();
    const r = record({ pics: [photoA, photoB] });
    await outbox.addToOutbox(r);
    const rec = recordingService(service);
    rec.faults.set(3, ["--status", "500"]);
    const failing = createOutbox({ store: keys, split: true, service: rec.service });
    expect(await failing.flushOutbox(token)).toBe(false);
    expect(JSON.parse(keys.values.get("queue")!)).toEqual([
      { clientId: r.clientId, entryId: expect.any(String), photosDone: 1, photos: 2 },
    ]);
    const sent: string[] = [];
    const again = createOutbox({
      store: keys,
      split: true,
      service: { save: client.save, photo: async (...args) => (sent.push(args[2]), client.photo(...args)) },
    });
    expect(await again.flushOutbox(token)).toBe(true);
    expect(sent).toEqual([photoB.jpeg]);
  });

  it("moves the outbox file's queue and delivered ids, and the settings file's queue, in one write", async () => {
    const keys = memoryStore();
    const outboxFile = memoryStore();
    const settings = memoryStore();
    const a = record({ pics: [photoA] });
    const b = record();
    const c = record({ pics: [photoB] });
    const gone = newId();
    outboxFile.values.set(outboxKey, JSON.stringify([a, { ...c, photosDone: 0 }]));
    outboxFile.values.set(deliveredKey, JSON.stringify([gone]));
    settings.values.set(outboxKey, JSON.stringify([b]));
    settings.values.set("token", "t");
    const outbox = createOutbox({ store: keys, split: true, formerStores: [outboxFile, settings], service: client });
    expect(await outbox.readQueue()).toEqual([a, c, b]);
    expect(outboxFile.values.size).toBe(0);
    expect([...settings.values.keys()]).toEqual(["token"]);
    expect(await outbox.takenIds()).toEqual([a.clientId, c.clientId, b.clientId, gone]);
    // A page delivered before the move stays taken.
    await outbox.addToOutbox(record({ clientId: gone }));
    expect((await outbox.readQueue()).map((r) => r.clientId)).toEqual([a.clientId, c.clientId, b.clientId]);
  });

  it("a queue list that is damaged, or names a page whose file is gone, reads without it", async () => {
    const { keys, outbox } = setup();
    const r = record();
    await outbox.addToOutbox(r);
    const lost = record();
    const list = JSON.parse(keys.values.get("queue")!);
    keys.values.set(
      "queue",
      JSON.stringify([...list, { clientId: lost.clientId, entryId: null, photosDone: 0, photos: 0 }, 5]),
    );
    expect(await outbox.readQueue()).toEqual([r]);
    keys.values.set("queue", "[{");
    expect(await outbox.readQueue()).toEqual([]);
  });
});
