// The desk's cycle with the service: the start, the refresh every five
// minutes and on visibility and "desk-saved", sooner retries while nothing
// can be shown, the look at midnight, pairing and unpairing.
import { client, outbox } from "../shared/app";
import { isUnpaired, type DeskState } from "../shared/client";
import { failureMessage, messageLimit } from "../shared/cut";
import { callCommand, forgetPairing, onEvent, store } from "../shared/runtime";
import { keptDeskKey, spritePxKey, tokenKey } from "../shared/store-keys";
import { pairingFailureMessage } from "./code";
import { ignore, setSpriteProperty, type Desk, type RenderFlags } from "./desk-parts";
import { keepDesk, readKept } from "./keeping";
import { readKeptDesk } from "./kept-desk";
import { statusTitle } from "./presence";
import { readSpritePx } from "./sizing";
import { cannotComeYet } from "./texts";
import { sameDesk } from "./view-state";

const refreshEveryMs = 300_000;
// With nothing from the service to show, it is asked again sooner: after 2 s,
// then twice as long each time, until the refresh is the sooner.
const firstRetryMs = 2_000;

export async function startDesk(d: Desk): Promise<void> {
  const { view } = d;
  const [token, storedPx, kept] = await Promise.all(
    [tokenKey, spritePxKey, keptDeskKey].map((key) => store.get(key).catch(() => null)),
  );
  view.spritePx = readSpritePx(storedPx);
  setSpriteProperty(view);
  listen(d);
  if (!token) {
    void pair(d);
    return;
  }
  view.token = token;
  startRefreshTimer(d);
  // The banana it last knew, aged to today, at once: the service's answer
  // replaces it only when it shows something else.
  const known = readKeptDesk(kept, new Date());
  if (known) {
    view.keptText = kept;
    view.keptOn = "";
    void showDesk(d, known, { slide: true });
    await refreshDesk(d, {}, { onlyIfChanged: true });
  } else {
    await refreshDesk(d, { slide: true });
  }
}

// Visibility and "desk-saved" are set up once; without a token they do nothing.
function listen(d: Desk): void {
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") void d.refresh();
  });
  try {
    onEvent("desk-saved", () => void d.refresh({ slide: true, saved: true }));
  } catch {
    // Without the event the banana still catches up on the next refresh.
  }
}

function startRefreshTimer(d: Desk): void {
  if (d.view.refreshTimer !== null) return;
  d.view.refreshTimer = setInterval(() => void d.refresh(), refreshEveryMs);
}

function stopTimers({ view }: Desk): void {
  if (view.refreshTimer !== null) clearInterval(view.refreshTimer);
  view.refreshTimer = null;
  stopRetrying(view);
  if (view.midnightTimer !== null) clearTimeout(view.midnightTimer);
  view.midnightTimer = null;
}

/** The pairing card until a claim gives a token, then the banana. */
async function pair(d: Desk, message: string | null = null): Promise<void> {
  const token = await d.pairing.show(message);
  d.view.token = token;
  await outbox.flushOutbox(token).catch(ignore);
  startRefreshTimer(d);
  await d.refresh({ slide: true });
}

export async function refreshDesk(d: Desk, flags: RenderFlags = {}, { onlyIfChanged = false } = {}): Promise<void> {
  const { view } = d;
  const token = view.token;
  if (!token) return;
  waitForMidnight(d);
  if (flags.saved) flags = { ...flags, savedAt: flags.savedAt ?? Date.now() };
  // A pass already under way (here or in the page window) may be waiting on
  // a request that never answers: the banana does not wait behind it, and
  // looks again once that pass is through. Only a reply for the token still
  // held can unpair: an old token's "unpaired" must not undo a new pairing.
  const underWay = await outbox.deliveryUnderWay();
  const flushed = outbox.flushOutbox(token).then(
    () => null,
    (failure: unknown) => failure,
  );
  if (underWay) {
    void flushed.then((failure) => {
      if (view.token !== token) return;
      if (isUnpaired(failure)) void d.unpair();
      // The state the delivery brings is still the saved page's: it
      // acknowledges the save, never plays a return.
      else void showDeskState(d, token, { saved: flags.saved, savedAt: flags.savedAt }, { onlyIfChanged: true });
    });
  } else if (isUnpaired(await flushed) && view.token === token) {
    return d.unpair();
  }
  await showDeskState(d, token, flags, { onlyIfChanged });
}

