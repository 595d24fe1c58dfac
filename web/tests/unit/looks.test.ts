import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { applyLookAndPaper, lookAndPaperProperties, looks } from "../../src/shared/looks";

const system = "-apple-system, system-ui, sans-serif";
const cream = "251, 243, 225";

describe("applyLookAndPaper", () => {
  const cases: [string, { look?: string; mood?: string }, Record<string, string>][] = [
    [
      "hand on cream",
      { look: "hand", mood: "cream" },
      {
        "--font-title": '"Caveat_600SemiBold", serif',
        "--font-text": '"Caveat_500Medium", monospace',
        "--font-body": '"Caveat_500Medium", sans-serif',
        "--scale": "1.3",
        "--title-scale": "1.25",
        "--bleed": "4px",
        "--paper": cream,
      },
    ],
    [
      "pixel on print",
      { look: "pixel", mood: "print" },
      {
        "--font-title": '"InstrumentSerif-Regular", serif',
        "--font-text": '"DepartureMono-Regular", monospace',
        "--font-body": system,
        "--scale": "1",
        "--title-scale": "1",
        "--bleed": "0px",
        "--paper": "246, 238, 220",
      },
    ],
    [
      "light on sand",
      { look: "light", mood: "sand" },
      {
        "--font-title": '"Figtree_300Light", serif',
        "--font-text": '"Figtree_300Light", monospace',
        "--font-body": '"Figtree_300Light", sans-serif',
        "--scale": "1.06",
        "--title-scale": "1.05",
        "--bleed": "0px",
        "--paper": "227, 196, 138",
      },
    ],
  ];
  it.each(cases)("%s sets all seven properties", (_name, state, expected) => {
    const set: Record<string, string> = {};
    const style = {
      getPropertyValue: (name: string) => set[name] ?? "",
      setProperty: (name: string, value: string) => (set[name] = value),
    };
    applyLookAndPaper(state, { style });
    expect(set).toEqual(expected);
  });

  const fallbacks: [string, { look?: string; mood?: string }, string, string, string][] = [
    ["no look, no paper", {}, system, "0px", cream],
    ["an unknown look and paper", { look: "comic", mood: "velvet" }, system, "0px", cream],
    ["an empty look", { look: "", mood: "pad" }, system, "0px", "243, 228, 184"],
    ["book on paper", { look: "book", mood: "paper" }, '"Lora_400Regular", sans-serif', "0px", "232, 228, 216"],
  ];
  it.each(fallbacks)("%s", (_name, state, body, bleed, paper) => {
    const props = lookAndPaperProperties(state);
    expect([props["--font-body"], props["--bleed"], props["--paper"]]).toEqual([body, bleed, paper]);
  });

  it("writes the scales in their shortest form", () => {
    const scales = looks.map((look) => lookAndPaperProperties({ look: look.id })["--scale"]);
    expect(scales).toEqual(["1", "1.06", "1", "1", "0.98", "1.3"]);
  });
});

describe("the style sheet", () => {
  const css = readFileSync(new URL("../../src/shared/fonts.css", import.meta.url), "utf8");
  const declared = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => body);

  it("declares each font once, named after its file, with no weight or style", () => {
    const pairs = declared.map((body) => {
      const family = /font-family:\s*"([^"]+)"/.exec(body)?.[1];
      const file = /src:\s*url\("\/fonts\/([^"]+)"\)/.exec(body)?.[1];
      return [family, file?.replace(/\.(ttf|otf)$/, "")];
    });
    expect(pairs).toHaveLength(14);
    for (const [family, stem] of pairs) expect(family).toBe(stem);
    expect(new Set(pairs.map(([family]) => family)).size).toBe(14);
    for (const body of declared) expect(body).not.toMatch(/font-(weight|style)/);
  });

  it("declares every face the looks name", () => {
    const families = new Set(declared.map((body) => /font-family:\s*"([^"]+)"/.exec(body)?.[1]));
    const faces = looks.flatMap((look) => [look.title, look.text, look.strong, look.body].filter(Boolean));
    for (const face of faces) expect(families, face).toContain(face);
  });
});
