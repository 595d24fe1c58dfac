// The pairing client from a real browser: CORS, each action and the failures.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";

let lab, page, token;
before(async () => {
  lab = await startLab();
  page = await lab.openLab();
});
after(() => lab?.close());

test("each action works across origins from the browser", async () => {
  lab.service.cli("phone", "--look", "book", "--paper", "sand", "--present");
  const code = lab.service.cli("code").trim();
  const result = await page.evaluate(async (code) => {
    const { claim, state, nudge, save, photo } = window.lab;
    const { token } = await claim(code, "chromium");
    const desk = await state(token);
    const nudged = await nudge(token);
    const saved = await save(token, "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b", "body", "title");
    const photoReply = await photo(token, saved.entry_id, "/9j/2Q==", 2, 3);
    return { token, desk, nudged, saved, photoReply };
  }, code);
  token = result.token;
  assert.equal(typeof token, "string");
  assert.equal(result.desk.look, "book");
  assert.equal(result.desk.mood, "sand");
  assert.deepEqual(result.nudged, { ok: true });
  assert.deepEqual(lab.service.pages(), [
    {
      clientId: "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b",
      entryId: result.saved.entry_id,
      day: result.desk.today_key,
      title: "title",
      bodyLength: "body".length,
      photos: 1,
    },
  ]);
});

const failures = [
  { name: "a 500 HTML page", fault: ["--status", "500", "--html"], message: "server said 500", unpaired: false },
  // Chromium sends a request again once when a kept-alive connection is reset.
  { name: "a reset connection", fault: ["--reset"], times: "3", message: "can't reach the service. check the connection.", unpaired: false },
  { name: "a 200 HTML page", fault: ["--status", "200", "--html"], message: "the service's answer could not be read.", unpaired: false },
  { name: "a reply of 50 MB", fault: ["--size", "50000000"], message: "the service's answer was too large.", unpaired: false },
  { name: "a redirect", fault: ["--redirect", "http://127.0.0.1:9/functions/v1/desktop-pair"], message: "the service answered with a redirect.", unpaired: false },
  { name: "a revoked token", revoke: true, message: "unpaired", unpaired: true },
];
for (const { name, fault, times = "1", revoke, message, unpaired, reply } of failures) {
  test(`state with ${name}`, async () => {
    if (fault) lab.service.cli("fault", "--next", times, ...fault);
    if (revoke) lab.service.cli("revoke");
    const outcome = await page.evaluate(async (token) => {
      try {
        return { reply: await window.lab.state(token) };
      } catch (e) {
        return { message: e.message, unpaired: window.lab.isUnpaired(e) };
      }
    }, token);
    lab.service.cli("fault", "--next", "0", "--status", "500");
    assert.deepEqual(outcome, reply ? { reply } : { message, unpaired });
  });
}

// A 2xx is the whole answer to a photo or a nudge; the others need a member
// of a JSON object. A sign-in page is never a photo taken.
const emptyBody = (status) => ["--status", status, "--body-file", "/dev/null"];
const answers = [
  { name: "a 204", fault: emptyBody("204"), taken: ["nudge", "photo"] },
  { name: "an empty 200", fault: emptyBody("200"), taken: ["nudge", "photo"] },
  { name: "a plain-text 200", fault: ["--status", "200", "--html", "--type", "text/plain"], taken: ["nudge", "photo"] },
  { name: "a 200 HTML page", fault: ["--status", "200", "--html"], taken: ["nudge"] },
];
for (const { name, fault, taken } of answers) {
  test(`${name} answers a nudge or a photo, never a claim, a state or a save`, async () => {
    const outcomes = {};
    for (const action of ["claim", "state", "nudge", "save", "photo"]) {
      lab.service.cli("fault", "--next", "1", "--action", action, ...fault);
      outcomes[action] = await page.evaluate(
        ([action, token]) => {
          const { claim, state, nudge, save, photo } = window.lab;
          const id = "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b";
          const calls = {
            claim: () => claim("AB12CD", "chromium"),
            state: () => state(token),
            nudge: () => nudge(token),
            save: () => save(token, id, "b", ""),
            photo: () => photo(token, id, "/9j/2Q==", 1, 1, `${id}/0`),
          };
          return calls[action]().then(
            (reply) => ({ reply }),
            (e) => ({ message: e.message }),
          );
        },
        [action, token],
      );
    }
    lab.service.cli("fault", "--next", "0");
    const expected = Object.fromEntries(
      ["claim", "state", "nudge", "save", "photo"].map((a) => [a, taken.includes(a) ? { reply: {} } : { message: "the service's answer could not be read." }]),
    );
    assert.deepEqual(outcomes, expected);
  });
}
