// The desk view where replies arrive late or fail: a claim whose first desk
// state fails, an old token's "unpaired" after a new pairing, two presses of
// "use phone"; and the keyboard focus ring.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { actions, keepShellListeners, openDesk, refresh, startDeskLab, waitForBanana, wroteDay } from "./desk-helpers.mjs";
import { callsTo, installShell } from "./stand-in-shell.mjs";
import { testApiKey } from "../../../tests/support/pairing-service.mjs";

let lab;
before(async () => (lab = await startDeskLab()));
after(() => lab?.close());

const text = (page, selector) => page.locator(selector).textContent();
const serviceCalls = "**/functions/v1/desktop-pair";
const clearFaults = () => lab.service.cli("fault", "--next", "0", "--status", "500");

/** Holds the first service request `matching` picks until `release()`; the others go through. */
async function holdRequests(page, matching) {
  const held = [];
  let release;
  const released = new Promise((r) => (release = r));
  await page.route(serviceCalls, async (route) => {
    const request = route.request();
    if (held.length > 0 || request.method() !== "POST" || !matching(JSON.parse(request.postData()))) return route.continue();
    held.push(request);
    await released;
    await route.continue();
  });
  return {
    held,
    release: () => release(),
    async out() {
      while (held.length === 0) await new Promise((r) => setTimeout(r, 20));
      return held[0];
    },
  };
}

describe("pairing", () => {
  test("a claim whose first desk state fails: the card says why the banana is not here, offers no second pairing, and asking again soon brings it", async () => {
    const desk = await openDesk(lab, { beforeLoad: (page) => page.clock.install() });
    try {
      const { page, requests } = desk;
      await page.waitForSelector(".pair");
      // The claim goes through; the request after it meets the service's fault.
      await page.route(serviceCalls, async (route) => {
        const body = route.request().method() === "POST" ? JSON.parse(route.request().postData()) : {};
        if (body.action !== "claim") return route.continue();
        const response = await route.fetch();
        lab.service.cli("fault", "--next", "1", "--action", "state", "--status", "503", "--html");
        await route.fulfill({ response });
      });
      await page.locator("#code").fill(lab.service.cli("code").trim());
      await page.locator("#go").click();
      await page.waitForSelector(".pair.waiting");
      assert.equal(await text(page, ".pair h1"), "paired. i am on my way.");
      assert.equal(await text(page, ".pair p"), "i cannot get through yet. i will keep trying.");
      assert.equal(await text(page, ".pair .err"), "server said 503");
      assert.equal(await page.locator("#code, #go").count(), 0, "nothing to pair with");
      assert.equal(await page.locator("#quit").count(), 1);
      assert.ok(await page.evaluate(() => localStorage.getItem("token")), "the pairing is kept");

      // Still failing when it asks again, 2 s on: the card says so again.
      lab.service.cli("fault", "--next", "1", "--action", "state", "--status", "500");
      const states = () => actions(requests).filter((a) => a === "state").length;
      const before = states();
      await page.clock.runFor(2_000);
      await page.waitForFunction(() => document.querySelector(".pair .err")?.textContent === "the service is failing on purpose.");
      assert.equal(states(), before + 1);
      assert.equal(await page.locator("#code, #go").count(), 0);

      // Asking again, twice as long after, brings the banana.
      await page.clock.runFor(4_000);
      await waitForBanana(page);
      assert.equal(await page.locator(".pair").count(), 0);
      assert.equal(actions(requests).filter((a) => a === "claim").length, 1);
    } finally {
      clearFaults();
      await desk.close();
    }
  });

  test("an old token's unpaired reply, arriving after a new pairing, leaves the new pairing alone", async () => {
    const old = await lab.service.pair();
    const desk = await openDesk(lab, { token: old });
    try {
      const { page } = desk;
      await waitForBanana(page);
      const hold = await holdRequests(page, (body) => body.token === old);
      lab.service.cli("revoke");
      await refresh(page);
      // The user unpairs by hand and pairs again while the old request is out.
      await hold.out();
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      await page.locator("#unpair").click();
      await page.locator("#code").fill(lab.service.cli("code").trim());
      await page.locator("#go").click();
      await waitForBanana(page);
      const fresh = await page.evaluate(() => localStorage.getItem("token"));
      assert.ok(fresh && fresh !== old);

      const answered = page.waitForEvent("requestfinished", (r) => r === hold.held[0]);
      hold.release();
      await answered;
      // A full exchange with the new token after the old reply was read.
      await page.unroute(serviceCalls);
      const refreshed = page.waitForEvent("requestfinished", (r) => r.postData()?.includes(fresh));
      await refresh(page);
      await refreshed;
      await waitForBanana(page);
      assert.equal(await page.locator(".pair").count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem("token")), fresh);
    } finally {
      await desk.close();
    }
  });
});

