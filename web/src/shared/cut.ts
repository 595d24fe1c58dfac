// Texts from the pairing service are cut before they reach the page or the
// window: a name of megabytes would otherwise be laid out on every render.

export const nameLimit = 64;
export const messageLimit = 200;

/** The first `limit` characters of a text, never splitting a surrogate pair. */
export function firstCharacters(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = 0;
  for (let count = 0; count < limit && end < text.length; count++) {
    const high = text.charCodeAt(end);
    const pair = high >= 0xd800 && high <= 0xdbff && (text.charCodeAt(end + 1) & 0xfc00) === 0xdc00;
    end += pair ? 2 : 1;
  }
  return text.slice(0, end);
}

/**
 * The text a failure carries (an Error's message, or any object's text
 * `message`), cut to `limit` when one is given; null when it carries no
 * text. Anything may be thrown or rejected with: this is the one place a
 * failure's text is read.
 */
export function failureMessage(failure: unknown, limit?: number): string | null {
  const message =
    typeof failure === "object" && failure !== null ? (failure as { message?: unknown }).message : undefined;
  if (typeof message !== "string") return null;
  return limit === undefined ? message : firstCharacters(message, limit);
}
