// The page view in Chromium outside the shell, against the local pairing
// service: its sheets, the draft, photos, saving and delivery.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startLab } from "./harness.mjs";
import { openPageInShell, openPageWith } from "./page-helpers.mjs";

let lab;
let images;
before(async () => {
  lab = await startLab();
  images = mkdtempSync(join(tmpdir(), "dorvelle-images-"));
});
after(async () => {
  await lab?.close();
  rmSync(images, { recursive: true, force: true });
});

// A real image file made by ImageMagick, as a file chooser would hand it over.
function image(width, height, { format = "png", colour = "skyblue" } = {}) {
  const file = join(images, `${width}x${height}-${colour}.${format}`);
  execFileSync("convert", ["-size", `${width}x${height}`, `xc:${colour}`, file]);
  return { name: `${width}x${height}.${format}`, mimeType: `image/${format === "jpg" ? "jpeg" : format}`, buffer: readFileSync(file) };
}
const textFile = { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a picture") };
const brokenImage = { name: "broken.png", mimeType: "image/png", buffer: Buffer.from("this is no png at all") };

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const openWith = (keys) => openPageWith(lab, keys);
const paired = async (keys = {}) => openWith({ token: await lab.service.pair(), ...keys });

// The sheet as a person (or a screen reader) meets it.
function outline(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#app *")].map((e) => {
      const attrs = [...e.attributes].map((a) => `${a.name}=${a.value}`).join(" ");
      const own = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("");
      return `${e.tagName.toLowerCase()}${attrs ? ` [${attrs}]` : ""}${own ? ` "${own}"` : ""}`;
    }),
  );
}

const text = (page, selector) => page.locator(selector).textContent();
const thumbs = (page) => page.locator(".thumb").count();

