// Bringing pages in: one export file uploaded to the service, which says
// what came in and what it passed over, and why.
import { count, element, post, required, sentence } from "./dom";

interface Imported {
  pages: number;
  photos: number;
  skipped: { entry: string; reason: string }[];
}

// The most the service takes in one request.
const largestUpload = 16 * 1024 * 1024;

export function startBringIn(afterwards: () => void): void {
  const file = required<HTMLInputElement>("import-file");
  const status = required("import-status");
  const skipped = required("import-skipped");
  const button = required("import").querySelector("button")!;
  required("import").addEventListener("submit", async (event) => {
    event.preventDefault();
    const chosen = file.files?.[0];
    skipped.replaceChildren();
    if (!chosen) {
      status.textContent = "choose a file first.";
      return;
    }
    if (chosen.size > largestUpload) {
      status.textContent =
        "that file is larger than 16 mib, the most the service takes at once.";
      return;
    }
    button.disabled = true;
    status.textContent = "reading it.";
    try {
      const result = await post<Imported>(
        `import.json?name=${encodeURIComponent(chosen.name)}`,
        chosen,
        "application/octet-stream",
      );
      status.textContent = `${count(result.pages, "page", "pages")} and ${count(result.photos, "photo", "photos")} came in${
        result.skipped.length
          ? `; ${count(result.skipped.length, "entry", "entries")} passed over`
          : ""
      }.`;
      skipped.replaceChildren(
        ...result.skipped.map((skip) => {
          const line = element("li");
          const entry = element("span", "entry", skip.entry);
          entry.dir = "auto";
          line.append(entry, document.createTextNode(`: ${skip.reason}`));
          return line;
        }),
      );
      afterwards();
    } catch (error) {
      status.textContent = `nothing came in: ${sentence(error)}`;
    } finally {
      button.disabled = false;
    }
  });
}
