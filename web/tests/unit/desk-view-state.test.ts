import { expect, test } from "vitest";
import type { DeskState } from "../../src/shared/client";
import { sameDesk } from "../../src/desk/view-state";

const shown: DeskState = {
  banana_id: "ned",
  banana_name: "",
  day_count: 3,
  last_saved_day_key: "2025-03-01",
  today_key: "2025-03-03",
  look: "pixel",
  mood: "cream",
};

test.each<[string, DeskState | null, DeskState, boolean]>([
  ["nothing shown yet", null, shown, false],
  ["the same state", shown, { ...shown }, true],
  ["a page arrived today", shown, { ...shown, last_saved_day_key: "2025-03-03", day_count: 4 }, false],
  ["a new day", shown, { ...shown, today_key: "2025-03-04" }, false],
  ["another banana", shown, { ...shown, banana_id: "kit" }, false],
  ["a new name", shown, { ...shown, banana_name: "pip" }, false],
  ["another look", shown, { ...shown, look: "book" }, false],
  ["another paper", shown, { ...shown, mood: "sand" }, false],
  [
    "no page ever, both times",
    { today_key: "2025-03-03", last_saved_day_key: null },
    { today_key: "2025-03-03", last_saved_day_key: null },
    true,
  ],
  ["members the view does not read differ", shown, { ...shown, extra: 1 } as DeskState, true],
])("%s", (_name, before, after, same) => {
  expect(sameDesk(before, after)).toBe(same);
});
