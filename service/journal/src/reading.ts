// Reading: the pages newest first, a screen at a time; the last eight weeks
// with their dates and words; "on this day"; a word search whose results
// take the list's place at the top; photos opened large.
import {
  count,
  dayBefore,
  dayOfMonth,
  element,
  getJson,
  readableDay,
  required,
  sentence,
  shortMonth,
} from "./dom";

interface Page {
  id: string;
  day: string;
  title: string;
  body: string;
  photos: string[];
}

interface Screen {
  pages: Page[];
  next: string | null;
  words: Record<string, number>;
}

interface FirstScreen extends Screen {
  today: string;
  /** Every day written, here or on the phone. */
  day_count: number;
  /** The days written that the strip shows. */
  days: string[];
  on_this_day: Page[];
}

const stripDays = 56;
const screenSize = 20;

// Words written per day, from every answer so far.
const words = new Map<string, number>();

function learnWords(screen: { words: Record<string, number> }): void {
  for (const [day, n] of Object.entries(screen.words)) words.set(day, n);
}

function wordsOn(day: string): string {
  return count(words.get(day) ?? 0, "word", "words");
}

function openPhoto(address: string, label: string): void {
  const viewer = required<HTMLDialogElement>("viewer");
  const img = viewer.querySelector("img");
  if (!img) return;
  img.src = address;
  img.alt = label;
  viewer.showModal();
}

function pageView(page: Page, heading: "h2" | "h3"): HTMLElement {
  const article = element("article");
  article.dataset.entry = page.id;
  const title =
    page.title === ""
      ? element(heading, "title untitled", "untitled")
      : element(heading, "title", page.title);
  if (page.title !== "") title.dir = "auto";
  const when = element("p", "when");
  const day = element("time", "day", readableDay(page.day));
  day.dateTime = page.day;
  when.append(
    day,
    element("span", "words", ` · ${wordsOn(page.day)} that day`),
  );
  const body = element("p", "body", page.body);
  body.dir = "auto";
  article.append(title, when, body);
  if (page.photos.length > 0) {
    const photos = element("div", "photos");
    page.photos.forEach((address, index) => {
      const label = `photo ${index + 1} of ${page.title || "an untitled page"}`;
      const open = element("button", "photo");
      open.type = "button";
      open.setAttribute("aria-label", `open ${label} large`);
      const img = element("img");
      img.src = address;
      img.alt = `photo ${index + 1}`;
      img.loading = "lazy";
      open.append(img);
      open.addEventListener("click", () => openPhoto(address, label));
      photos.append(open);
    });
    article.append(photos);
  }
  return article;
}

function showStrip(today: string, written: Set<string>): void {
  const cells: HTMLElement[] = [];
  for (let back = stripDays - 1; back >= 0; back -= 1) {
    const day = dayBefore(today, back);
    const cell = element("li", "day");
    cell.dataset.day = day;
    const date = element(
      "time",
      "date",
      dayOfMonth(day) === 1 || back === stripDays - 1
        ? `${shortMonth(day)} ${dayOfMonth(day)}`
        : String(dayOfMonth(day)),
    );
    date.dateTime = day;
    cell.append(date);
    const n = words.get(day) ?? 0;
    if (written.has(day)) {
      cell.classList.add("written");
      cell.append(element("span", "words", n > 0 ? String(n) : "✓"));
    }
    if (back === 0) cell.classList.add("today");
    cell.title = `${readableDay(day)}: ${written.has(day) ? `written, ${wordsOn(day)}` : "not written"}.`;
    cell.setAttribute("aria-label", cell.title);
    cells.push(cell);
  }
  required("strip")
    .querySelector("ol")
    ?.replaceChildren(...cells);
}

export function startReading(): { reload: () => Promise<void> } {
  const status = required("status");
  const list = required("pages");
  const found = required("found");
  const more = required<HTMLButtonElement>("more");
  const reading = required("reading");
  let next: string | null = null;
  let daysWritten = 0;
  let loading = false;

  const viewer = required<HTMLDialogElement>("viewer");
  required("viewer-close").addEventListener("click", () => viewer.close());
  // A click on the backdrop (the dialog itself, not its picture) closes it.
  viewer.addEventListener(
    "click",
    (event) => event.target === viewer && viewer.close(),
  );

  const showMore = (): void => {
    more.hidden = next === null;
  };

  const loadMore = async (): Promise<void> => {
    if (loading || next === null) return;
    loading = true;
    try {
      const screen = await getJson<Screen>(
        `pages.json?limit=${screenSize}&cursor=${encodeURIComponent(next)}`,
      );
      learnWords(screen);
      list.append(...screen.pages.map((page) => pageView(page, "h2")));
      next = screen.next;
      showMore();
    } catch (error) {
      status.textContent = `older pages could not be read: ${sentence(error)}`;
    } finally {
      loading = false;
    }
  };
  more.addEventListener("click", () => void loadMore());
  // The next screen comes as the list's end scrolls into view.
  new IntersectionObserver(
    (seen) => seen.some((entry) => entry.isIntersecting) && void loadMore(),
    {
      rootMargin: "600px",
    },
  ).observe(more);

  const listStatus = (): string =>
    list.childElementCount === 0
      ? "no pages yet."
      : `${count(daysWritten, "day", "days")} written.`;

  const reload = async (): Promise<void> => {
    let first: FirstScreen;
    try {
      first = await getJson<FirstScreen>(`pages.json?limit=${screenSize}`);
    } catch (error) {
      status.textContent = `your pages could not be read: ${sentence(error)}`;
      return;
    }
    learnWords(first);
    daysWritten = first.day_count;
    showStrip(first.today, new Set(first.days));
    const earlier = required("on-this-day");
    earlier.hidden = first.on_this_day.length === 0;
    earlier
      .querySelector(".pages")
      ?.replaceChildren(
        ...first.on_this_day.map((page) => pageView(page, "h3")),
      );
    list.replaceChildren(...first.pages.map((page) => pageView(page, "h2")));
    next = first.next;
    showMore();
    if (!reading.classList.contains("searching"))
      status.textContent = listStatus();
  };

  const words_ = required<HTMLInputElement>("words");
  let asked = 0;
  const search = async (): Promise<void> => {
    const text = words_.value.trim();
    const mine = (asked += 1);
    if (text === "") {
      reading.classList.remove("searching");
      found.hidden = true;
      found.replaceChildren();
      status.textContent = listStatus();
      return;
    }
    try {
      const answer = await getJson<Screen>(
        `search.json?q=${encodeURIComponent(text)}`,
      );
      if (mine !== asked) return; // a later search has answered or will
      learnWords(answer);
      reading.classList.add("searching");
      found.hidden = false;
      status.textContent =
        answer.pages.length === 0
          ? "no pages found."
          : `${count(answer.pages.length, "page", "pages")} found.`;
      found.replaceChildren(
        ...answer.pages.map((page) => pageView(page, "h2")),
      );
    } catch (error) {
      if (mine === asked)
        status.textContent = `the search failed: ${sentence(error)}`;
    }
  };
  let timer: number | undefined;
  words_.addEventListener("input", () => {
    window.clearTimeout(timer);
    timer = window.setTimeout(() => void search(), 150);
  });
  required("search").addEventListener("submit", (event) => {
    event.preventDefault();
    window.clearTimeout(timer);
    void search();
  });

  void reload();
  return { reload };
}
