import { describe, expect, test } from "vitest";
import { cutPage, hasContent } from "../../src/page/content";

describe("a page has content", () => {
  const blanks = [
    ["nothing", ""],
    ["spaces", "   "],
    ["tabs and line ends", "\t\n\r\n\t"],
    ["vertical tab and form feed", "\v\f"],
    ["no-break space", "\u00a0"],
    ["ideographic space", "\u3000"],
    ["em and thin spaces", "\u2003\u2009\u200a"],
    ["line and paragraph separators", "\u2028\u2029"],
    ["narrow no-break and medium math spaces", "\u202f\u205f"],
    ["byte order mark", "\ufeff"],
  ];
  test.each(blanks)("not with a body of %s, an empty title and no photos", (_, text) => {
    expect(hasContent("", text, 0)).toBe(false);
    expect(hasContent(text, text, 0)).toBe(false);
  });

  test.each([
    ["one letter in the body", "", " a ", 0],
    ["a title alone", "  x", "\n\n", 0],
    ["one photo alone", "", "  \n ", 1],
    ["a zero-width space, which trim keeps", "", "\u200b", 0],
  ])("with %s", (_, title, body, photos) => {
    expect(hasContent(title as string, body as string, photos as number)).toBe(true);
  });
});

describe("the page as saved", () => {
  test.each([
    ["keeps leading and trailing white space", "  two spaces", "\n body \n", "  two spaces", "\n body \n"],
    ["cuts the title to 120 characters", "t".repeat(130), "b", "t".repeat(120), "b"],
    ["cuts the body to 100000 characters", "", "b".repeat(100_005), "", "b".repeat(100_000)],
    ["leaves texts at the limits whole", "t".repeat(120), "b".repeat(100_000), "t".repeat(120), "b".repeat(100_000)],
    // A banana is two UTF-16 units: a cut through one keeps neither half.
    ["never splits a pair in the title", "t".repeat(119) + "\u{1F34C}x", "b", "t".repeat(119), "b"],
    ["never splits a pair in the body", "", "b".repeat(99_999) + "\u{1F34C}", "", "b".repeat(99_999)],
    [
      "keeps a whole pair that ends at the limit",
      "t".repeat(118) + "\u{1F34C}x",
      "b",
      "t".repeat(118) + "\u{1F34C}",
      "b",
    ],
  ])("%s", (_, title, body, savedTitle, savedBody) => {
    expect(cutPage(title, body)).toEqual({ title: savedTitle, body: savedBody });
  });
});
