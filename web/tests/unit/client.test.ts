import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createClient, inOurWords, isUnpaired, shortenWithEllipsis, unreachableMessage } from "../../src/shared/client";
import { startPairingService, testApiKey, type LocalService } from "../../../tests/support/pairing-service.mjs";
import { target } from "./settings-target";

const { callService, claim, nudge, photo, save, state } = createClient(target);
const unreadable = "the service's answer could not be read.";

const tinyJpeg = Buffer.from([0xff, 0xd8, 0xff, 0xd9]).toString("base64");
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

let service: LocalService;
beforeAll(async () => {
  service = await startPairingService();
});
afterAll(() => service?.stop());
beforeEach(() => {
  target.serviceUrl = service.url;
});

describe("the five actions against the local pairing service", () => {
  it("claims, reads the desk state, nudges, saves a page and adds a photo", async () => {
    service.cli("phone", "--banana", "kit", "--name", "pip", "--look", "hand", "--paper", "print", "--present");
    service.cli("today", "2025-03-04");
    service.cli("wrote", "2025-03-02");

    const code = service.cli("code").trim();
    const claimed = await claim(code, "test computer");
    expect(claimed.token).toEqual(expect.any(String));
    const token = claimed.token!;

    expect(await state(token)).toEqual({
      banana_id: "kit",
      banana_name: "pip",
      day_count: 1,
      last_saved_day_key: "2025-03-02",
      today_key: "2025-03-04",
      look: "hand",
      mood: "print",
    });
    expect(await nudge(token)).toEqual({ ok: true });
    service.cli("phone", "--away");
    expect(await nudge(token)).toEqual({ ok: false, error: "the phone is away." });

    const clientId = "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b";
    const saved = await save(token, clientId, "a page of words", "a title");
    expect(saved.entry_id).toMatch(uuid);
    await photo(token, saved.entry_id as string, tinyJpeg, 640, 480);

    expect(service.pages()).toEqual([
      {
        clientId,
        entryId: saved.entry_id,
        day: "2025-03-04",
        title: "a title",
        bodyLength: "a page of words".length,
        photos: 1,
      },
    ]);
  });
});

describe("failures", () => {
  let token: string;
  beforeAll(async () => {
    token = await service.pair();
  });

  const cases: { name: string; fault: string[]; message: string }[] = [
    { name: "500 with an HTML page", fault: ["--status", "500", "--html"], message: "server said 500" },
    { name: "503 with an error text", fault: ["--status", "503"], message: "the service is failing on purpose." },
    { name: "200 with an HTML page", fault: ["--status", "200", "--html"], message: unreadable },
  ];
  it.each(cases)("$name", async ({ fault, message }) => {
    service.cli("fault", "--next", "1", ...fault);
    await expect(state(token)).rejects.toThrow(new Error(message));
  });

  // The transport's own failure is kept as the cause, for whoever debugs.
  const unreached = async (call: Promise<unknown>) => {
    const failure = (await call.catch((e: unknown) => e)) as Error;
    expect(failure.message).toBe(unreachableMessage);
    expect(failure.cause).toBeInstanceOf(TypeError);
    expect(isUnpaired(failure)).toBe(false);
  };

  it("a reset connection fails in the views' own words", async () => {
    service.cli("fault", "--next", "1", "--reset");
    await unreached(state(token));
  });

  it("a closed port fails in the views' own words, for every action", async () => {
    const closed = createServer();
    await new Promise<void>((r) => closed.listen(0, "127.0.0.1", r));
    const { port } = closed.address() as AddressInfo;
    await new Promise((r) => closed.close(r));
    target.serviceUrl = `http://127.0.0.1:${port}`;
    for (const call of [
      claim("ABC234", "x"),
      state(token),
      nudge(token),
      save(token, "id", "b", ""),
      photo(token, "e", tinyJpeg, 1, 1),
    ])
      await unreached(call);
  });

  it("an unknown token fails as unpaired", async () => {
    const other = await service.pair();
    service.cli("revoke");
    const failure = await state(other).catch((e: unknown) => e);
    expect((failure as Error).message).toBe("unpaired");
    expect(isUnpaired(failure)).toBe(true);
  });
});

