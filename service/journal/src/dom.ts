// Small helpers of the companion page. Every text goes in as text, never markup.

export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function required<T extends HTMLElement = HTMLElement>(id: string): T {
  const node = document.getElementById(id);
  if (!node) throw new Error(`the page has no #${id}`);
  return node as T;
}

async function answer<T>(reply: Response): Promise<T> {
  const body = (await reply.json().catch(() => null)) as {
    error?: unknown;
  } | null;
  if (!reply.ok) {
    const said =
      typeof body?.error === "string"
        ? body.error
        : `the service said ${reply.status}.`;
    throw new Error(said);
  }
  return body as T;
}

export async function getJson<T>(address: string): Promise<T> {
  return answer<T>(
    await fetch(address, { cache: "no-store", credentials: "omit" }),
  );
}

/** A change: same-origin only, with a body type no foreign form can send. */
export async function post<T>(
  address: string,
  body: BodyInit,
  type = "application/json",
): Promise<T> {
  const reply = await fetch(address, {
    method: "POST",
    cache: "no-store",
    credentials: "omit",
    mode: "same-origin",
    headers: { "content-type": type },
    body,
  });
  return answer<T>(reply);
}

export function postJson<T>(address: string, body: unknown): Promise<T> {
  return post<T>(address, JSON.stringify(body));
}

/** A failure as a sentence: lower case at its start, ending with a full stop. */
export function sentence(error: unknown): string {
  const text = (error instanceof Error ? error.message : String(error)).trim();
  const said = text.charAt(0).toLowerCase() + text.slice(1);
  return /[.!?]$/.test(said) ? said : `${said}.`;
}

// Day keys are calendar days; UTC arithmetic keeps them free of time zones.
function utcDate(day: string): Date {
  const [year, month, date] = day.split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, date));
}

export function dayBefore(day: string, count: number): string {
  const at = utcDate(day);
  at.setUTCDate(at.getUTCDate() - count);
  return at.toISOString().slice(0, 10);
}

export function readableDay(day: string): string {
  return utcDate(day)
    .toLocaleDateString(undefined, {
      weekday: "long",
      year: "numeric",
      month: "long",
      day: "numeric",
      timeZone: "UTC",
    })
    .toLowerCase();
}

export function dayOfMonth(day: string): number {
  return utcDate(day).getUTCDate();
}

export function shortMonth(day: string): string {
  return utcDate(day)
    .toLocaleDateString(undefined, { month: "short", timeZone: "UTC" })
    .toLowerCase();
}

export function clockTime(secondsSinceEpoch: number): string {
  return new Date(secondsSinceEpoch * 1000)
    .toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })
    .toLowerCase();
}

export function count(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}
