// The reading page: the pages newest first, the days written, "on this day"
// and a word search. Every text from the pages goes in as text, never markup.

interface Page {
  id: string;
  day: string;
  title: string;
  body: string;
  photos: string[];
}

interface Journal {
  today: string;
  days: string[];
  pages: Page[];
  on_this_day: Page[];
}

const stripDays = 56;

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function required(id: string): HTMLElement {
  const node = document.getElementById(id);
  if (!node) throw new Error(`the page has no #${id}`);
  return node;
}

async function fetchJson<T>(address: string): Promise<T> {
  const reply = await fetch(address, {
    cache: "no-store",
    credentials: "omit",
  });
  if (!reply.ok) throw new Error(`the service said ${reply.status}`);
  return (await reply.json()) as T;
}

// Day keys are calendar days; UTC arithmetic keeps them free of time zones.
function dayBefore(day: string, count: number): string {
  const [year, month, date] = day.split("-").map(Number);
  const at = new Date(Date.UTC(year, month - 1, date - count));
  return at.toISOString().slice(0, 10);
}

function readableDay(day: string): string {
  const [year, month, date] = day.split("-").map(Number);
  const at = new Date(Date.UTC(year, month - 1, date));
  return at.toLocaleDateString(undefined, {
    weekday: "long",
    year: "numeric",
    month: "long",
    day: "numeric",
    timeZone: "UTC",
  });
}

function pageView(page: Page, heading: "h2" | "h3"): HTMLElement {
  const article = element("article");
  article.dataset.entry = page.id;
  const title =
    page.title === ""
      ? element(heading, "title untitled", "untitled")
      : element(heading, "title", page.title);
  const day = element("time", "day", readableDay(page.day));
  day.dateTime = page.day;
  const body = element("p", "body", page.body);
  article.append(title, day, body);
  if (page.photos.length > 0) {
    const photos = element("div", "photos");
    page.photos.forEach((address, index) => {
      const img = element("img");
      img.src = address;
      img.alt = `photo ${index + 1}`;
      img.loading = "lazy";
      photos.append(img);
    });
    article.append(photos);
  }
  return article;
}

function showPages(
  container: HTMLElement,
  pages: Page[],
  heading: "h2" | "h3",
): void {
  container.replaceChildren(...pages.map((page) => pageView(page, heading)));
}

function showStrip(journal: Journal): void {
  const written = new Set(journal.days);
  const strip = required("strip");
  const cells: HTMLElement[] = [];
  for (let back = stripDays - 1; back >= 0; back -= 1) {
    const day = dayBefore(journal.today, back);
    const cell = element("span", "day");
    cell.title = written.has(day) ? `${day}: written` : day;
    cell.dataset.day = day;
    if (written.has(day)) cell.classList.add("written");
    if (back === 0) cell.classList.add("today");
    cells.push(cell);
  }
  strip.replaceChildren(...cells);
}

function showOnThisDay(pages: Page[]): void {
  const section = required("on-this-day");
  section.hidden = pages.length === 0;
  const list = section.querySelector<HTMLElement>(".pages");
  if (list) showPages(list, pages, "h3");
}

async function start(): Promise<void> {
  const status = required("status");
  const list = required("pages");
  let journal: Journal;
  try {
    journal = await fetchJson<Journal>("pages.json");
  } catch (error) {
    status.textContent = `Your pages could not be read: ${(error as Error).message}.`;
    return;
  }
  showStrip(journal);
  showOnThisDay(journal.on_this_day);
  const showAll = (): void => {
    status.textContent =
      journal.pages.length === 0
        ? "No pages yet."
        : `${journal.days.length} days written.`;
    showPages(list, journal.pages, "h2");
  };
  showAll();

  const words = required("words") as HTMLInputElement;
  let asked = 0;
  const search = async (): Promise<void> => {
    const text = words.value.trim();
    const mine = (asked += 1);
    if (text === "") return showAll();
    try {
      const found = await fetchJson<{ pages: Page[] }>(
        `search.json?q=${encodeURIComponent(text)}`,
      );
      if (mine !== asked) return; // a later search has answered or will
      status.textContent =
        found.pages.length === 1
          ? "1 page found."
          : `${found.pages.length} pages found.`;
      showPages(list, found.pages, "h2");
    } catch (error) {
      if (mine === asked)
        status.textContent = `The search failed: ${(error as Error).message}.`;
    }
  };
  let timer: number | undefined;
  words.addEventListener("input", () => {
    window.clearTimeout(timer);
    timer = window.setTimeout(() => void search(), 150);
  });
  required("search").addEventListener("submit", (event) => {
    event.preventDefault();
    window.clearTimeout(timer);
    void search();
  });
}

void start();