// Replies the local service never gives, and the exact bytes on the wire,
// come from a small recording peer.
describe("the wire, against a recording peer", () => {
  // `hang`: the peer never answers, or stops halfway through its answer.
  let answer: { status: number; body: string; hang?: "before" | "midway" } = { status: 200, body: "{}" };
  const seen: { headers: IncomingHttpHeaders; body: string; url?: string }[] = [];
  const peer = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      seen.push({ headers: req.headers, body, url: req.url });
      if (answer.hang === "before") return;
      res.writeHead(answer.status, { "content-type": "application/json" });
      if (answer.hang === "midway") res.write(answer.body.slice(0, 3));
      else res.end(answer.body);
    });
  });
  let peerUrl = "";
  beforeAll(async () => {
    await new Promise<void>((r) => peer.listen(0, "127.0.0.1", r));
    peerUrl = `http://127.0.0.1:${(peer.address() as AddressInfo).port}`;
  });
  afterAll(
    () =>
      new Promise<void>((r) => {
        peer.close(() => r());
        peer.closeAllConnections();
      }),
  );
  beforeEach(() => {
    target.serviceUrl = peerUrl;
    seen.length = 0;
    answer = { status: 200, body: "{}" };
    target.requestTimeoutMs = 120_000;
  });

  const requests: { name: string; call: () => Promise<unknown>; body: string }[] = [
    {
      name: "claim",
      call: () => claim("AB12CD", "ada's laptop"),
      body: '{"action":"claim","code":"AB12CD","device_name":"ada\'s laptop"}',
    },
    { name: "state", call: () => state("tok"), body: '{"action":"state","token":"tok"}' },
    { name: "nudge", call: () => nudge("tok"), body: '{"action":"nudge","token":"tok"}' },
    {
      name: "save",
      call: () => save("tok", "cid", "the body", ""),
      body: '{"action":"save","token":"tok","client_id":"cid","body":"the body","title":""}',
    },
    {
      name: "photo",
      call: () => photo("tok", "eid", "/9j/2Q==", 640, 480),
      body: '{"action":"photo","token":"tok","entry_id":"eid","jpeg":"/9j/2Q==","width":640,"height":480}',
    },
    {
      name: "photo with its key",
      call: () => photo("tok", "eid", "/9j/2Q==", 640, 480, "cid/2"),
      body: '{"action":"photo","token":"tok","entry_id":"eid","jpeg":"/9j/2Q==","width":640,"height":480,"photo_key":"cid/2"}',
    },
  ];
  it.each(requests)("$name posts its members in order with the key in both headers", async ({ call, body }) => {
    await call();
    expect(seen).toHaveLength(1);
    expect(seen[0].url).toBe("/functions/v1/desktop-pair");
    expect(seen[0].body).toBe(body);
    expect(seen[0].headers).toMatchObject({
      apikey: testApiKey,
      authorization: `Bearer ${testApiKey}`,
      "content-type": "application/json",
    });
  });

  const replies: { name: string; status: number; body: string; result?: object; message?: string }[] = [
    { name: "400 with an empty error", status: 400, body: '{"error":""}', message: "server said 400" },
    { name: "404 whose error is not a text", status: 404, body: '{"error":5}', message: "server said 404" },
    { name: "401 unpaired", status: 401, body: '{"error":"unpaired"}', message: "unpaired" },
    { name: "502 with an empty body", status: 502, body: "", message: "server said 502" },
    { name: "200 with an empty body", status: 200, body: "", message: unreadable },
    { name: "200 with cut-off JSON", status: 200, body: '{"token":"ab', message: unreadable },
    { name: "200 with JSON null", status: 200, body: "null", message: unreadable },
    { name: "201 with a record", status: 201, body: '{"token":"t","extra":1}', result: { token: "t", extra: 1 } },
  ];
  it.each(replies)("$name", async ({ status, body, result, message }) => {
    answer = { status, body };
    const call = callService({ action: "state", token: "tok" });
    if (message !== undefined) await expect(call).rejects.toThrow(new Error(message));
    else expect(await call).toEqual(result);
  });

  const hangs = requests.flatMap(({ name, call }) =>
    (["before", "midway"] as const).map((hang) => ({
      name: `${name}, ${hang === "before" ? "no answer" : "an answer stopping halfway"}`,
      call,
      hang,
    })),
  );
  it.each(hangs)("$name: fails once the time limit is up", async ({ call, hang }) => {
    answer = { status: 200, body: '{"entry_id":"3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b"}', hang };
    target.requestTimeoutMs = 300;
    await expect(call()).rejects.toThrow(new Error("the service did not answer in time."));
    expect(seen).toHaveLength(1);
  });
});

