// The desk view and the pairing card in Chromium, outside the shell, against
// the local pairing service.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { actions, openDesk, refresh, setPresence, waitForBanana, wroteDay } from "./desk-helpers.mjs";

const shots = process.env.TEST_OUTPUT ?? join(process.env.TMPDIR ?? "/tmp", "dorvelle-test-output");
mkdirSync(shots, { recursive: true });

let lab;
before(async () => {
  lab = await startLab();
  lab.service.cli("wrote", wroteDay);
  lab.service.cli("phone", "--banana", "ned", "--name", "", "--present");
  setPresence(lab.service, "waiting");
});
after(() => lab?.close());

const text = (page, selector) => page.locator(selector).textContent();

describe("pairing card", () => {
  test("shows the card without a token; abc-234 style codes go out as six upper-case characters and the banana slides in", async () => {
    const desk = await openDesk(lab);
    try {
      const { page, requests } = desk;
      await page.waitForSelector(".pair");
      assert.equal(await text(page, ".pair h1"), "hello. i am the banana.");
      assert.deepEqual(await page.locator(".pair p").allTextContents(), [
        "on your phone, open dorvelle, then you, then pair a computer. type the code here.",
        "no phone? open dorvelle journal from your applications.",
      ]);
      assert.equal(await page.locator("#code").getAttribute("placeholder"), "ABC 234");
      assert.equal(await page.locator("#code").getAttribute("maxlength"), "7");
      assert.equal(await page.evaluate(() => document.activeElement?.id), "code");
      await page.screenshot({ path: join(shots, "desk-pairing.png") });

      // The token must be in the store before the desk state is asked for.
      let tokenAtStateRequest = "not asked";
      await page.route("**/functions/v1/desktop-pair", async (route) => {
        if (route.request().method() === "POST" && JSON.parse(route.request().postData()).action === "state" && tokenAtStateRequest === "not asked") {
          tokenAtStateRequest = await page.evaluate(() => localStorage.getItem("token"));
        }
        await route.continue();
      });

      const code = lab.service.cli("code").trim();
      const typed = `${code.slice(0, 3).toLowerCase()}-${code.slice(3).toLowerCase()}`;
      await page.locator("#code").fill(typed);
      await page.keyboard.press("Enter");
      await waitForBanana(page);

      const claim = requests.find((r) => r.action === "claim");
      assert.deepEqual(claim, { action: "claim", code, device_name: "a browser" });
      assert.equal(typeof tokenAtStateRequest, "string");
      assert.equal(tokenAtStateRequest, await page.evaluate(() => localStorage.getItem("token")));
      assert.ok(await page.locator("#sprite.slide").count(), "the banana slides in");
      assert.equal(await page.locator(".pair").count(), 0);
    } finally {
      await desk.close();
    }
  });

  for (const typed of ["abc23", "", "abc2345", "äbc234", "ab c2 3"]) {
    test(`${JSON.stringify(typed)} asks for six letters and numbers and sends nothing`, async () => {
      const desk = await openDesk(lab);
      try {
        const { page, requests } = desk;
        await page.waitForSelector(".pair");
        await page.locator("#code").fill(typed);
        await page.locator("#go").click();
        await page.waitForSelector(".pair .err");
        assert.equal(await text(page, ".pair .err"), "six letters and numbers.");
        // The code stays for the next try.
        assert.equal(await page.locator("#code").inputValue(), typed.slice(0, 7));
        assert.deepEqual(requests, []);
      } finally {
        await desk.close();
      }
    });
  }

  const refusals = [
    { name: "a code the service does not know", message: "that code does not work. ask the phone for a new one." },
    { name: "a 502 HTML page", fault: ["--status", "502", "--html"], message: "server said 502" },
  ];
  for (const { name, fault, message } of refusals) {
    test(`${name} shows the service's words in the card, as text`, async () => {
      const desk = await openDesk(lab);
      try {
        const { page } = desk;
        await page.waitForSelector(".pair");
        if (fault) lab.service.cli("fault", "--next", "1", ...fault);
        await page.locator("#code").fill("zz9zz9");
        await page.locator("#go").click();
        await page.waitForSelector(".pair .err");
        assert.equal(await text(page, ".pair .err"), message);
        assert.equal(await text(page, "#go"), "pair");
        assert.equal(await page.locator("#go").isDisabled(), false);
        assert.equal(await page.locator("#code").inputValue(), "zz9zz9");
        // Focus goes on to the message, to be heard.
        await page.waitForFunction(() => document.activeElement?.id === "code-message");
        assert.equal(await page.evaluate(() => localStorage.getItem("token")), null);
      } finally {
        lab.service.cli("fault", "--next", "0", "--status", "500");
        await desk.close();
      }
    });
  }

  test("the card reads checking while the claim is on its way", async () => {
    const desk = await openDesk(lab);
    try {
      const { page } = desk;
      await page.waitForSelector(".pair");
      lab.service.cli("fault", "--next", "1", "--delay", "1500");
      await page.locator("#code").fill(lab.service.cli("code").trim());
      await page.locator("#go").click();
      await page.waitForSelector("#go:disabled");
      assert.equal(await text(page, "#go"), "checking");
      assert.equal(await page.locator("#code").isDisabled(), true);
      await waitForBanana(page);
    } finally {
      lab.service.cli("fault", "--next", "0", "--status", "500");
      await desk.close();
    }
  });
});

