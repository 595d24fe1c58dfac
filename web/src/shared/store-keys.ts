// The shell's store files and the keys the views keep in them. Values are
// texts; structured values are JSON texts.

/** The settings file, in the shell's data directory. */
export const settingsFile = "dorvelle.json";
/** The outbox's own file: its photos run to megabytes. */
export const outboxFile = "outbox.json";
/** Where the outbox keeps its queue now: a directory with a file per key. */
export const outboxDirectory = "outbox.d";
export type StoreFile = typeof settingsFile | typeof outboxFile | typeof outboxDirectory;

/** The pairing token; without it the desk asks for pairing. */
export const tokenKey = "token";
/** The last desk state the service gave, with when it arrived: shown at once at start. */
export const keptDeskKey = "desk.last";
/** What the window draws of the banana at start, before the page: see desk/opening.ts. */
export const openingKey = "desk.opening";
/** What goes with the token when a computer is unpaired, the token first. */
export const pairedKeys = [tokenKey, keptDeskKey, openingKey] as const;
/** The sprite size the user chose, in CSS pixels. */
export const spritePxKey = "sprite-px";
/** The page being written. */
export const draftKey = "page.draft";
/** Saved pages waiting for the service, in the outbox file. */
export const outboxKey = "page.outbox";
/** The client ids of pages delivered and gone from the queue, in the outbox file. */
export const deliveredKey = "page.delivered";
/** The daily reminder, only if asked: the JSON text of {on, time} (HH:MM, local); set through the shell. */
export const reminderKey = "reminder";
/** The local day a reminder was last given, so one is given once a day at most. */
export const reminderGivenKey = "reminder.given";

/** The outbox's keys in its directory: each a file of its own. */
export const splitKeys = {
  /** Each queued page's client id, entry id and photos, oldest first. */
  queue: "queue",
  /** As `deliveredKey`. */
  delivered: "delivered",
  /** A page's body, title and photo sizes. */
  page: (clientId: string) => `page.${clientId.toLowerCase()}`,
  /** One photo, base64. */
  photo: (clientId: string, index: number) => `photo.${clientId.toLowerCase()}.${index}`,
};