describe("a save heard while the page window still delivers it", () => {
  // The page window's pass is stood in for by a hold on the delivery lock
  // and a save sent from here; the stand-in shell carries "desk-saved".
  for (const before of ["restless", "gone"]) {
    test(`a ${before} banana acknowledges the save and never plays return`, async () => {
      const token = await lab.service.pair();
      lab.service.cli("today", before === "restless" ? "2025-03-03" : "2025-03-09");
      const context = await lab.browser.newContext({ viewport: { width: 376, height: 248 } });
      try {
        await context.addInitScript(installShell, { token });
        await context.addInitScript(keepShellListeners);
        const page = await context.newPage();
        await page.goto(await lab.deskUrl());
        await page.waitForSelector(`#sprite[data-state="${before}"]`);

        await page.evaluate(() => {
          window.lockHeld = new Promise((held) =>
            navigator.locks.request("dorvelle.outbox.deliver", () => (held(), new Promise((done) => (window.releaseLock = done)))),
          );
          return window.lockHeld;
        });
        await page.evaluate(() => window.shellEvent("desk-saved"));
        // At once: the state from before the page arrives, sliding in with the acknowledgement.
        await page.waitForSelector(`#sprite.slide[data-event="save"][data-state="${before}"]`);

        // The page window's delivery reaches the service, then lets go.
        const saved = await fetch(`${lab.service.url}/functions/v1/desktop-pair`, {
          method: "POST",
          headers: { apikey: testApiKey, Authorization: `Bearer ${testApiKey}`, "content-type": "application/json" },
          body: JSON.stringify({ action: "save", token, client_id: randomUUID(), body: "a page", title: "" }),
        });
        assert.equal(saved.status, 200);
        await page.evaluate(() => window.releaseLock());

        await page.waitForSelector('#sprite[data-state="here"]');
        assert.equal(await page.locator("#sprite").getAttribute("data-event"), "save");
        assert.equal(await page.locator("#write").textContent(), "write");
      } finally {
        lab.service.cli("today", wroteDay);
        await context.close();
      }
    });
  }
});

describe("use phone pressed twice", () => {
  test("the latest press's text shows, and only its clearing clears", async () => {
    lab.service.cli("phone", "--present");
    const token = await lab.service.pair();
    const desk = await openDesk(lab, { token, beforeLoad: (page) => page.clock.install() });
    try {
      const { page } = desk;
      await waitForBanana(page);
      await page.evaluate(() => {
        window.__hints = [];
        new MutationObserver(() => window.__hints.push(document.querySelector("#hint")?.textContent)).observe(document.querySelector("#app"), {
          subtree: true, childList: true, characterData: true,
        });
      });
      const hint = () => text(page, "#hint");
      const nudged = (request) => request.postData()?.includes('"nudge"');
      await page.locator("#sprite").click();
      await page.locator("#menu").click();

      // An answered press, then one still out when the first one's 4 seconds run out.
      await page.locator("#phone").click();
      await page.waitForFunction(() => document.querySelector("#hint").textContent === "the phone has a page open.");
      let hold = await holdRequests(page, (body) => body.action === "nudge");
      await page.locator("#phone").click();
      assert.equal(await hint(), "asking the phone");
      await page.clock.runFor(5_000);
      assert.equal(await hint(), "asking the phone", "the first press's clearing wiped the second press's hint");
      hold.release();
      await page.waitForFunction(() => document.querySelector("#hint").textContent === "the phone has a page open.");
      await page.unroute(serviceCalls);

      // An earlier press answered after a later one: the later one's text stays.
      hold = await holdRequests(page, (body) => body.action === "nudge");
      await page.locator("#phone").click();
      await hold.out();
      lab.service.cli("phone", "--away");
      await page.locator("#phone").click();
      await page.waitForFunction(() => document.querySelector("#hint").textContent === "the phone is away.");
      lab.service.cli("phone", "--present");
      const late = page.waitForEvent("requestfinished", (r) => r === hold.held[0]);
      hold.release();
      await late;
      await page.unroute(serviceCalls);
      // One more full exchange, so the late reply has long been read.
      lab.service.cli("phone", "--away");
      const before = await page.evaluate(() => window.__hints.length);
      const third = page.waitForEvent("requestfinished", nudged);
      await page.locator("#phone").click();
      await third;
      await page.waitForFunction((n) => window.__hints.slice(n).includes("the phone is away."), before);
      const shown = await page.evaluate(() => window.__hints);
      const afterAway = shown.slice(shown.lastIndexOf("the phone is away.", before - 1));
      assert.ok(!afterAway.includes("the phone has a page open."), `the earlier press's text came back: ${JSON.stringify(shown)}`);

      // Its own clearing still comes (real time flows beside the fake clock,
      // so only the end is checked here).
      await page.clock.runFor(4_100);
      assert.equal(await hint(), "");
    } finally {
      lab.service.cli("phone", "--present");
      await desk.close();
    }
  });
});