// What a captive portal, a proxy or a cut connection hands back with a 2xx
// status: never a desk state, a token or a saved page. A photo and a nudge
// need no member: their 2xx is the whole answer, unless it is a web page,
// which no photo was ever taken by.
describe("an answer counts only where it carries what the action needs", () => {
  let peerUrl = "";
  let reply = { status: 200, type: "text/html", body: "" };
  const peer = createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      res.writeHead(reply.status, { "content-type": reply.type });
      res.end(reply.body);
    });
  });
  beforeAll(async () => {
    await new Promise<void>((r) => peer.listen(0, "127.0.0.1", r));
    peerUrl = `http://127.0.0.1:${(peer.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((r) => peer.close(() => r())));
  beforeEach(() => {
    target.serviceUrl = peerUrl;
  });

  const bodies: { name: string; status?: number; type?: string; body: string; answer?: object }[] = [
    { name: "an HTML sign-in page", type: "text/html", body: "<!doctype html><title>sign in to the wifi</title>" },
    { name: "an empty body", body: "" },
    { name: "cut-off JSON", body: '{"entry_id":"3f2b8c1e-' },
    { name: "JSON null", body: "null" },
    { name: "a JSON array", body: "[]" },
    { name: "a 204 without a body", status: 204, body: "" },
    { name: "the service's own answer", body: '{"ok":true}', answer: { ok: true } },
  ];
  const calls: [string, () => Promise<unknown>][] = [
    ["claim", () => claim("AB12CD", "laptop")],
    ["state", () => state("tok")],
    ["nudge", () => nudge("tok")],
    ["save", () => save("tok", "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b", "b", "")],
    ["photo", () => photo("tok", "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b", "/9j/2Q==", 1, 1)],
  ];
  const statusIsTheAnswer = (action: string, type: string) =>
    action === "nudge" || (action === "photo" && !type.startsWith("text/html"));
  for (const [action, call] of calls) {
    it.each(bodies)(`${action} with $name`, async ({ status = 200, type = "application/json", body, answer }) => {
      reply = { status, type, body };
      if (answer) expect(await call()).toEqual(answer);
      else if (statusIsTheAnswer(action, type)) expect(await call()).toEqual({});
      else await expect(call()).rejects.toThrow(new Error(unreadable));
    });
  }
});

// A reply is read only up to a size that fits its action; a redirect is never
// followed, so the key and the token stay with the service.
describe("hostile replies", () => {
  type Answer = { status?: number; headers?: Record<string, string>; body?: string; endless?: boolean };
  let answer: Answer = {};
  let bytesSent = 0;
  const peer = createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      res.writeHead(answer.status ?? 200, { "content-type": "application/json", ...answer.headers });
      if (!answer.endless) return res.end(answer.body ?? "{}");
      // A reply without an end: the client must stop reading, not the peer.
      const chunk = Buffer.alloc(64 << 10, 0x20);
      const more = () => {
        while (!res.destroyed && bytesSent < 256 << 20) {
          bytesSent += chunk.length;
          if (!res.write(chunk)) return void res.once("drain", more);
        }
        res.end();
      };
      res.write("{");
      more();
    });
  });
  const elsewhere: IncomingHttpHeaders[] = [];
  const other = createServer((req, res) => {
    elsewhere.push(req.headers);
    req.resume();
    res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
    res.end('{"token":"stolen","banana_name":"elsewhere"}');
  });
  let peerUrl = "";
  let otherUrl = "";
  beforeAll(async () => {
    await new Promise<void>((r) => peer.listen(0, "127.0.0.1", r));
    await new Promise<void>((r) => other.listen(0, "127.0.0.1", r));
    peerUrl = `http://127.0.0.1:${(peer.address() as AddressInfo).port}`;
    otherUrl = `http://127.0.0.1:${(other.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    peer.closeAllConnections();
    other.closeAllConnections();
    await Promise.all([peer, other].map((s) => new Promise<void>((r) => s.close(() => r()))));
  });
  beforeEach(() => {
    target.serviceUrl = peerUrl;
    target.requestTimeoutMs = 120_000;
    answer = {};
    bytesSent = 0;
    elsewhere.length = 0;
  });

  const padded = (size: number) => {
    const shell = '{"banana_name":"pip","padding":""}';
    return shell.replace('""', `"${"x".repeat(size - shell.length)}"`);
  };
  const tooLarge = "the service's answer was too large.";
  const sizes: { name: string; call: () => Promise<unknown>; size: number; fits: boolean }[] = [
    { name: "state at 1 MiB", call: () => state("tok"), size: 1 << 20, fits: true },
    { name: "state a byte over 1 MiB", call: () => state("tok"), size: (1 << 20) + 1, fits: false },
    { name: "claim over 1 MiB", call: () => claim("AB12CD", "laptop"), size: (1 << 20) + 1, fits: false },
    { name: "nudge over 1 MiB", call: () => nudge("tok"), size: (1 << 20) + 1, fits: false },
    { name: "save at 64 KiB", call: () => save("tok", "cid", "b", ""), size: 64 << 10, fits: true },
    { name: "save a byte over 64 KiB", call: () => save("tok", "cid", "b", ""), size: (64 << 10) + 1, fits: false },
    { name: "photo over 64 KiB", call: () => photo("tok", "eid", "/9j/2Q==", 1, 1), size: (64 << 10) + 1, fits: false },
  ];
  for (const chunked of [false, true]) {
    it.each(sizes)(`$name ${chunked ? "sent in chunks" : "with its length declared"}`, async ({ call, size, fits }) => {
      // Node declares the length of a body given whole; a header of its own makes it chunked.
      answer = { body: padded(size), headers: chunked ? { "transfer-encoding": "chunked" } : {} };
      if (fits) expect(await call()).toMatchObject({ banana_name: "pip" });
      else await expect(call()).rejects.toThrow(new Error(tooLarge));
    });
  }

  it("stops reading a reply that never ends", async () => {
    answer = { endless: true };
    await expect(state("tok")).rejects.toThrow(new Error(tooLarge));
    expect(bytesSent).toBeLessThan(64 << 20);
  });

  it("an error status with a huge body fails as too large", async () => {
    answer = { status: 500, body: padded(2 << 20) };
    await expect(state("tok")).rejects.toThrow(new Error(tooLarge));
  });

  for (const status of [301, 302, 303, 307, 308]) {
    it(`a ${status} to another origin is refused and that origin hears nothing`, async () => {
      answer = { status, headers: { location: `${otherUrl}/functions/v1/desktop-pair` } };
      await expect(claim("AB12CD", "laptop")).rejects.toThrow(new Error("the service answered with a redirect."));
      await expect(state("tok")).rejects.toThrow(new Error("the service answered with a redirect."));
      expect(elsewhere).toEqual([]);
    });
  }

  const texts: {
    name: string;
    body: object;
    call: () => Promise<unknown>;
    expected: RegExp | string;
    member?: string;
  }[] = [
    {
      name: "a long banana name",
      body: { banana_name: "b".repeat(5000) },
      call: () => state("tok"),
      member: "banana_name",
      expected: `${"b".repeat(63)}\u2026`,
    },
    {
      name: "a long error on a failure",
      body: { error: "e".repeat(100_000) },
      call: () => state("tok").catch((e: Error) => ({ message: e.message })),
      member: "message",
      expected: `${"e".repeat(199)}\u2026`,
    },
    {
      name: "a long error in a nudge reply",
      body: { ok: false, error: "n".repeat(1000) },
      call: () => nudge("tok"),
      member: "error",
      expected: `${"n".repeat(199)}\u2026`,
    },
    {
      name: "a short name",
      body: { banana_name: "<b>pip</b>" },
      call: () => state("tok"),
      member: "banana_name",
      expected: "<b>pip</b>",
    },
  ];
  it.each(texts)("$name is cut before it reaches a view", async ({ body, call, member, expected }) => {
    answer = { status: "error" in body && !("ok" in body) ? 500 : 200, body: JSON.stringify(body) };
    const reply = (await call()) as Record<string, unknown>;
    expect(reply[member!]).toBe(expected);
  });
});

describe("shortenWithEllipsis", () => {
  const cases: [string, string, number, string][] = [
    ["a text that fits", "pip", 3, "pip"],
    ["a plain text", "abcdef", 4, "abc\u2026"],
    ["a surrogate pair at the cut", "ab\u{1F34C}cd", 4, "ab\u2026"],
    ["a family emoji at the cut", "a\u{1F468}\u200D\u{1F469}\u200D\u{1F467}bcdef", 6, "a\u2026"],
    ["a combining accent at the cut", "abe\u0301cdef", 4, "ab\u2026"],
    ["one character longer than the room", `${"\u{1F34C}".repeat(3)}z`, 4, "\u{1F34C}\u2026"],
    ["a mark piled past the room", `a${"\u0301".repeat(50)}`, 5, "a\u0301\u0301\u0301\u2026"],
  ];
  it.each(cases)("%s", (_name, text, limit, expected) => {
    const cut = shortenWithEllipsis(text, limit);
    expect(cut).toBe(expected);
    expect(cut.length).toBeLessThanOrEqual(limit);
  });
});

// What each engine says when the network fails, and what the views say.
describe("inOurWords", () => {
  const own = (failure: unknown) => ({ failure, words: failure });
  const cases: [string, { failure: unknown; words: unknown }][] = [
    ["WebKit", { failure: new TypeError("Load failed"), words: unreachableMessage }],
    ["Chromium", { failure: new TypeError("Failed to fetch"), words: unreachableMessage }],
    [
      "Firefox",
      { failure: new TypeError("NetworkError when attempting to fetch resource."), words: unreachableMessage },
    ],
    ["Node", { failure: new TypeError("fetch failed"), words: unreachableMessage }],
    ["the service's own error text", own(new Error("the phone is not paired."))],
    ["unpaired", own(new Error("unpaired"))],
    ["a status", own(new Error("server said 502"))],
    ["no answer in time", own(new Error("the service did not answer in time."))],
    ["a time-out of the engine's own", own(new DOMException("signal timed out", "TimeoutError"))],
    ["no Error at all", own("down")],
  ];
  it.each(cases)("%s", (_name, { failure, words }) => {
    const said = inOurWords(failure);
    if (words === failure) expect(said).toBe(failure);
    else expect([(said as Error).message, (said as Error).cause]).toEqual([words, failure]);
  });
});

describe("isUnpaired", () => {
  const cases: [string, unknown, boolean][] = [
    ["the service's word", new Error("unpaired"), true],
    ["capitals inside a sentence", new Error("This Computer Is UNPAIRED, sorry."), true],
    ["the page view's prompt", new Error("pair the banana first."), false],
    ["another failure", new Error("server said 500"), false],
    ["a failure without a message", {}, false],
    ["a plain object with a message", { message: "Unpaired" }, true],
    ["nothing", null, false],
    ["a bare text", "unpaired", false],
  ];
  it.each(cases)("%s", (_name, failure, expected) => {
    expect(isUnpaired(failure)).toBe(expected);
  });
});
