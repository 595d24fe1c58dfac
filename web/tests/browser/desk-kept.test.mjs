// The desk shows the last banana it knew at once, aged to today by the local
// calendar, and the service's answer replaces it only when it differs.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { actions, openDesk, refresh, setPresence, todayFor, waitForBanana, wroteDay } from "./desk-helpers.mjs";
import { startLab } from "./harness.mjs";
import { installShell } from "./stand-in-shell.mjs";
import { testApiKey } from "../../../tests/support/pairing-service.mjs";

let lab;
let token;
before(async () => {
  lab = await startLab();
  lab.service.cli("wrote", wroteDay);
  lab.service.cli("phone", "--banana", "ned", "--name", "ned", "--present");
  setPresence(lab.service, "here");
  token = await lab.service.pair();
});
after(() => lab?.close());

const endpoint = "**/functions/v1/desktop-pair";

// A kept state as the desk writes it, arrived `daysAgo` local days before
// the browser's today (computed in the browser, in its own time zone).
async function keep(page, desk, daysAgo = 0) {
  await page.evaluate(
    ([desk, daysAgo]) => {
      const d = new Date();
      d.setDate(d.getDate() - daysAgo);
      const pad = (n, w) => String(n).padStart(w, "0");
      const day = `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
      // `at` 1: a state kept again by the desk shows by its time.
      localStorage.setItem("desk.last", JSON.stringify({ v: 1, desk, day, at: 1 }));
    },
    [desk, daysAgo],
  );
}

// The desk state the service gives now, as the desk would have kept it.
async function serviceState() {
  const response = await fetch(`${lab.service.url}/functions/v1/desktop-pair`, {
    method: "POST",
    headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
    body: JSON.stringify({ action: "state", token }),
  });
  return response.json();
}

// Requests to the service wait until released; the released ones go on.
async function holdService(page) {
  const held = [];
  let open = false;
  await page.route(endpoint, (route) => (open ? route.continue() : held.push(route)));
  return {
    held,
    release: async () => {
      open = true;
      for (const route of held.splice(0)) await route.continue();
    },
  };
}

// Every time the banana element is put in the page again (a render).
const countRenders = (page) =>
  page.evaluate(() => {
    window.renders = 0;
    new MutationObserver(() => window.renders++).observe(document.getElementById("app"), { childList: true });
  });

describe("the kept banana", () => {
  test("shows before any answer; the same answer leaves it alone; the state is kept again", async () => {
    const state = await serviceState();
    let service;
    const desk = await openDesk(lab, {
      token,
      beforeLoad: async (page) => {
        await keep(page, state);
        service = await holdService(page);
      },
    });
    const { page, requests } = desk;
    try {
      let answers = 0;
      page.on("response", (r) => r.url().includes("desktop-pair") && answers++);
      await waitForBanana(page);
      assert.equal(answers, 0, "the banana shows before any answer");
      assert.equal(await page.locator("#sprite").getAttribute("data-state"), "here");
      assert.ok(await page.locator("#sprite.slide").count(), "it slides in at start");
      await countRenders(page);
      const answered = page.waitForResponse((r) => r.url().includes("desktop-pair") && JSON.parse(r.request().postData()).action === "state");
      await service.release();
      await answered;
      // The answer is kept after it would have rendered: once it is, nothing rendered.
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("desk.last")).at > 1);
      assert.equal(await page.evaluate(() => window.renders), 0, "no second slide for the same banana");
      assert.ok(actions(requests).includes("state"));
    } finally {
      await desk.close();
    }
  });

  test("an answer that differs renders with the event the change gives", async () => {
    // Kept: three days without a page (restless). The service: written today.
    const state = await serviceState();
    const desk = await openDesk(lab, { token, beforeLoad: async (page) => keep(page, { ...state, today_key: todayFor.restless }) });
    const { page } = desk;
    try {
      await page.waitForSelector('#sprite[data-state="here"][data-event="return"]');
    } finally {
      await desk.close();
    }
  });

  for (const timezoneId of ["UTC", "Pacific/Kiritimati", "America/New_York"]) {
    test(`a day after "wrote today" it reads as waiting, with the service away (${timezoneId})`, async () => {
      const wroteToday = { ...(await serviceState()), last_saved_day_key: wroteDay, today_key: wroteDay };
      const desk = await openDesk(lab, {
        token,
        timezoneId,
        beforeLoad: async (page) => {
          await keep(page, wroteToday, 1);
          await page.route(endpoint, (route) => route.abort("connectionrefused"));
        },
      });
      const { page } = desk;
      try {
        await waitForBanana(page);
        assert.equal(await page.locator("#sprite").getAttribute("data-state"), "waiting");
        // Still there after a failed refresh, and the panel works.
        await refresh(page);
        await page.locator("#sprite").click();
        await page.waitForSelector(".panel.open #write");
        assert.equal(await page.locator("#sprite").getAttribute("data-state"), "waiting");
      } finally {
        await desk.close();
      }
    });
  }

  test("offline past local midnight, the kept banana ages on its own", async () => {
    const wroteToday = { ...(await serviceState()), last_saved_day_key: wroteDay, today_key: wroteDay };
    const desk = await openDesk(lab, {
      token,
      timezoneId: "America/New_York",
      beforeLoad: async (page) => {
        // The evening before a daylight-saving night, two minutes to midnight.
        await page.clock.install({ time: new Date("2026-03-07T23:58:00-05:00") });
        await keep(page, wroteToday);
        await page.route(endpoint, (route) => route.abort("connectionrefused"));
      },
    });
    const { page } = desk;
    try {
      await waitForBanana(page);
      assert.equal(await page.locator("#sprite").getAttribute("data-state"), "here");
      await page.clock.fastForward("03:00");
      await page.waitForSelector('#sprite[data-state="waiting"]');
    } finally {
      await desk.close();
    }
  });

  test("a kept value that is not a desk state is ignored: nothing shows until the service answers", async () => {
    let service;
    const desk = await openDesk(lab, {
      token,
      beforeLoad: async (page) => {
        await page.evaluate(() => localStorage.setItem("desk.last", `{"v":1,"desk":{"today_key":"2025-03-01"`));
        service = await holdService(page);
      },
    });
    const { page } = desk;
    try {
      await page.waitForTimeout(500); // a look for what must not happen
      assert.equal(await page.evaluate(() => document.getElementById("app").childElementCount), 0);
      await service.release();
      await waitForBanana(page);
      assert.ok(await page.locator("#sprite.slide").count());
    } finally {
      await desk.close();
    }
  });

  test("unpair deletes it with the token", async () => {
    const state = await serviceState();
    const own = await lab.service.pair();
    const desk = await openDesk(lab, { token: own, beforeLoad: async (page) => keep(page, state) });
    const { page } = desk;
    try {
      await waitForBanana(page);
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("desk.last")).at > 1);
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      await page.locator("#unpair").click();
      await page.waitForSelector(".pair");
      assert.equal(await page.evaluate(() => localStorage.getItem("desk.last")), null);
    } finally {
      await desk.close();
      token = await lab.service.pair();
    }
  });

  test("in the shell the window's picture for the next start is kept beside it, and goes with the token", async () => {
    const own = await lab.service.pair();
    const desk = await openDesk(lab, { beforeLoad: (page) => page.addInitScript(installShell, { token: own }) });
    const { page } = desk;
    try {
      await page.waitForFunction(() => window.bridgeValues.has("desk.opening") && window.bridgeValues.has("desk.last"));
      const opening = JSON.parse(await page.evaluate(() => window.bridgeValues.get("desk.opening")));
      // The sheet the window was given, and today's look among the days.
      const sheet = (await page.evaluate(() => window.bridgeLog.find(([cmd]) => cmd === "window.set_sprite_sheet")))[1].path;
      assert.equal(opening.sheet, sheet);
      const today = await page.evaluate(() => new Date().toLocaleDateString("en-CA"));
      assert.equal(opening.days[today]?.mirrored, false);
      assert.equal(opening.frame.enter?.elapsed_ms, 0, "from the start of the slide");
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      await page.locator("#unpair").click();
      await page.waitForSelector(".pair");
      assert.deepEqual(await page.evaluate(() => ["token", "desk.last", "desk.opening"].filter((k) => window.bridgeValues.has(k))), []);
    } finally {
      await desk.close();
    }
  });
});
