// What makes a page worth saving, and the page as it is saved.
import { bodyLimit, titleLimit } from "./texts";

// The same white space that a trim removes (Unicode spaces and line ends).
const blank = (text: string) => text.trim() === "";

export function hasContent(title: string, body: string, photoCount: number): boolean {
  return !blank(body) || !blank(title) || photoCount > 0;
}

/**
 * A text's first `limit` UTF-16 units, one fewer when the cut would split a
 * surrogate pair: half a character is not valid text, and a service that
 * refuses it would refuse the page on every attempt, holding up the outbox.
 */
function cutToUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

/** The texts cut to their limits, never trimmed: white space stays as typed. */
export function cutPage(title: string, body: string): { title: string; body: string } {
  return { title: cutToUnits(title, titleLimit), body: cutToUnits(body, bodyLimit) };
}
