// The page's photos on the writing sheet: the add control and its file
// chooser, a thumbnail's removal, and files dropped on the sheet.
import type { Flow } from "./flow-parts";
import type { Writing } from "./flow-state";
import { carriesFiles, type Photo } from "./photos";

function takePhotos(flow: Flow, page: Writing, files: FileList | null | undefined): void {
  if (!files || files.length === 0 || page.taken) return;
  void page.photos.add(Array.from(files)).then((notes) => flow.renderAgain(page, notes.join(" ")));
}

export function wirePhotos(flow: Flow, page: Writing, pics: HTMLElement, photos: readonly Photo[]): void {
  const file = pics.querySelector<HTMLInputElement>("#file");
  file?.addEventListener("change", () => takePhotos(flow, page, file.files));
  pics.querySelector("#add-photo")?.addEventListener("click", () => {
    if (!page.taken) file?.click();
  });
  for (const thumb of pics.querySelectorAll<HTMLButtonElement>(".thumb")) {
    const photo = photos[Number(thumb.dataset.i)];
    thumb.addEventListener("click", () => {
      if (page.taken) return;
      page.photos.remove(photo);
      flow.renderAgain(page);
    });
  }
}

// Only file drags are drops: text dragged within the body moves as usual.
// A file drag is always accepted, so a file dropped while save runs is
// refused by the intake rather than opened by the browser in place of the page.
export function wireDrops(flow: Flow, page: Writing, sheet: HTMLElement): void {
  sheet.addEventListener("dragover", (drag) => {
    if (!carriesFiles(drag.dataTransfer)) return;
    drag.preventDefault();
    sheet.classList.add("drop");
  });
  sheet.addEventListener("dragleave", () => sheet.classList.remove("drop"));
  sheet.addEventListener("drop", (drop) => {
    sheet.classList.remove("drop");
    if (!carriesFiles(drop.dataTransfer)) return;
    drop.preventDefault();
    takePhotos(flow, page, drop.dataTransfer?.files);
  });
}