describe("start", () => {
  test("the built page without a token shows only the message, close and move", async () => {
    const context = await lab.browser.newContext();
    const page = await context.newPage();
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.goto(`${lab.origin}/page.html`);
    await page.waitForSelector("#app > .sheet:not([data-opening])");
    assert.deepEqual(await outline(page), [
      "div [class=sheet]",
      'p [class=wall] "pair the banana first."',
      'button [id=close] "close"',
      'button [class=move id=move type=button aria-label=move the page] "move"',
    ]);
    const doc = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      spellcheck: document.documentElement.getAttribute("spellcheck"),
      title: document.title,
      body: document.body.className,
    }));
    assert.deepEqual(doc, { lang: "en", spellcheck: "false", title: "dorvelle", body: "page" });
    assert.ok(!requests.some((url) => url.includes("desktop-pair")), "no service call without a token");
    await context.close();
  });

  test("the writing sheet: date from the service, look and paper, save off, focus on the body", async () => {
    lab.service.cli("today", "2025-02-03");
    lab.service.cli("phone", "--look", "hand", "--paper", "print");
    try {
      const { page, context } = await paired();
      assert.deepEqual(await outline(page), [
        "div [class=sheet]",
        "header [class=bar data-page-drag=]",
        'button [class=ghost id=close] "close"',
        'div [class=when] "mon 3 feb"',
        'button [id=save disabled=] "save"',
        "input [id=title maxlength=120 autocomplete=off autocapitalize=off spellcheck=false dir=auto placeholder=a title, if you want one aria-label=title value=]",
        "textarea [id=body maxlength=100000 autocomplete=off autocapitalize=off spellcheck=false dir=auto placeholder=start anywhere. i do not read it. aria-label=page]",
        "div [class=pics id=pics]",
        'button [class=add id=add-photo type=button aria-label=add a photo] "photo"',
        "input [type=file id=file accept=image/* multiple= tabindex=-1 aria-hidden=true]",
        "div [class=hint role=status]",
        'button [class=move id=move type=button aria-label=move the page] "move"',
      ]);
      const look = await page.evaluate(() => {
        const s = document.documentElement.style;
        return { paper: s.getPropertyValue("--paper"), scale: s.getPropertyValue("--scale"), focus: document.activeElement.id };
      });
      assert.deepEqual(look, { paper: "246, 238, 220", scale: "1.3", focus: "body" });
      await context.close();
    } finally {
      lab.service.cli("today", "--clear");
      lab.service.cli("phone", "--look", "pixel", "--paper", "cream");
    }
  });

  // Each failure is met in another time zone at a moment when the local date
  // is not the UTC date (but in UTC itself): the fallback must be the UTC one.
  const failures = [
    {
      name: "a failure whose message holds markup",
      reply: { status: 500, body: JSON.stringify({ error: "<b>down</b> & <i>out</i>" }) },
      hint: "<b>down</b> & <i>out</i>",
      zone: "Pacific/Kiritimati",
      at: "2025-03-10T12:30:00Z",
      local: "Tue Mar 11",
    },
    {
      name: "a reply without a usable date",
      reply: { status: 200, body: JSON.stringify({ today_key: "soon" }) },
      hint: "the desk state came without a date.",
      zone: "America/New_York",
      at: "2025-03-10T02:30:00Z",
      local: "Sun Mar 09",
    },
    { name: "the service out of reach", reply: "abort", hint: "can't reach the service. check the connection.", zone: "UTC", at: "2025-03-10T23:59:00Z", local: "Mon Mar 10" },
  ];
  for (const { name, reply, hint, zone, at, local } of failures) {
    test(`${name}: the writing sheet with the UTC date and the message as text (${zone})`, async () => {
      const context = await lab.browser.newContext({ timezoneId: zone });
      await context.clock.setFixedTime(new Date(at));
      await context.route("**/functions/v1/desktop-pair", async (route) => {
        const { action } = route.request().postDataJSON();
        if (action !== "state") return route.continue();
        if (reply === "abort") return route.abort("connectionrefused");
        return route.fulfill({ ...reply, contentType: "application/json", headers: { "access-control-allow-origin": "*" } });
      });
      const seed = await context.newPage();
      await seed.goto(`${lab.origin}/lab/lab.html`);
      await seed.evaluate((t) => localStorage.setItem("token", t), await lab.service.pair());
      const page = await lab.openPage(context);
      assert.equal(await text(page, ".hint"), hint);
      assert.equal(await page.locator(".hint *").count(), 0, "no markup made it into the hint");
      assert.equal(await page.evaluate(() => new Date().toDateString().slice(0, 10)), local, "the page's own clock and zone");
      assert.equal(await text(page, ".when"), "mon 10 mar");
      // Adding a photo clears the hint.
      await page.setInputFiles("#file", [image(40, 30)]);
      await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 1);
      assert.equal(await text(page, ".hint"), "");
      await context.close();
    });
  }

  test("an unpaired token: the message sheet, the token and the kept banana forgotten, the draft kept", async () => {
    const token = await lab.service.pair();
    lab.service.cli("revoke");
    const draft = JSON.stringify({ clientId: "9d7c3a1e-2b4f-4e6a-8c1d-0f2e3a4b5c6d", body: "kept", title: "" });
    const kept = JSON.stringify({ v: 1, desk: { today_key: "2025-03-10", last_saved_day_key: null }, day: "2025-03-10", at: 1 });
    const { page, context, stored } = await openWith({ token, "page.draft": draft, "desk.last": kept });
    await page.waitForFunction(() => localStorage.getItem("token") === null && localStorage.getItem("desk.last") === null);
    assert.equal(await text(page, ".wall"), "unpaired. make a new code on the phone.");
    assert.equal(await page.locator("#close:not(.ghost)").count(), 1);
    assert.equal(await stored("page.draft"), draft);
    await context.close();
  });
});

