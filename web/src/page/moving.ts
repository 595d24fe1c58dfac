// Moving the page window: the move control always, the bar anywhere but on
// its controls.
import { startWindowDrag } from "../shared";

const controls = "button, input, textarea, a, label";

export function wireMoving(sheet: HTMLElement): void {
  const move = sheet.querySelector<HTMLElement>("#move");
  move?.addEventListener("pointerdown", (press) => {
    if (press.button !== 0) return;
    press.preventDefault();
    void startWindowDrag().catch(() => {});
  });
  for (const bar of sheet.querySelectorAll<HTMLElement>("[data-page-drag]")) {
    bar.addEventListener("pointerdown", (press) => {
      if (press.button !== 0) return;
      if (press.target instanceof Element && press.target.closest(controls)) return;
      void startWindowDrag().catch(() => {});
    });
  }
}
