// The page being written, kept in the store under "page.draft" so that a
// closed window loses nothing. Photos are not part of it.
import { uuidPattern } from "../shared/outbox";

export interface Draft {
  clientId: string;
  body: string;
  title: string;
}

/** A fresh draft with a random version 4 UUID from the cryptographic source. */
export function newDraft(makeId: () => string = () => crypto.randomUUID()): Draft {
  return { clientId: makeId(), body: "", title: "" };
}

/**
 * The draft a stored text holds; anything damaged begins a new one. Needs a
 * text clientId and a text body; a title that is not a text reads as empty.
 * A clientId that is not a UUID would be dropped by the outbox with the
 * page in it, so the text is kept under a fresh id instead.
 */
export function readDraft(text: string | null, makeId?: () => string): Draft {
  if (!text) return newDraft(makeId);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return newDraft(makeId);
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return newDraft(makeId);
  const { clientId, body, title } = value as Record<string, unknown>;
  if (typeof clientId !== "string" || typeof body !== "string") return newDraft(makeId);
  const kept = { body, title: typeof title === "string" ? title : "" };
  if (!uuidPattern.test(clientId)) return { ...newDraft(makeId), ...kept };
  return { clientId, ...kept };
}

/** The stored form: these members, in this order. */
export const draftText = (draft: Draft): string =>
  JSON.stringify({ clientId: draft.clientId, body: draft.body, title: draft.title });

/**
 * A draft whose id the outbox has taken already, queued or delivered (a
 * save whose draft was not deleted), goes on under a fresh id: under the
 * old one the outbox and the service would take it for that page and keep
 * the first copy. Null for the ids stands for an outbox that could not be
 * read: a fresh id costs nothing.
 */
export function apartFromTaken(draft: Draft, takenIds: readonly string[] | null, makeId?: () => string): Draft {
  if (takenIds && !takenIds.includes(draft.clientId)) return draft;
  return { ...newDraft(makeId), body: draft.body, title: draft.title };
}