describe("the draft", () => {
  test("typed text survives a reload with the same clientId", async () => {
    const { page, context, stored } = await paired();
    await page.locator("#title").pressSequentially("  a title");
    await page.locator("#body").pressSequentially("first line\nsecond");
    const draft = JSON.parse(await stored("page.draft"));
    assert.deepEqual(Object.keys(draft), ["clientId", "body", "title"]);
    assert.match(draft.clientId, uuid);
    assert.deepEqual(draft, { clientId: draft.clientId, body: "first line\nsecond", title: "  a title" });

    await page.reload();
    await page.waitForSelector("#app > .sheet:not([data-opening])");
    assert.equal(await page.inputValue("#title"), "  a title");
    assert.equal(await page.inputValue("#body"), "first line\nsecond");
    await page.locator("#body").pressSequentially("!");
    assert.equal(JSON.parse(await stored("page.draft")).clientId, draft.clientId);
    assert.equal(await page.inputValue("#body"), "first line\nsecond!", "typing goes on at the end");
    await context.close();
  });

  test('a title with ", & and < and a body with markup show unchanged', async () => {
    const title = 'say "hi" & <b>bye</b>';
    const body = '<img src=x onerror="document.title=1">&amp; </textarea><p>';
    const draft = JSON.stringify({ clientId: "1e2d3c4b-5a69-4786-9a5b-4c3d2e1f0a9b", body, title });
    const { page, context } = await paired({ "page.draft": draft });
    assert.equal(await page.inputValue("#title"), title);
    assert.equal(await page.inputValue("#body"), body);
    assert.equal(await page.locator("#app img, #app p, #app b").count(), 0);
    assert.equal(await page.title(), "dorvelle");
    await context.close();
  });
});

describe("photos", () => {
  test("white space keeps save off; one photo turns it on; removing it turns it off", async () => {
    const { page, context } = await paired();
    await page.locator("#body").pressSequentially("   \n\t  \n");
    await page.locator("#title").pressSequentially("   ");
    assert.equal(await page.isDisabled("#save"), true);
    await page.setInputFiles("#file", [image(4000, 3000, { format: "jpg" })]);
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 1);
    assert.equal(await page.isDisabled("#save"), false);
    const size = await page.locator(".thumb img").evaluate((img) => [img.naturalWidth, img.naturalHeight, img.src.slice(0, 23)]);
    assert.deepEqual(size, [2048, 1536, "data:image/jpeg;base64,"]);
    assert.equal(await page.inputValue("#body"), "   \n\t  \n", "the fields keep their text across the new sheet");
    assert.equal(await page.evaluate(() => document.activeElement.id), "title", "focus stays where it was");
    await page.click(".thumb");
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 0);
    assert.equal(await page.isDisabled("#save"), true);
    await context.close();
  });

  test("ten images chosen at once keep the first six; the add control goes and comes back", async () => {
    const { page, context } = await paired();
    const colours = ["red", "orange", "yellow", "green", "blue", "purple", "black", "white", "gray", "pink"];
    const files = colours.map((colour, i) => image(20 + i, 10, { colour }));
    await page.setInputFiles("#file", files);
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 6);
    const widths = await page.locator(".thumb img").evaluateAll((imgs) => imgs.map((i) => i.naturalWidth));
    assert.deepEqual(widths, [20, 21, 22, 23, 24, 25]);
    assert.deepEqual(
      await page.locator(".thumb").evaluateAll((b) => b.map((e) => [e.dataset.i, e.getAttribute("aria-label")])),
      [0, 1, 2, 3, 4, 5].map((i) => [String(i), "remove photo"]),
    );
    assert.equal(await page.locator(".add, #file").count(), 0);
    await page.click('.thumb[data-i="2"]');
    await page.waitForSelector(".add");
    const left = await page.locator(".thumb img").evaluateAll((imgs) => imgs.map((i) => i.naturalWidth));
    assert.deepEqual(left, [20, 21, 23, 24, 25]);
    await context.close();
  });

  test("a dropped text file and a broken image are skipped and said; the sheet marks the drag", async () => {
    const { page, context } = await paired();
    const drop = async (files) => {
      const transfer = await page.evaluateHandle((files) => {
        const dt = new DataTransfer();
        for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name, { type: f.mimeType }));
        return dt;
      }, files.map((f) => ({ name: f.name, mimeType: f.mimeType, data: f.buffer.toString("base64") })));
      await page.dispatchEvent(".sheet", "dragover", { dataTransfer: transfer });
      const marked = await page.locator(".sheet.drop").count();
      await page.dispatchEvent(".sheet", "drop", { dataTransfer: transfer });
      return marked;
    };
    assert.equal(await drop([textFile]), 1);
    assert.equal(await page.locator(".sheet.drop").count(), 0);
    await page.waitForFunction(() => document.querySelector(".hint")?.textContent !== "");
    assert.equal(await thumbs(page), 0);
    assert.equal(await text(page, ".hint"), "not taken: notes.txt is not a photo.");
    assert.equal(await page.isDisabled("#save"), true);

    await drop([textFile, brokenImage, image(30, 20)]);
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 1);
    assert.equal(await page.locator(".thumb img").evaluate((i) => i.naturalWidth), 30);
    assert.equal(await text(page, ".hint"), "not taken: notes.txt is not a photo. not taken: broken.png could not be opened.");
    await page.dispatchEvent(".sheet", "dragover");
    await page.dispatchEvent(".sheet", "dragleave");
    assert.equal(await page.locator(".sheet.drop").count(), 0);
    await context.close();
  });
});

