// The fonts and the style sheet as the built content carries them.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startLab, webDist } from "./harness.mjs";

const faces = [
  "InstrumentSerif-Regular.ttf", "DepartureMono-Regular.otf", "Figtree_300Light.ttf", "Figtree_500Medium.ttf",
  "SpaceGrotesk_400Regular.ttf", "SpaceGrotesk_500Medium.ttf", "SpaceGrotesk_700Bold.ttf",
  "CourierPrime_400Regular.ttf", "CourierPrime_700Bold.ttf", "Fraunces_400Regular.ttf", "Lora_400Regular.ttf",
  "Lora_600SemiBold.ttf", "Caveat_500Medium.ttf", "Caveat_600SemiBold.ttf",
];
const licences = ["InstrumentSerif", "DepartureMono", "Figtree", "SpaceGrotesk", "CourierPrime", "Fraunces", "Lora", "Caveat"];

let lab;
before(async () => {
  lab = await startLab();
});
after(() => lab?.close());

test("each font file is in the content under its name, with the signature that types it as a font", () => {
  for (const file of faces) {
    const head = readFileSync(join(webDist, "fonts", file)).subarray(0, 4);
    const expected = file.endsWith(".otf") ? Buffer.from("OTTO") : Buffer.from([0, 1, 0, 0]);
    assert.deepEqual(head, expected, file);
  }
  assert.equal(readFileSync(join(webDist, "fonts", "Lora_400Regular.ttf")).length, 133888);
  for (const family of licences) {
    const text = readFileSync(join(webDist, "fonts", `LICENSE-${family}.txt`), "utf8");
    assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/i, family);
  }
});

test("every face renders from the app's own page, unlike its fallback", async () => {
  const page = await lab.context.newPage();
  await page.goto(`${lab.origin}/page.html`);
  const loaded = await page.evaluate(async (names) => {
    document.body.style.background = "white";
    const out = {};
    for (const name of names) {
      const row = (family) => {
        const div = document.createElement("div");
        div.textContent = "Hamburgefontsiv 0123 banana";
        div.style.cssText = `font: 28px ${family}; color: black; background: white; width: 440px; position: relative; z-index: 9`;
        document.body.append(div);
        return div;
      };
      row(`"${name}", monospace`).id = `face-${name}`;
      row("monospace").id = `fallback-${name}`;
      out[name] = (await document.fonts.load(`28px "${name}"`)).length;
    }
    return out;
  }, faces.map((f) => f.replace(/\.(ttf|otf)$/, "")));
  for (const [name, count] of Object.entries(loaded)) {
    assert.equal(count, 1, `${name} loads`);
    const face = await page.locator(`[id="face-${name}"]`).screenshot();
    const fallback = await page.locator(`[id="fallback-${name}"]`).screenshot();
    assert.notDeepEqual(face, fallback, `${name} draws differently from the fallback`);
  }
  await page.close();
});

const looks = [
  { look: "hand", mood: "print", title: 32.5, when: 14.3, hint: 15.6, paper: "rgb(246, 238, 220)", titleFace: "Caveat_600SemiBold" },
  { look: "book", mood: "pad", title: 26, when: 10.78, hint: 11.76, paper: "rgb(243, 228, 184)", titleFace: "Fraunces_400Regular" },
  { look: "typewriter", mood: "velvet", title: 23.4, when: 11, hint: 12, paper: "rgb(251, 243, 225)", titleFace: "CourierPrime_700Bold" },
];
for (const expected of looks) {
  test(`the page sheet in ${expected.look} on ${expected.mood}: body stays 17px, the rest scales`, async () => {
    const page = await lab.openLab();
    const seen = await page.evaluate(({ look, mood }) => {
      document.body.className = "page";
      document.getElementById("app").innerHTML =
        '<main class="sheet"><div class="bar"><span class="when">tuesday</span></div>' +
        '<input id="title"><textarea id="body"></textarea><p class="hint">a hint.</p></main>';
      window.lab.applyLookAndPaper({ look, mood });
      const px = (sel) => parseFloat(getComputedStyle(document.querySelector(sel)).fontSize);
      return {
        title: px("#title"),
        body: px("#body"),
        when: px(".when"),
        hint: px(".hint"),
        paper: getComputedStyle(document.querySelector(".sheet")).backgroundColor,
        titleFace: getComputedStyle(document.querySelector("#title")).fontFamily.split(",")[0].replaceAll('"', ""),
      };
    }, expected);
    const round = (n) => Math.round(n * 100) / 100;
    assert.deepEqual(
      { ...seen, title: round(seen.title), when: round(seen.when), hint: round(seen.hint) },
      { title: expected.title, body: 17, when: expected.when, hint: expected.hint, paper: expected.paper, titleFace: expected.titleFace },
    );
    await page.close();
  });
}
