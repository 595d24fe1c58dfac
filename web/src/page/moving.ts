// Moving the page window: the move control always, the bar anywhere but on
// its controls.
import { attachPressRule } from "../shared/dom";

export function wireMoving(sheet: HTMLElement): void {
  const move = sheet.querySelector<HTMLElement>("#move");
  if (move) {
    // The control keeps the focus where it was (the caret in the body).
    move.addEventListener("pointerdown", (press) => {
      if (press.button === 0) press.preventDefault();
    });
    attachPressRule(move, { dragAtOnce: "anywhere" });
  }
  for (const bar of sheet.querySelectorAll<HTMLElement>("[data-page-drag]"))
    attachPressRule(bar, { dragAtOnce: "anywhere" });
}