describe("keyboard focus", () => {
  const ring = (page) =>
    page.evaluate(() => {
      const e = document.activeElement;
      const style = getComputedStyle(e);
      return { id: e.id, visible: e.matches(":focus-visible"), outline: `${style.outlineStyle} ${style.outlineWidth}`, border: style.borderColor };
    });

  test("the banana and every control of the panel show a ring under the keyboard, not under the mouse", async () => {
    const token = await lab.service.pair();
    const desk = await openDesk(lab, { token });
    try {
      const { page } = desk;
      await waitForBanana(page);
      await page.locator("#sprite").click();
      assert.deepEqual(await ring(page).then(({ id, visible }) => ({ id, visible })), { id: "sprite", visible: false });
      await page.locator("#sprite").click();
      await page.evaluate(() => document.activeElement?.blur());

      const ringed = async (key) => {
        await page.keyboard.press(key);
        const focused = await ring(page);
        assert.equal(focused.outline, "solid 2px", `#${focused.id}`);
        return focused.id;
      };
      assert.equal(await ringed("Tab"), "sprite");
      await page.keyboard.press("Enter");
      // The banana comes before its panel: on from it through the talk page.
      assert.deepEqual([await ringed("Tab"), await ringed("Tab")], ["write", "menu"]);
      assert.equal(await ringed("Shift+Tab"), "write");
      assert.equal(await ringed("Tab"), "menu");
      // "more" hands focus on to the first control of the settings.
      await page.keyboard.press("Enter");
      const back = await ring(page);
      assert.deepEqual([back.id, back.outline], ["back", "solid 2px"]);
      const more = [];
      for (let id = ""; id !== "site" && more.length < 12; ) more.push((id = await ringed("Tab")));
      assert.deepEqual(more, ["phone", "smaller", "bigger", "unpair", "quit", "site"]);
    } finally {
      await desk.close();
    }
  });

  test("the pairing card: its buttons ring, its field darkens its border", async () => {
    const desk = await openDesk(lab);
    try {
      const { page } = desk;
      await page.waitForSelector(".pair");
      const plain = await page.locator(".pair input").evaluate((e) => (e.blur(), getComputedStyle(e).borderColor));
      await page.locator("#code").focus();
      const field = await ring(page);
      assert.notEqual(field.border, plain);
      for (const id of ["go", "quit"]) {
        await page.keyboard.press("Tab");
        const focused = await ring(page);
        assert.deepEqual([focused.id, focused.outline], [id, "solid 2px"]);
      }
    } finally {
      await desk.close();
    }
  });
});

describe("inside a stand-in shell", () => {
  // After a native drag the release never reaches the view: only the hover
  // that follows does.
  test("a drag by the card's or the panel's own background ends the press: a later hover drags nothing", async () => {
    const token = await lab.service.pair();
    for (const { region, paired } of [{ region: ".panel", paired: true }, { region: ".pair", paired: false }]) {
      const context = await lab.browser.newContext({ viewport: { width: 376, height: 280 } });
      await context.addInitScript(installShell, { token: paired ? token : null });
      const page = await context.newPage();
      try {
        await page.goto(await lab.deskUrl());
        if (paired) {
          await waitForBanana(page);
          await page.locator("#sprite").click();
        }
        const box = await page.locator(region).boundingBox();
        const drags = async () => (await callsTo(page, "window.start_dragging")).length;
        const dragged = (n) => page.waitForFunction((n) => window.bridgeLog.filter(([cmd]) => cmd === "window.start_dragging").length >= n, n);
        const at = { x: box.x + box.width / 2, y: box.y + 5 };
        assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).className, at), region.slice(1) + (paired ? " open" : ""));

        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await dragged(1);
        await page.mouse.move(at.x + 10, at.y, { steps: 2 });
        await page.mouse.move(at.x + 40, at.y + 20, { steps: 4 });
        // One more drag, started the same way, comes after anything the hover asked for.
        await page.dispatchEvent(region, "pointerdown", { button: 0, bubbles: true, cancelable: true });
        await dragged(2);
        assert.equal(await drags(), 2, `${region}: the hover started a drag`);
      } finally {
        await context.close();
      }
    }
  });
});
