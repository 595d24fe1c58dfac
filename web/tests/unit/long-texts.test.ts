// Service texts of any size reach the views cut to a few lines, at a
// character boundary, and texts that are not strings count as missing.
import { describe, expect, it } from "vitest";
import { pairingFailureMessage } from "../../src/desk/code";
import { nameLine, nameShown } from "../../src/desk/lines";
import { nudgeFailure, nudgeOutcome } from "../../src/desk/texts";
import type { DeskState } from "../../src/shared/client";
import { firstCharacters, messageLimit, nameLimit } from "../../src/shared/cut";

const banana = "\u{1F34C}"; // two UTF-16 units, one character

describe("cutting a text", () => {
  it.each([
    ["short", 10, "short"],
    ["exactly", 7, "exactly"],
    ["longer text", 6, "longer"],
    ["", 3, ""],
    [banana.repeat(5), 3, banana.repeat(3)],
    // A pair is never split: three characters, four units.
    [`ab${banana}cd`, 3, `ab${banana}`],
    [`a${banana}`, 1, "a"],
    // A lone surrogate is one character of its own.
    ["\uD83Cxyz", 2, "\uD83Cx"],
  ])("%j to %i characters is %j", (text, limit, cut) => {
    expect(firstCharacters(text, limit)).toBe(cut);
  });

  it("cuts fifty megabytes without copying them", () => {
    expect(firstCharacters("n".repeat(50_000_000), nameLimit)).toBe("n".repeat(nameLimit));
  });
});

describe("the desk's texts from the service are cut", () => {
  const huge = banana.repeat(600_000);
  it("a name to 64 characters, on the name line and in what the banana says", () => {
    const desk = { banana_id: "kit", banana_name: huge, day_count: 3 } as DeskState;
    expect(nameShown(desk)).toBe(banana.repeat(nameLimit));
    expect(nameLine(desk)).toBe(`${banana.repeat(nameLimit)} · day 3`);
  });

  it.each([
    ["a nudge refusal", () => nudgeOutcome({ ok: false, error: huge })],
    ["a nudge failure", () => nudgeFailure(new Error(huge))],
    ["a pairing failure", () => pairingFailureMessage(new Error(huge))],
  ])("%s to 200 characters", (_name, shown) => {
    expect(shown()).toBe(banana.repeat(messageLimit));
  });

  it.each([[{ toString: null }], [42], [["deep"]]])("a failure whose message is %j shows the stock text", (message) => {
    expect(pairingFailureMessage({ message })).toBe("did not work. try again.");
    expect(nudgeFailure({ message })).toBe("the phone did not answer.");
  });
});