describe("saving", () => {
  test("with the service up: saved, delivered with its photos, the draft gone", async () => {
    const { page, context, stored } = await paired();
    await page.locator("#title").pressSequentially("  two spaces");
    await page.locator("#body").pressSequentially("a page\n");
    await page.setInputFiles("#file", [image(60, 40), image(40, 60)]);
    await page.waitForFunction(() => document.querySelectorAll(".thumb").length === 2);
    const { clientId } = JSON.parse(await stored("page.draft"));
    await page.click("#save");
    await page.waitForSelector("[data-done]");
    await page.waitForFunction(() => document.getElementById("when").textContent === "saved.");
    assert.deepEqual(await outline(page), [
      "div [class=sheet data-done=1]",
      "header [class=bar data-page-drag=]",
      'button [class=ghost id=close aria-describedby=when done closes] "close"',
      'div [class=when id=when] "saved."',
      // A later line comes as a block of its own, so it is heard.
      "p [class=done id=done role=status]",
      'div "it is in the vault."',
      `div [class=closes id=closes role=status] "${await text(page, "#closes")}"`,
      'button [class=move id=move type=button aria-label=move the page] "move"',
    ]);
    assert.equal(await stored("page.draft"), null);
    assert.equal(await stored("page.outbox"), null);
    const held = lab.service.pages().filter((p) => p.clientId === clientId);
    assert.equal(held.length, 1);
    assert.equal(held[0].photos, 2);
    assert.equal(held[0].title, "  two spaces", "the title keeps its leading spaces");
    assert.equal(held[0].bodyLength, "a page\n".length, "the body keeps its line end");
    await context.close();
  });

  test("with the service failing: saved on this computer, queued, delivered at the next start", async () => {
    const { page, context, stored } = await paired();
    await page.locator("#body").pressSequentially("written offline");
    const { clientId } = JSON.parse(await stored("page.draft"));
    lab.service.cli("fault", "--next", "1000", "--status", "500");
    try {
      const refused = page.waitForResponse((r) => r.url().includes("desktop-pair") && r.status() === 500);
      await page.click("#save");
      await refused;
      await page.waitForFunction(() => document.querySelector("#when")?.textContent);
      assert.equal(await text(page, "#when"), "saved on this computer.");
      assert.equal(await text(page, "#done"), "it will reach the phone.");
      // The second line is secondary text: 12px at the look's scale, in the soft ink.
      const done = await page.evaluate(() => {
        const scale = Number(getComputedStyle(document.querySelector(".sheet")).getPropertyValue("--scale") || 1);
        const style = getComputedStyle(document.querySelector("#done"));
        return { size: parseFloat(style.fontSize), expected: 12 * scale, color: style.color };
      });
      assert.ok(Math.abs(done.size - done.expected) < 0.01, JSON.stringify(done));
      assert.equal(done.color, "rgb(107, 94, 71)");
      const queue = JSON.parse(await stored("page.outbox"));
      assert.deepEqual(queue, [{ clientId, body: "written offline", title: "", pics: [], entryId: null, photosDone: 0 }]);
      assert.equal(lab.service.pages().filter((p) => p.clientId === clientId).length, 0);
    } finally {
      lab.service.cli("fault", "--next", "0", "--status", "500");
    }
    await page.close();
    const next = await lab.openPage(context);
    await next.waitForFunction(() => localStorage.getItem("page.outbox") === null);
    assert.equal(lab.service.pages().filter((p) => p.clientId === clientId).length, 1);
    assert.equal(await next.inputValue("#body"), "", "the next page begins a new draft");
    await context.close();
  });

  test("unpaired during the delivery: the message sheet, the page kept in the outbox", async () => {
    const { page, context, stored } = await paired();
    await page.locator("#body").pressSequentially("late");
    lab.service.cli("revoke");
    await page.click("#save");
    await page.waitForSelector(".wall");
    assert.equal(await text(page, ".wall"), "unpaired. make a new code on the phone.");
    assert.equal(await stored("token"), null);
    assert.equal(JSON.parse(await stored("page.outbox")).length, 1);
    assert.equal(await page.locator("#closes").count(), 0);
    await context.close();
  });

  test("save does nothing once the token is gone", async () => {
    const { page, context, stored } = await paired();
    await page.locator("#body").pressSequentially("kept");
    await page.evaluate(() => localStorage.removeItem("token"));
    await page.click("#save");
    await page.waitForTimeout(300);
    assert.equal(await page.locator("[data-done]").count(), 0);
    assert.equal(await stored("page.outbox"), null);
    assert.equal(JSON.parse(await stored("page.draft")).body, "kept");
    await context.close();
  });
});

