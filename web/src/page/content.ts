// What makes a page worth saving, and the page as it is saved.
import { bodyLimit, titleLimit } from "./texts";

// The same white space that a trim removes (Unicode spaces and line ends).
const blank = (text: string) => text.trim() === "";

export function hasContent(title: string, body: string, photoCount: number): boolean {
  return !blank(body) || !blank(title) || photoCount > 0;
}

/** The texts cut to their limits, never trimmed: white space stays as typed. */
export function cutPage(title: string, body: string): { title: string; body: string } {
  return { title: title.slice(0, titleLimit), body: body.slice(0, bodyLimit) };
}
