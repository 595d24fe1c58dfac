// Two views share one stored queue: two flushers and adders in both windows
// against the local service must deliver every page once and lose none.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startLab } from "./harness.mjs";

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

const newRecord = (n) => ({
  clientId: `5a0c2e4f-0000-4000-8000-${String(n).padStart(12, "0")}`,
  body: `page ${n}`,
  title: "",
  pics: [
    { jpeg: "/9j/2Q==", width: 4, height: 3 },
    { jpeg: "/9j/2Q==", width: 3, height: 4 },
  ],
  entryId: null,
  photosDone: 0,
});

const races = [
  { name: "three queued pages, four added during the flushes", queued: 3, added: 4, delay: "40" },
  { name: "one queued page, six added during slower flushes", queued: 1, added: 6, delay: "90" },
];

let next = 0;
for (const { name, queued, added, delay } of races) {
  test(name, async () => {
    const token = await lab.service.pair();
    const desk = await lab.openLab();
    const page = await lab.openLab();
    assert.equal(await desk.evaluate(() => window.lab.hasWebLocks), true);
    const flushIn = (view) =>
      view.evaluate(async (token) => {
        const started = performance.timeOrigin + performance.now();
        const result = await window.lab.outbox.flushOutbox(token);
        return { started, ended: performance.timeOrigin + performance.now(), result };
      }, token);
    const addIn = (view, record) => view.evaluate((r) => window.lab.outbox.addToOutbox(r), record);

    const first = Array.from({ length: queued }, () => newRecord(++next));
    for (const r of first) await addIn(page, r);
    const later = Array.from({ length: added }, () => newRecord(++next));

    lab.service.cli("fault", "--next", "1000", "--delay", delay);
    const adder = (async () => {
      for (const [i, r] of later.entries()) {
        await new Promise((done) => setTimeout(done, Number(delay)));
        await addIn(i % 2 ? desk : page, r);
      }
    })();
    const [a, b] = await Promise.all([flushIn(page), flushIn(desk), adder]);
    assert.ok(a.started < b.ended && b.started < a.ended, "the two flushes overlapped");
    lab.service.cli("fault", "--next", "0", "--status", "500");

    // Pages added after a flush's last pass go with the next flush.
    assert.equal((await flushIn(desk)).result, true);
    assert.equal(await page.evaluate(() => localStorage.getItem("page.outbox")), null);

    const sent = [...(await page.evaluate(() => window.lab.sent)), ...(await desk.evaluate(() => window.lab.sent))];
    const pages = lab.service.pages();
    for (const r of [...first, ...later]) {
      const held = pages.filter((p) => p.clientId === r.clientId);
      assert.equal(held.length, 1, `${r.body} reached the service`);
      assert.equal(held[0].photos, 2, `${r.body} has each photo once`);
      assert.equal(sent.filter((s) => s === `save ${r.clientId}`).length, 1, `${r.body} was saved once`);
      assert.equal(sent.filter((s) => s === `photo ${held[0].entryId}`).length, 2, `${r.body}'s photos were sent once each`);
    }
    await desk.close();
    await page.close();
  });
}
