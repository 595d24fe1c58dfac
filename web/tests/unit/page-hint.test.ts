import { describe, expect, it } from "vitest";
import { hintOf } from "../../src/page/keeping";
import type { Writing } from "../../src/page/flow-state";
import { texts } from "../../src/page/texts";

// What the writing sheet says under the words, from what was kept and what
// the last save and close did.
describe("the writing sheet's hint", () => {
  const page = (kept: boolean, hint: string, closeArmed: boolean) =>
    ({ keeper: { kept: () => kept }, hint, closeArmed }) as unknown as Writing;
  it.each([
    { kept: true, hint: texts.notQueued, closeArmed: false, says: texts.notQueued },
    { kept: false, hint: "", closeArmed: false, says: texts.notKept },
    { kept: false, hint: texts.notQueued, closeArmed: false, says: texts.notSavedNorKept },
    { kept: false, hint: "", closeArmed: true, says: texts.notKeptAtClose },
    // A refused save, words not kept, a close held: the next close loses them.
    { kept: false, hint: texts.notQueued, closeArmed: true, says: texts.notKeptAtClose },
  ])("kept $kept, hint '$hint', close held $closeArmed", ({ kept, hint, closeArmed, says }) => {
    expect(hintOf(page(kept, hint, closeArmed))).toBe(says);
  });
});
