// The page's photos while it is written. Files come in batches (a choice in
// the file chooser, a drop) that may overlap and a thumbnail may be removed
// meanwhile: batches are taken one after another, each file onto the list as
// it is at that moment, so no batch works from a list that has moved on.

export interface Intake<F, P> {
  /** The photos held now, in the order they were added. */
  held(): readonly P[];
  /** Queues a batch behind the earlier ones; resolves when it is through, with what is to be said of its files. */
  add(files: readonly F[]): Promise<string[]>;
  remove(photo: P): void;
  /** True while a batch is waiting or being taken. */
  busy(): boolean;
  /** Resolves once every batch queued so far, and any queued meanwhile, is through. */
  settled(): Promise<void>;
}

/** A file not taken, and why, in the page's words: what `take` throws to have it said. */
export class Refusal extends Error {}

/**
 * `take` turns one file into a photo, or null (or any failure but a
 * Refusal) to skip it; `noteOf` is what is said of a photo taken. Once
 * `limit` photos are held the rest of a batch is skipped without a word,
 * as the file chooser's own limit would.
 */
export function createIntake<F, P>(
  take: (file: F) => Promise<P | null>,
  limit: number,
  noteOf: (photo: P) => string | undefined = () => undefined,
): Intake<F, P> {
  let held: readonly P[] = [];
  let tail: Promise<string[]> = Promise.resolve([]);
  let waiting = 0;

  async function takeBatch(files: readonly F[]): Promise<string[]> {
    const notes: string[] = [];
    for (const file of files) {
      if (held.length >= limit) break;
      const photo = await take(file).catch((failure) => {
        if (failure instanceof Refusal) notes.push(failure.message);
        return null;
      });
      if (photo === null || held.length >= limit) continue;
      held = [...held, photo];
      const note = noteOf(photo);
      if (note) notes.push(note);
    }
    return notes;
  }

  return {
    held: () => held,
    add(files) {
      waiting += 1;
      const batch = tail
        .then(() => takeBatch(files))
        .finally(() => {
          waiting -= 1;
        });
      tail = batch;
      return batch;
    },
    remove(photo) {
      held = held.filter((p) => p !== photo);
    },
    busy: () => waiting > 0,
    async settled() {
      let seen: Promise<unknown>;
      do {
        seen = tail;
        await seen;
      } while (seen !== tail);
    },
  };
}
