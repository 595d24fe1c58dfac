import { describe, expect, test } from "vitest";
import { apartFromTaken, draftText, newDraft, readDraft } from "../../src/page/draft";
import { uuidPattern } from "../../src/shared/outbox";

const stored = "3f1c9a2e-7b4d-4c8e-9a1f-2d3e4f5a6b7c";
const fresh = "0b6e2a41-95c3-4f7d-8e2a-6c1d0f9b3a58";
const makeId = () => fresh;

describe("loading the stored draft", () => {
  const cases: [string, string | null, { clientId: string; body: string; title: string }][] = [
    ["absent", null, { clientId: fresh, body: "", title: "" }],
    ["empty", "", { clientId: fresh, body: "", title: "" }],
    ["not JSON", "{clientId:", { clientId: fresh, body: "", title: "" }],
    ["JSON null", "null", { clientId: fresh, body: "", title: "" }],
    ["a text", '"hello"', { clientId: fresh, body: "", title: "" }],
    ["an array", `["${stored}", "b", "t"]`, { clientId: fresh, body: "", title: "" }],
    ["complete", `{"clientId":"${stored}","body":"b","title":"t"}`, { clientId: stored, body: "b", title: "t" }],
    ["without title", `{"clientId":"${stored}","body":"b"}`, { clientId: stored, body: "b", title: "" }],
    [
      "with a null title",
      `{"clientId":"${stored}","body":"b","title":null}`,
      { clientId: stored, body: "b", title: "" },
    ],
    [
      "with a numeric title",
      `{"clientId":"${stored}","body":"b","title":7}`,
      { clientId: stored, body: "b", title: "" },
    ],
    ["with a numeric clientId", `{"clientId":12,"body":"b","title":"t"}`, { clientId: fresh, body: "", title: "" }],
    ["without clientId", `{"body":"b","title":"t"}`, { clientId: fresh, body: "", title: "" }],
    ["without body", `{"clientId":"${stored}","title":"t"}`, { clientId: fresh, body: "", title: "" }],
    ["with a numeric body", `{"clientId":"${stored}","body":5,"title":"t"}`, { clientId: fresh, body: "", title: "" }],
    // The outbox would drop a page under such an id: its text moves to a fresh one.
    [
      "with a clientId that is no UUID",
      `{"clientId":"page-1","body":"b","title":"t"}`,
      { clientId: fresh, body: "b", title: "t" },
    ],
    [
      "with an upper-case clientId",
      `{"clientId":"${stored.toUpperCase()}","body":"b"}`,
      { clientId: stored.toUpperCase(), body: "b", title: "" },
    ],
  ];
  test.each(cases)("%s", (_, text, draft) => {
    expect(readDraft(text, makeId)).toEqual(draft);
  });
});

test("the stored form lists clientId, body and title in that order", () => {
  expect(draftText({ title: 'a "t"', body: "b\n", clientId: stored })).toBe(
    `{"clientId":"${stored}","body":"b\\n","title":"a \\"t\\""}`,
  );
});

test("a new draft takes a version 4 UUID from the cryptographic source, new each time", () => {
  const ids = new Set(Array.from({ length: 50 }, () => newDraft().clientId));
  expect(ids.size).toBe(50);
  for (const id of ids) {
    expect(id).toMatch(uuidPattern);
    expect(id[14]).toBe("4");
  }
});

describe("a draft beside the outbox", () => {
  const draft = { clientId: stored, body: "b", title: "t" };
  const other = "7d2e1c3b-4a59-4f68-8b7a-9c0d1e2f3a4b";
  const cases: [string, string[] | null, string][] = [
    ["nothing taken", [], stored],
    ["other pages taken", [other], stored],
    ["its id already a taken page's", [other, stored], fresh],
    ["an outbox that could not be read", null, fresh],
  ];
  test.each(cases)("%s", (_, taken, clientId) => {
    expect(apartFromTaken(draft, taken, makeId)).toEqual({ clientId, body: "b", title: "t" });
  });
});