describe("inside a stand-in shell", () => {
  async function openInShell(options = {}) {
    const opened = await openPageInShell(lab, { clock: true, ...options });
    await opened.page.waitForSelector("#app > .sheet:not([data-opening])");
    return opened;
  }

  test("a save tells the desk once, counts 10 to 0 a second at a time, then closes the window", async () => {
    const { page, context, calls, value } = await openInShell();
    await page.locator("#body").pressSequentially("counted");
    await page.click("#save");
    await page.waitForFunction(() => document.getElementById("when")?.textContent === "saved.");
    assert.deepEqual(await calls("event.emit"), [["event.emit", { event: "desk-saved", payload: null }]]);
    assert.equal(await value("page.draft"), null);
    const seen = [await text(page, "#closes")];
    for (let i = 0; i < 10; i++) {
      assert.deepEqual(await calls("close_page"), [], `still open after ${i} s`);
      await page.clock.runFor(1000);
      seen.push(await text(page, "#closes"));
    }
    assert.deepEqual(seen, ["10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"]);
    assert.deepEqual(await calls("close_page"), [["close_page", {}]]);
    await page.clock.runFor(5000);
    assert.equal((await calls("close_page")).length, 1, "the count stops at 0");
    await context.close();
  });

  test("the close control stops the countdown and closes at once", async () => {
    const { page, context, calls } = await openInShell();
    await page.locator("#body").pressSequentially("x");
    await page.click("#save");
    await page.waitForSelector("[data-done]");
    await page.click("#close");
    await page.clock.runFor(20000);
    assert.equal((await calls("close_page")).length, 1);
    assert.equal(await text(page, "#closes"), "10");
    await context.close();
  });

  test("typing writes the draft alone: a queue left in the settings file moves to the outbox's own place first", async () => {
    const jpeg = "A".repeat(200000);
    const queued = [{ clientId: "3f2b8c1e-5a4d-4e6f-9b7a-0c1d2e3f4a5b", body: "old", title: "", pics: [{ jpeg, width: 1, height: 1 }], entryId: null, photosDone: 0 }];
    // Every save fails: the page stays queued as it was.
    lab.service.cli("fault", "--next", "1000", "--action", "save", "--status", "503");
    const { page, context, calls, value } = await openInShell({ stored: { "page.outbox": JSON.stringify(queued) } });
    try {
      await page.locator("#body").pressSequentially("typed");
      await page.waitForFunction(() => window.bridgeValues.get("page.draft")?.includes('"typed"'));
      const settingsWrites = (await calls("store.set")).filter(([, args]) => args.path === "dorvelle.json");
      assert.deepEqual([...new Set(settingsWrites.map(([, args]) => args.key))], ["page.draft"]);
      assert.ok(settingsWrites.every(([, args]) => args.value.length < 1000), "no write of the settings file carries the photos");
      assert.equal(await value("page.outbox"), null, "gone from the settings file");
      // The outbox keeps each page's progress, text and photos in files of their own.
      const [{ clientId, entryId, photosDone, photos }] = JSON.parse(await value("queue", "outbox.d"));
      const { body, title, sizes } = JSON.parse(await value(`page.${clientId}`, "outbox.d"));
      const pics = [];
      for (let i = 0; i < photos; i++) pics.push({ jpeg: await value(`photo.${clientId}.${i}`, "outbox.d"), ...sizes[i] });
      assert.deepEqual([{ clientId, body, title, pics, entryId, photosDone }], queued);
    } finally {
      lab.service.cli("fault", "--next", "0");
      await context.close();
    }
  });

  test("closing the writing sheet keeps the draft", async () => {
    const { page, context, calls, value } = await openInShell();
    await page.locator("#body").pressSequentially("for later");
    await page.click("#close");
    assert.equal((await calls("close_page")).length, 1);
    assert.equal(JSON.parse(await value("page.draft")).body, "for later");
    await context.close();
  });

  test("the move control and the bar move the window; the bar's controls do not", async () => {
    const { page, context, calls } = await openInShell();
    const presses = [
      ["#move", 1],
      [".when", 1],
      [".bar", 1],
      ["#save", 0],
      ["#close", 0],
      ["#title", 0],
      ["#body", 0],
    ];
    for (const [selector, drags] of presses) {
      const before = (await calls("window.start_dragging")).length;
      await page.dispatchEvent(selector, "pointerdown", { button: 0, bubbles: true, cancelable: true });
      // A drag reaches the shell after the window module loads: wait for it;
      // a press that must not drag gets the same short look as before.
      if (drags) await page.waitForFunction((n) => window.bridgeLog.filter(([cmd]) => cmd === "window.start_dragging").length > n, before);
      else await page.waitForTimeout(50);
      assert.equal((await calls("window.start_dragging")).length - before, drags, selector);
    }
    const before = (await calls("window.start_dragging")).length;
    await page.dispatchEvent("#move", "pointerdown", { button: 2, bubbles: true, cancelable: true });
    await page.waitForTimeout(50);
    assert.equal((await calls("window.start_dragging")).length, before, "only the primary button drags");
    await context.close();
  });

  test("a page the store cannot take is not called saved and its draft stays", async () => {
    const { page, context, calls, value } = await openInShell({ failing: ["queue"] });
    await page.locator("#body").pressSequentially("unsaved");
    await page.click("#save");
    await page.waitForFunction(() => document.querySelector(".hint")?.textContent !== "");
    assert.equal(await text(page, ".hint"), "not saved. try again.");
    assert.equal(await page.locator("[data-done]").count(), 0);
    assert.equal(JSON.parse(await value("page.draft")).body, "unsaved");
    assert.deepEqual(await calls("event.emit"), []);
    await context.close();
  });
});
