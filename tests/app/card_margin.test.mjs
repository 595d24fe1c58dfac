// The pairing card at scale 2 under a compositor: the see-through margin
// around it shows the desktop and nothing else, however often the card is
// painted again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDisplay, tempHome, launchApp, waitForWindow, waitFor, geometry, screenshot, cream } from "./harness.mjs";

let display;
before(async () => (display = await startDisplay({ compositor: true })));
after(() => display?.stop());

const x = (...args) => display.x("xdotool", args.map(String));
const pixel = (shot, i) => [shot.data[3 * i], shot.data[3 * i + 1], shot.data[3 * i + 2]];

// Pixels of a screenshot that differ from the desktop's colour.
function marked(shot, desktop) {
  let n = 0;
  for (let i = 0; i < shot.width * shot.height; i++) {
    if (pixel(shot, i).some((c, k) => Math.abs(c - desktop[k]) > 6)) n++;
  }
  return n;
}

// Columns in which two pictures of the same rectangle differ: the caret's
// blink changes a column or two, typed text many.
function differingColumns(a, b) {
  const cols = new Set();
  for (let i = 0; i < a.width * a.height; i++) {
    if (pixel(a, i).some((c, k) => c !== pixel(b, i)[k])) cols.add(i % a.width);
  }
  return cols.size;
}
const caretWide = 4;

test("typing on the card leaves its see-through margin clean", async () => {
  const home = tempHome();
  const app = launchApp({ display, home, env: { GDK_SCALE: "2" } });
  try {
    const id = await waitForWindow(display, "Dorvelle");
    // The card is drawn 8 CSS pixels (16 here) in from the right and bottom.
    let rect;
    await waitFor("the pairing card", () => {
      rect = geometry(display, id);
      const shot = screenshot(display, "card-margin-card", rect);
      let n = 0;
      for (let i = 0; i < shot.width * shot.height; i++) if (cream(...pixel(shot, i))) n++;
      return rect.height >= 496 && n > 40000;
    });
    const desktop = pixel(screenshot(display, "card-margin-desktop", { x: 2, y: 2, width: 1, height: 1 }), 0);
    const margins = () => [
      screenshot(display, "card-margin-right", { x: rect.x + rect.width - 14, y: rect.y + rect.height - 400, width: 12, height: 398 }),
      screenshot(display, "card-margin-bottom", { x: rect.x + rect.width - 500, y: rect.y + rect.height - 14, width: 498, height: 12 }),
    ];
    const field = () => screenshot(display, "card-margin-field", { x: rect.x + rect.width - 400, y: rect.y + rect.height - 300, width: 380, height: 200 });

    // Without a window manager the keyboard follows the pointer: keep it on the card.
    x("mousemove", rect.x + rect.width - 200, rect.y + rect.height - 60);
    for (let round = 0; round < 6; round++) {
      // The caret may be lit or dark in either picture (it blinks, and stops
      // lit a while after the last key), so it is not counted as a change.
      const empty = field();
      x("type", "--delay", "30", "abc2");
      await waitFor("the typed code to show", () => differingColumns(field(), empty) > caretWide);
      x("key", "BackSpace", "BackSpace", "BackSpace", "BackSpace");
      await waitFor("the field empty again", () => differingColumns(field(), empty) <= caretWide);
    }
    for (const shot of margins()) assert.equal(marked(shot, desktop), 0, `drawn in the margin; see ${shot.file}`);
  } finally {
    await app.stop();
    home.remove();
  }
});