describe("the banana and its panel", () => {
  let token;
  before(async () => {
    token = await lab.service.pair();
  });

  async function banana(options = {}) {
    const desk = await openDesk(lab, { token, ...options });
    await waitForBanana(desk.page);
    return desk;
  }

  test("each presence state: classes, texts, label and the write button", async () => {
    lab.service.cli("phone", "--banana", "post", "--name", "pip");
    const cases = [
      { state: "here", cls: "sprite here", line: "day 1. noted.", write: "write" },
      { state: "waiting", cls: "sprite", line: "whenever you are ready.", write: "write" },
      { state: "restless", cls: "sprite dim", line: "i am fine. this is fine.", write: "write" },
      { state: "rogue", cls: "sprite dim", line: "four days. i am leaving.", write: "write" },
      { state: "gone", cls: "sprite gone", line: "pip is on your desktop now. rent free.", write: "write them back" },
    ];
    try {
      for (const { state, cls, line, write } of cases) {
        setPresence(lab.service, state);
        const desk = await banana();
        try {
          const { page, requests } = desk;
          await page.waitForFunction(() => document.getAnimations().length === 0); // past the slide
          assert.equal(await page.locator("#sprite").getAttribute("class"), `${cls} slide`, state);
          assert.equal(await text(page, ".panel .name"), "pip · day 1");
          assert.equal(await text(page, ".panel .line"), line, state);
          assert.equal(await text(page, "#write"), write);
          assert.equal(await page.locator("#sprite").getAttribute("aria-label"), `pip. ${line.replace(/\.$/, "")}. drag to move.`);
          assert.equal(await page.locator("#sprite").getAttribute("role"), "button");
          assert.equal(await page.locator("#sprite").getAttribute("tabindex"), "0");
          assert.deepEqual(actions(requests), ["state"]);
          await page.locator("#sprite").click();
          await page.waitForSelector(".panel.open");
          await page.waitForFunction(() => document.getAnimations().length === 0);
          await page.screenshot({ path: join(shots, `desk-${state}.png`) });
        } finally {
          await desk.close();
        }
      }
    } finally {
      lab.service.cli("phone", "--banana", "ned", "--name", "");
      setPresence(lab.service, "waiting");
    }
  });

  test("names and sentences go in as text, never markup", async () => {
    lab.service.cli("phone", "--name", "<img src=x onerror=window.hit=1>");
    const desk = await banana();
    try {
      const { page } = desk;
      assert.equal(await page.locator(".panel img").count(), 0);
      assert.equal(await text(page, ".panel .name"), "<img src=x onerror=window.hit=1> · day 1");
      assert.equal(await page.evaluate(() => window.hit), undefined);
    } finally {
      lab.service.cli("phone", "--name", "");
      await desk.close();
    }
  });

  test("a tap opens and closes the panel; a press that moves 5 pixels does not", async () => {
    const desk = await banana();
    try {
      const { page } = desk;
      const box = await page.locator("#sprite").boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const press = async (dx, dy, button = "left") => {
        await page.mouse.move(x, y);
        await page.mouse.down({ button });
        await page.mouse.move(x + dx, y + dy);
        await page.mouse.up({ button });
      };
      const open = () => page.locator(".panel.open").count();
      await press(3, 4); // exactly 5 pixels: a drag
      assert.equal(await open(), 0);
      await press(0, 0, "right");
      assert.equal(await open(), 0);
      await press(4, 0); // 4 pixels: still a tap
      assert.equal(await open(), 1);
      assert.ok(await page.locator(".panel .talk").isVisible());
      await press(0, 0);
      assert.equal(await open(), 0);
      // The keyboard does the same.
      await page.locator("#sprite").focus();
      await page.keyboard.press("Enter");
      assert.equal(await open(), 1);
      await page.keyboard.press(" ");
      assert.equal(await open(), 0);
    } finally {
      await desk.close();
    }
  });

  test("the panel's pages, and presses on its buttons are theirs alone", async () => {
    const desk = await banana();
    try {
      const { page } = desk;
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      assert.equal(await page.locator(".panel").getAttribute("class"), "panel open more");
      assert.ok(await page.locator(".panel .settings").isVisible());
      assert.ok(!(await page.locator(".panel .talk").isVisible()));
      assert.deepEqual(await page.locator(".settings button").allTextContents(), ["back", "use phone", "smaller", "bigger", "unpair", "quit", "dorvelle.example"]);
      await page.screenshot({ path: join(shots, "desk-more.png") });
      await page.locator("#back").click();
      assert.equal(await page.locator(".panel").getAttribute("class"), "panel open");
      // Closed on "more", opened again on "talk".
      await page.locator("#menu").click();
      await page.locator("#sprite").click();
      assert.equal(await page.locator(".panel").getAttribute("class"), "panel");
      await page.locator("#sprite").click();
      assert.equal(await page.locator(".panel").getAttribute("class"), "panel open");
      // The panel survives a refresh, open on the same page: the same panel.
      await page.locator("#menu").click();
      const before = await page.locator(".panel").elementHandle();
      const answered = page.waitForResponse((r) => r.url().includes("/functions/v1/desktop-pair") && JSON.parse(r.request().postData() ?? "{}").action === "state");
      await refresh(page);
      await answered;
      await page.waitForFunction((old) => document.querySelector(".panel") === old, before);
      assert.equal(await page.locator(".panel").getAttribute("class"), "panel open more");
      assert.equal(await page.locator("#sprite.slide").count(), 0, "a visibility refresh does not slide");
    } finally {
      await desk.close();
    }
  });

  test("smaller and bigger step through the sizes and store them", async () => {
    const desk = await banana({ spritePx: "130" });
    try {
      const { page } = desk;
      const size = () => page.evaluate(() => [document.querySelector("#sprite canvas")?.width, getComputedStyle(document.querySelector("#sprite")).width]);
      assert.deepEqual(await size(), [130, "130px"]);
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      const steps = [["smaller", 96], ["bigger", 120], ["bigger", 144], ["bigger", 168], ["bigger", 192], ["bigger", 192]];
      for (const [button, px] of steps) {
        await page.locator(`#${button}`).click();
        await page.waitForFunction((px) => document.querySelector("#sprite canvas")?.width === px, px);
        assert.deepEqual(await size(), [px, `${px}px`]);
        assert.equal(await page.evaluate(() => localStorage.getItem("sprite-px")), String(px));
      }
      assert.equal(await page.locator(".panel").getAttribute("class"), "panel open more");
      await page.screenshot({ path: join(shots, "desk-192.png") });
    } finally {
      await desk.close();
    }
  });

  test("moe grows 1.42 times about the bottom-right corner", async () => {
    lab.service.cli("phone", "--banana", "moe");
    const desk = await banana();
    try {
      const { page } = desk;
      assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--grow")), "1.42");
      await page.waitForFunction(() => document.getAnimations().length === 0); // past the slide
      const box = await page.locator("#sprite").boundingBox();
      assert.ok(Math.abs(box.width - 120 * 1.42) < 1, `width ${box.width}`);
      assert.ok(Math.abs(box.x + box.width - (376 - 8)) < 1 && Math.abs(box.y + box.height - (248 - 6)) < 1, JSON.stringify(box));
    } finally {
      lab.service.cli("phone", "--banana", "ned");
      await desk.close();
    }
  });

  test("use phone: the hint says what happened and clears after 4 seconds", async () => {
    const desk = await banana();
    const cases = [
      { setup: () => lab.service.cli("phone", "--present"), hint: "the phone has a page open." },
      { setup: () => lab.service.cli("phone", "--away"), hint: "the phone is away." },
      { setup: () => lab.service.cli("fault", "--next", "1", "--status", "500", "--html"), hint: "server said 500" },
    ];
    try {
      const { page } = desk;
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      for (const { setup, hint } of cases) {
        setup();
        await page.locator("#phone").click();
        await page.waitForFunction((hint) => document.querySelector("#hint").textContent === hint, hint, { timeout: 3000 });
      }
      const shown = Date.now();
      await page.waitForFunction(() => document.querySelector("#hint").textContent === "", null, { timeout: 6000 });
      const cleared = Date.now() - shown;
      assert.ok(cleared > 3000, `cleared after ${cleared} ms`);
    } finally {
      lab.service.cli("phone", "--present");
      lab.service.cli("fault", "--next", "0", "--status", "500");
      await desk.close();
    }
  });

  test("the hint reads asking the phone while the nudge is out", async () => {
    const desk = await banana();
    try {
      const { page } = desk;
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      lab.service.cli("fault", "--next", "1", "--delay", "1000");
      await page.locator("#phone").click();
      assert.equal(await text(page, "#hint"), "asking the phone");
      await page.waitForFunction(() => document.querySelector("#hint").textContent === "the phone has a page open.");
    } finally {
      lab.service.cli("fault", "--next", "0", "--status", "500");
      await desk.close();
    }
  });

  test("unpair forgets the token and shows the card", async () => {
    const own = await lab.service.pair();
    const desk = await banana({ token: own });
    try {
      const { page } = desk;
      await page.locator("#sprite").click();
      await page.locator("#menu").click();
      await page.locator("#unpair").click();
      await page.waitForSelector(".pair");
      assert.equal(await page.evaluate(() => localStorage.getItem("token")), null);
      assert.equal(await page.locator("#sprite").count(), 0);
    } finally {
      await desk.close();
    }
  });

  test("a refresh that fails as unpaired returns to the card; other failures keep the banana", async () => {
    const own = await lab.service.pair();
    const desk = await banana({ token: own });
    try {
      const { page, requests } = desk;
      lab.service.cli("fault", "--next", "1", "--status", "503");
      const refused = page.waitForResponse((r) => r.url().includes("desktop-pair") && r.status() === 503);
      await refresh(page);
      await refused;
      await page.waitForTimeout(300); // a look for what must not happen
      assert.equal(await page.locator("#sprite").count(), 1, "a 503 changes nothing");
      lab.service.cli("revoke");
      const before = requests.length;
      await refresh(page);
      await page.waitForSelector(".pair");
      assert.equal(await page.evaluate(() => localStorage.getItem("token")), null);
      assert.deepEqual(actions(requests.slice(before)), ["state"]);
    } finally {
      lab.service.cli("fault", "--next", "0", "--status", "500");
      token = await lab.service.pair(); // revoke forgot every token
      await desk.close();
    }
  });
});
