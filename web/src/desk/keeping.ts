// What the desk keeps for its next start: the last desk state the service
// gave (desk.last) and the window's first picture of that banana
// (desk.opening, see opening.ts). Only what the service gave is kept.
import type { DeskState } from "../shared/client";
import type { SpriteFrame } from "../shared/commands";
import { store } from "../shared/runtime";
import { keptDeskKey, openingKey } from "../shared/store-keys";
import type { CastId } from "./cast";
import { ignore, type Desk } from "./desk-parts";
import { keptDeskText, localDayKey, readKeptDesk } from "./kept-desk";
import { openingText } from "./opening";
import { reducedMotion, sameDesk } from "./view-state";

/** Kept unless it reads the same as what was kept on the same local day. */
export async function keepDesk({ view }: Desk, desk: DeskState): Promise<void> {
  const now = new Date();
  const text = keptDeskText(desk, now);
  const earlier = readKeptDesk(view.keptText, now);
  if (!text || (earlier && view.keptOn === localDayKey(now) && sameDesk(earlier, desk))) return;
  const token = view.token;
  await store.set(keptDeskKey, text).then(() => {
    view.keptText = text;
    view.keptOn = localDayKey(now);
    // Unpaired while it was written: what it wrote goes with the token.
    if (view.token !== token) void store.del(keptDeskKey).catch(ignore);
  }, ignore);
}

/**
 * The window's picture at the next start, written when it reads otherwise
 * than the one last written. Only once the start's slide is known: a
 * picture without it would be slid in again by the page. Only a state the
 * service gave (`given`) is pictured: never the stand-in.
 */
export function keepOpening(
  { view }: Desk,
  frame: SpriteFrame,
  sheet: string,
  id: CastId,
  desk: DeskState,
  given: boolean,
): void {
  if (frame.enter) view.slideEnter = frame.enter;
  if (!given) return;
  const still = reducedMotion();
  if (!view.slideEnter && !still) return;
  const dimOpacity = Number(getComputedStyle(document.documentElement).getPropertyValue("--dim")) || 1;
  const text = openingText({
    frame,
    sheet,
    id,
    desk,
    enter: still ? null : view.slideEnter,
    dimOpacity,
    now: new Date(),
  });
  if (text === view.openingWritten) return;
  view.openingWritten = text;
  const token = view.token;
  const written = text ? store.set(openingKey, text) : store.del(openingKey);
  written.then(
    // Unpaired while it was written: what it wrote goes with the token.
    () => view.token !== token && void store.del(openingKey).catch(ignore),
    () => (view.openingWritten = null),
  );
}

/** The kept state as the desk reads it now (aged to today), or null. */
export async function readKept({ view }: Desk): Promise<DeskState | null> {
  return readKeptDesk(view.keptText ?? (await store.get(keptDeskKey).catch(() => null)), new Date());
}