/**
 * Requests the desk state and renders it. `onlyIfChanged`: a second look
 * that leaves the banana alone (its slide, its animation) when nothing it
 * shows has changed.
 */
async function showDeskState(
  d: Desk,
  token: string,
  flags: RenderFlags,
  { onlyIfChanged = false } = {},
): Promise<void> {
  const { view } = d;
  let desk: DeskState;
  try {
    desk = await client.state(token);
  } catch (failure) {
    if (view.token !== token) return;
    if (isUnpaired(failure)) return d.unpair();
    if (view.desk) return ageKeptDesk(d);
    // Paired, but no desk state yet: just paired, the card says why the
    // banana is not here, with no form to use up another code; otherwise
    // the default banana stands in and says why. Neither is kept.
    retrySoon(d);
    if (view.pairingShown) d.pairing.showWaiting(pairingFailureMessage(failure));
    else showStandIn(d, failureMessage(failure, messageLimit) || cannotComeYet, flags);
    return;
  }
  // Unpaired (or paired anew) meanwhile: this reply is for a token we no longer hold.
  if (view.token !== token) return;
  stopRetrying(view);
  const shown = onlyIfChanged && sameDesk(view.desk, desk) ? true : await showDesk(d, desk, flags);
  if (shown) await keepDesk(d, desk);
}

/** Renders a desk state and names it in the tray; false when it cannot be shown. */
async function showDesk(d: Desk, desk: DeskState, flags: RenderFlags): Promise<boolean> {
  d.view.desk = desk;
  if (!d.render(flags)) return false;
  d.view.standIn = null;
  await callCommand("set_title", { title: statusTitle(desk) }).catch(ignore);
  return true;
}

// No title: the service has said nothing of the day yet.
function showStandIn(d: Desk, reason: string, { slide }: RenderFlags): void {
  if (reason === d.view.standIn) return;
  d.view.standIn = reason;
  d.render({ slide });
}

function retrySoon(d: Desk): void {
  const { view } = d;
  stopRetrying(view, false);
  const wait = firstRetryMs * 2 ** view.retries;
  if (wait >= refreshEveryMs) return;
  view.retries++;
  view.retryTimer = setTimeout(() => {
    view.retryTimer = null;
    void d.refresh();
  }, wait);
}

function stopRetrying(view: Desk["view"], reset = true): void {
  if (view.retryTimer !== null) clearTimeout(view.retryTimer);
  view.retryTimer = null;
  if (reset) view.retries = 0;
}

// No answer: the banana it last knew, aged to today again (past midnight,
// after a sleep, with a new clock or time zone).
async function ageKeptDesk(d: Desk): Promise<void> {
  const aged = await readKept(d);
  if (!aged || sameDesk(d.view.desk, aged)) return;
  await showDesk(d, aged, {});
}

// A look at local midnight, so an offline banana ages on time; the refresh
// timer catches up after a sleep or a change of clock.
function waitForMidnight(d: Desk): void {
  const { view } = d;
  if (view.midnightTimer !== null) clearTimeout(view.midnightTimer);
  const now = new Date();
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
  view.midnightTimer = setTimeout(() => {
    view.midnightTimer = null;
    void d.refresh();
  }, next.getTime() - now.getTime());
}

export async function unpairDesk(d: Desk): Promise<void> {
  const { view } = d;
  await forgetPairing();
  view.keptText = null;
  view.openingWritten = null;
  view.token = null;
  view.desk = null;
  view.standIn = null;
  stopTimers(d);
  view.player?.stop();
  view.player = null;
  void pair(d);
}
