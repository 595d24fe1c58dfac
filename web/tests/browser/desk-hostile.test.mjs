// The desk view against replies no phone would send: names of megabytes or
// not text at all, long refusals in the hint, and a panel laid out taller
// than any screen.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { openDesk, startDeskLab, waitForBanana } from "./desk-helpers.mjs";
import { callsTo, installShell } from "./stand-in-shell.mjs";

let lab;
before(async () => (lab = await startDeskLab()));
after(() => lab?.close());

const serviceCalls = "**/functions/v1/desktop-pair";

/** Answers one action with `change` applied to the service's real reply (or with `reply` alone). */
async function rewrite(page, action, change) {
  await page.route(serviceCalls, async (route) => {
    const request = route.request();
    if (request.method() !== "POST" || JSON.parse(request.postData()).action !== action) return route.continue();
    const response = await route.fetch();
    const body = change(await response.json());
    await route.fulfill({ response, body: typeof body === "string" ? body : JSON.stringify(body) });
  });
}

/** The desk view of a paired computer whose desk state `change` rewrites. */
async function deskWith(change, options = {}) {
  const token = await lab.service.pair();
  const errors = [];
  const desk = await openDesk(lab, {
    token,
    ...options,
    beforeLoad: async (page) => {
      page.on("pageerror", (error) => errors.push(error.message));
      await rewrite(page, "state", change);
      await options.beforeLoad?.(page);
    },
  });
  return { ...desk, errors };
}

// The panel's children must stay inside it: nothing pushed past its edges,
// no text running out of its box.
const escaping = (page) =>
  page.evaluate(() => {
    const panel = document.querySelector(".panel").getBoundingClientRect();
    return [...document.querySelectorAll(".panel .talk > *, .panel .settings > *, .panel .row > *")]
      .filter((child) => child.offsetParent !== null)
      .filter((child) => {
        const box = child.getBoundingClientRect();
        const spills = child.scrollWidth > child.clientWidth + 1;
        return spills || box.left < panel.left - 0.5 || box.right > panel.right + 0.5;
      })
      .map((child) => child.id || child.className);
  });

describe("names from the service", () => {
  test("a name of half a mebibyte shows as 64 characters and the panel keeps its width", async () => {
    // Under the client's cap on a reply's size, so the name itself reaches the view.
    const desk = await deskWith((reply) => ({ ...reply, banana_id: "kit", banana_name: "n".repeat(1 << 19) }));
    try {
      const { page } = desk;
      await waitForBanana(page);
      await page.locator("#sprite").click();
      await page.waitForSelector(".panel.open");
      const name = await page.locator(".panel .name").textContent();
      const shown = /^n+…?/.exec(name)[0];
      assert.ok(shown.length <= 64 && shown.length >= 60, `${shown.length} characters`);
      assert.ok((await page.locator("#sprite").getAttribute("aria-label")).length < 200);
      assert.deepEqual(await escaping(page), []);
      assert.deepEqual(desk.errors, []);
    } finally {
      await desk.close();
    }
  });

  const notText = [
    { name: "an object with no toString", value: { toString: null } },
    { name: "a 100k-deep array", value: "DEEP" },
    { name: "a number", value: 7 },
  ];
  for (const { name, value } of notText) {
    test(`a name that is ${name} is missing: the banana shows with its own name`, async () => {
      const desk = await deskWith((reply) => {
        const body = JSON.stringify({ ...reply, banana_id: "kit", banana_name: value });
        return value === "DEEP" ? body.replace('"DEEP"', "[".repeat(100_000) + "]".repeat(100_000)) : body;
      });
      try {
        const { page } = desk;
        await waitForBanana(page);
        await page.locator("#sprite").click();
        await page.waitForSelector(".panel.open");
        assert.match(await page.locator(".panel .name").textContent(), /^kit( · day \d+)?$/);
        assert.match(await page.locator("#sprite").getAttribute("aria-label"), /^kit\. /);
        assert.deepEqual(desk.errors, []);
      } finally {
        await desk.close();
      }
    });
  }

  test("a desk state with no member as text still renders, the look left at its default", async () => {
    const odd = { toString: null };
    const desk = await deskWith(() => ({
      banana_id: odd, banana_name: odd, day_count: odd, last_saved_day_key: odd, today_key: odd, look: odd, mood: odd,
    }));
    try {
      const { page } = desk;
      await waitForBanana(page);
      assert.equal(await page.locator("#sprite").getAttribute("data-state"), "gone");
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--scale").trim()), "1");
      assert.deepEqual(desk.errors, []);
    } finally {
      await desk.close();
    }
  });
});

describe("the hint", () => {
  test("a long refusal wraps inside the panel, cut to 200 characters, and back stays in reach", async () => {
    const desk = await deskWith((reply) => reply, {
      beforeLoad: (page) => rewrite(page, "nudge", () => ({ ok: false, error: "x".repeat(5000) })),
    });
    try {
      const { page } = desk;
      await waitForBanana(page);
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      await page.locator("#phone").click();
      await page.waitForFunction(() => document.querySelector("#hint").textContent.startsWith("xxx"));
      assert.equal((await page.locator("#hint").textContent()).length, 200);
      assert.deepEqual(await escaping(page), []);
      await page.locator("#back").click();
      await page.waitForSelector(".panel.open:not(.more)");
    } finally {
      await desk.close();
    }
  });
});

describe("inside a stand-in shell", () => {
  test("the window grows with the panel, but never by more than a bounded panel height", async () => {
    const token = await lab.service.pair();
    const context = await lab.browser.newContext({ viewport: { width: 376, height: 248 } });
    await context.addInitScript(installShell, { token });
    const page = await context.newPage();
    try {
      await page.goto(await lab.deskUrl());
      await waitForBanana(page);
      // A panel laid out absurdly tall, as a layout gone wrong would.
      await page.addStyleTag({ content: ".panel .line { min-height: 30000px; }" });
      await page.locator("#sprite").click();
      await page.waitForFunction(() => window.bridgeLog.some(([cmd, size]) => cmd === "window.set_size_anchored" && size.height > 248));
      const tallest = Math.max(...(await callsTo(page, "window.set_size_anchored")).map(([, size]) => size.height));
      assert.equal(tallest, 600 + 28);
    } finally {
      await context.close();
    }
  });
});
