// A desk that renders all week holds no more after two hundred renders than
// after ten: every render's listeners, nodes and players go with the next.
// Counted by the browser itself after a full collection, not by memory; and
// no render asks an element for its animations or takes the banana out of
// the document to start its slide anew, which WebKit holds on to (some 7 and
// 2 KiB each time, for the document's life); nor writes again on the root or
// the banana what has not changed, nor takes the banana's canvas out.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { keepShellListeners, startDeskLab, waitForBanana } from "./desk-helpers.mjs";
import { installShell } from "./stand-in-shell.mjs";

let lab;
before(async () => (lab = await startDeskLab()));
after(() => lab?.close());

// "desk-saved" as the page window sends it, `n` times, each waited for: the
// banana's slide starts anew once the state is in.
async function renders(page, n) {
  const missed = await page.evaluate(async (n) => {
    const sprite = document.getElementById("sprite");
    let missed = 0;
    for (let i = 0; i < n; i++) {
      const rendered = new Promise((resolve) => {
        const observer = new MutationObserver((changes) => {
          if (!changes.some((c) => !/\bslide\b/.test(c.oldValue ?? "") && sprite.classList.contains("slide"))) return;
          observer.disconnect();
          resolve(true);
        });
        observer.observe(sprite, { attributeFilter: ["class"], attributeOldValue: true });
        setTimeout(() => (observer.disconnect(), resolve(false)), 10000);
      });
      window.shellEvent("desk-saved");
      if (!(await rendered)) missed++;
    }
    return missed;
  }, n);
  assert.equal(missed, 0, "every desk-saved renders the banana");
}

// What the document holds once garbage is collected: nodes, documents and
// listeners, as the browser counts them.
async function held(cdp) {
  // Twice: a collection can free what keeps other garbage alive.
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  return cdp.send("Memory.getDOMCounters");
}

test("renders leave no nodes, listeners or players behind", async () => {
  const token = await lab.service.pair();
  const context = await lab.browser.newContext({ viewport: { width: 376, height: 248 } });
  try {
    await context.addInitScript(installShell, { token });
    await context.addInitScript(keepShellListeners);
    await context.addInitScript(() => {
      const asked = Element.prototype.getAnimations;
      window.animationsAsked = 0;
      Element.prototype.getAnimations = function (...args) {
        window.animationsAsked++;
        return asked.apply(this, args);
      };
      // Chromium tells no observer of a property set to what it was: counted here.
      const setProperty = CSSStyleDeclaration.prototype.setProperty;
      CSSStyleDeclaration.prototype.setProperty = function (name, value, ...rest) {
        if (window.unchangedWritten && this.getPropertyValue(name) === value) window.unchangedWritten.push(name);
        return setProperty.call(this, name, value, ...rest);
      };
    });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(await lab.deskUrl());
    await waitForBanana(page);
    // The panel open, as a person who reads it leaves it: its texts are renewed.
    await page.locator("#sprite").press("Enter");
    await page.waitForSelector(".panel.open");

    await renders(page, 10);
    const early = await held(cdp);
    await page.evaluate(() => {
      window.bananaTakenOut = 0;
      new MutationObserver((changes) => {
        for (const c of changes) window.bananaTakenOut += [...c.removedNodes].filter((n) => n.id === "sprite").length;
      }).observe(document.getElementById("app"), { childList: true });
      // Nothing changes from one of these renders to the next but the slide.
      window.unchangedWritten = [];
      const written = (changes) => window.unchangedWritten.push(...changes.map((c) => c.attributeName));
      new MutationObserver(written).observe(document.documentElement, { attributes: true });
      new MutationObserver(written).observe(document.getElementById("sprite"), {
        attributeFilter: ["aria-label", "data-state", "data-event", "role", "tabindex"],
      });
      // Nor is the banana's canvas taken out and put back.
      new MutationObserver((changes) => {
        for (const c of changes) window.unchangedWritten.push(...[...c.removedNodes].map((n) => n.nodeName));
      }).observe(document.getElementById("sprite"), { childList: true });
    });
    await renders(page, 200);
    const late = await held(cdp);
    assert.deepEqual(late, early);
    assert.equal(await page.evaluate(() => window.animationsAsked), 0);
    assert.equal(await page.evaluate(() => window.bananaTakenOut), 0);
    assert.deepEqual(await page.evaluate(() => window.unchangedWritten), [], "a render writes only what changed");
    // Only the last player draws: one picture handed to the window per render.
    assert.equal(await page.locator("#sprite canvas").count(), 1);
  } finally {
    await context.close();
  }
});
