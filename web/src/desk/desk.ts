// The desk view: the banana, its panel, the refresh cycle and the window
// around them. The pairing card hands back a token.
import { client, outbox } from "../shared/app";
import { isUnpaired, type DeskState } from "../shared/client";
import { attachPressRule, el, keepFocus, sayIn } from "../shared/dom";
import { applyLookAndPaper } from "../shared/looks";
import { inShell } from "../shared/bridge";
import { callCommand, onEvent, openLink, store } from "../shared/runtime";
import { siteUrl } from "../shared/settings";
import { keptDeskKey, openingKey, spritePxKey, tokenKey } from "../shared/store-keys";
import type { SpriteFrame } from "../shared/commands";
import { failureMessage, messageLimit } from "../shared/cut";
import { castMember, growFactor, type CastId } from "./cast";
import { pairingFailureMessage } from "./code";
import { lineFor, dayCountOf, nameLine, nameShown } from "./lines";
import { keptDeskText, localDayKey, readKeptDesk } from "./kept-desk";
import { openingText } from "./opening";
import { createPairing } from "./pairing";
import { buildPanel, buildReminderRow, renewPanel, showPanelState, showReminder } from "./panel";
import { startSprite } from "./player";
import { eventFor, presenceFor, statusTitle } from "./presence";
import { stepTime } from "./reminder";
import { createReminding } from "./reminding";
import { createResizer } from "./resize";
import { eventAsOf } from "./schedule";
import { panelMode, readSpritePx, stepSpritePx } from "./sizing";
import { askingPhone, cannotComeYet, nudgeFailure, nudgeOutcome, spriteLabel } from "./texts";
import { newDeskView, reducedMotion, sameDesk } from "./view-state";

const refreshEveryMs = 300_000;
// With nothing from the service to show, it is asked again sooner: after 2 s,
// then twice as long each time, until the refresh is the sooner.
const firstRetryMs = 2_000;
// The default banana, at rest, while no state has come.
const standInDesk = (): DeskState => ({ last_saved_day_key: null, today_key: localDayKey(new Date()) });
const hintClearMs = 4_000;

const ignore = () => undefined;
const app = () => document.getElementById("app")!;
const root = () => document.documentElement.style;

interface RenderFlags {
  slide?: boolean;
  saved?: boolean;
  /** When the save was heard: every render of one save plays one acknowledgement. */
  savedAt?: number;
}

/** The desk view of this document: everything it holds, and what it does. */
export function createDesk() {
  const view = newDeskView();
  // The latest press owns the hint: an earlier reply or clearing leaves it alone.
  let nudgePresses = 0;
  // One banana element and canvas for the document's life, which renders
  // update: a new canvas for each render (every five minutes, and at each
  // save) left memory behind in the engine's allocator week after week.
  let banana: HTMLElement | null = null;

  const resizeDeskWindow = createResizer(() => ({
    spritePx: view.spritePx,
    mode: view.pairingShown ? "more" : panelMode(view.panelOpen, view.panelPage),
  }));
  const pairing = createPairing({
    onShow() {
      view.pairingShown = true;
      view.panelOpen = false;
      view.panelPage = "talk";
    },
    resize: resizeDeskWindow,
  });

  // Whether today has a page is what the banana shows: "here".
  const reminding = createReminding({
    pageToday: () =>
      view.desk && view.standIn === null
        ? presenceFor(dayKeyOrNull(view.desk.last_saved_day_key), dayKeyOrNull(view.desk.today_key)).state === "here"
        : null,
    freshen: () => refreshDesk(),
  });
  reminding.onChange((setting) => showReminder(app(), setting));

  function setSpriteProperty(): void {
    root().setProperty("--sprite", `${view.spritePx}px`);
  }

  async function start(): Promise<void> {
    const [token, storedPx, kept] = await Promise.all(
      [tokenKey, spritePxKey, keptDeskKey].map((key) => store.get(key).catch(() => null)),
    );
    view.spritePx = readSpritePx(storedPx);
    setSpriteProperty();
    listen();
    if (!token) {
      void pair();
      return;
    }
    view.token = token;
    startRefreshTimer();
    void reminding.start();
    // The banana it last knew, aged to today, at once: the service's answer
    // replaces it only when it shows something else.
    const known = readKeptDesk(kept, new Date());
    if (known) {
      keptText = kept;
      keptOn = "";
      void showDesk(known, { slide: true });
      await refreshDesk({}, { onlyIfChanged: true });
    } else {
      await refreshDesk({ slide: true });
    }
  }

  // Visibility and "desk-saved" are set up once; without a token they do nothing.
  function listen(): void {
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") void refreshDesk();
    });
    try {
      onEvent("desk-saved", () => void refreshDesk({ slide: true, saved: true }));
    } catch {
      // Without the event the banana still catches up on the next refresh.
    }
  }

  function startRefreshTimer(): void {
    if (view.refreshTimer !== null) return;
    view.refreshTimer = setInterval(() => void refreshDesk(), refreshEveryMs);
  }

  function stopRefreshTimer(): void {
    if (view.refreshTimer !== null) clearInterval(view.refreshTimer);
    view.refreshTimer = null;
  }

  /** The pairing card until a claim gives a token, then the banana. */
  async function pair(message: string | null = null): Promise<void> {
    const token = await pairing.show(message);
    view.token = token;
    await outbox.flushOutbox(token).catch(ignore);
    startRefreshTimer();
    await refreshDesk({ slide: true });
    void reminding.start();
  }

  async function refreshDesk(flags: RenderFlags = {}, { onlyIfChanged = false } = {}): Promise<void> {
    const token = view.token;
    if (!token) return;
    waitForMidnight();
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
        if (isUnpaired(failure)) void unpair();
        // The state the delivery brings is still the saved page's: it
        // acknowledges the save, never plays a return.
        else void showDeskState(token, { saved: flags.saved, savedAt: flags.savedAt }, { onlyIfChanged: true });
      });
    } else if (isUnpaired(await flushed) && view.token === token) {
      return unpair();
    }
    await showDeskState(token, flags, { onlyIfChanged });
  }

  /**
   * Requests the desk state and renders it. `onlyIfChanged`: a second look
   * that leaves the banana alone (its slide, its animation) when nothing it
   * shows has changed.
   */
  async function showDeskState(token: string, flags: RenderFlags, { onlyIfChanged = false } = {}): Promise<void> {
    let desk: DeskState;
    try {
      desk = await client.state(token);
    } catch (failure) {
      if (view.token !== token) return;
      if (isUnpaired(failure)) return unpair();
      if (view.desk) return ageKeptDesk();
      // Paired, but no desk state yet: just paired, the card says why the
      // banana is not here, with no form to use up another code; otherwise
      // the default banana stands in and says why. Neither is kept.
      retrySoon();
      if (view.pairingShown) pairing.showWaiting(pairingFailureMessage(failure));
      else showStandIn(failureMessage(failure, messageLimit) || cannotComeYet, flags);
      return;
    }
    // Unpaired (or paired anew) meanwhile: this reply is for a token we no longer hold.
    if (view.token !== token) return;
    stopRetrying();
    const shown = onlyIfChanged && sameDesk(view.desk, desk) ? true : await showDesk(desk, flags);
    if (shown) await keepDesk(desk);
  }

  /** Renders a desk state and names it in the tray; false when it cannot be shown. */
  async function showDesk(desk: DeskState, flags: RenderFlags): Promise<boolean> {
    view.desk = desk;
    if (!renderDesk(flags)) return false;
    view.standIn = null;
    await callCommand("set_title", { title: statusTitle(desk) }).catch(ignore);
    void reminding.look();
    return true;
  }

  // No title: the service has said nothing of the day yet.
  function showStandIn(reason: string, { slide }: RenderFlags): void {
    if (reason === view.standIn) return;
    view.standIn = reason;
    renderDesk({ slide });
  }

  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let retries = 0;
  function retrySoon(): void {
    stopRetrying(false);
    const wait = firstRetryMs * 2 ** retries;
    if (wait >= refreshEveryMs) return;
    retries++;
    retryTimer = setTimeout(() => {
      retryTimer = null;
      void refreshDesk();
    }, wait);
  }

  function stopRetrying(reset = true): void {
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
    if (reset) retries = 0;
  }

  // What was last kept and on which local day: a state that reads the same
  // on the same day is not written again.
  let keptText: string | null = null;
  let keptOn = "";

  async function keepDesk(desk: DeskState): Promise<void> {
    const now = new Date();
    const text = keptDeskText(desk, now);
    const earlier = readKeptDesk(keptText, now);
    if (!text || (earlier && keptOn === localDayKey(now) && sameDesk(earlier, desk))) return;
    const token = view.token;
    await store.set(keptDeskKey, text).then(() => {
      keptText = text;
      keptOn = localDayKey(now);
      // Unpaired while it was written: what it wrote goes with the token.
      if (view.token !== token) void store.del(keptDeskKey).catch(ignore);
    }, ignore);
  }

  // The window's picture at the next start (see opening.ts), written when
  // it reads otherwise than the one last written. Only once the start's
  // slide is known: a picture without it would be slid in again by the page.
  let openingWritten: string | null = null;
  let slideEnter: SpriteFrame["enter"] | null = null;
  // Only a state the service gave is pictured: never the stand-in.
  function keepOpening(frame: SpriteFrame, sheet: string, id: CastId, desk: DeskState, given: boolean): void {
    if (frame.enter) slideEnter = frame.enter;
    if (!given) return;
    const still = reducedMotion();
    if (!slideEnter && !still) return;
    const dimOpacity = Number(getComputedStyle(document.documentElement).getPropertyValue("--dim")) || 1;
    const text = openingText({ frame, sheet, id, desk, enter: still ? null : slideEnter, dimOpacity, now: new Date() });
    if (text === openingWritten) return;
    openingWritten = text;
    const token = view.token;
    const written = text ? store.set(openingKey, text) : store.del(openingKey);
    written.then(
      // Unpaired while it was written: what it wrote goes with the token.
      () => view.token !== token && void store.del(openingKey).catch(ignore),
      () => (openingWritten = null),
    );
  }

  // No answer: the banana it last knew, aged to today again (past midnight,
  // after a sleep, with a new clock or time zone).
  async function ageKeptDesk(): Promise<void> {
    const aged = readKeptDesk(keptText ?? (await store.get(keptDeskKey).catch(() => null)), new Date());
    if (!aged || sameDesk(view.desk, aged)) return;
    await showDesk(aged, {});
  }

  // A look at local midnight, so an offline banana ages on time; the refresh
  // timer catches up after a sleep or a change of clock.
  let midnightTimer: ReturnType<typeof setTimeout> | null = null;
  function waitForMidnight(): void {
    if (midnightTimer !== null) clearTimeout(midnightTimer);
    const now = new Date();
    const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
    midnightTimer = setTimeout(() => {
      midnightTimer = null;
      void refreshDesk();
    }, next.getTime() - now.getTime());
  }

  function renderDesk({ slide = false, saved = false, savedAt }: RenderFlags = {}): boolean {
    const standIn = view.desk ? null : view.standIn;
    const desk = view.desk ?? (standIn === null ? null : standInDesk());
    if (!desk) return false;

    // Everything the render shows is worked out, and built, before anything
    // changes: a desk state that cannot be shown leaves the banana as it was.
    let built: ReturnType<typeof buildDesk>;
    try {
      built = buildDesk(desk, standIn);
    } catch {
      return false;
    }
    const { presence, member, name, sentence, content, panel: fresh } = built;

    const fromCard = view.pairingShown;
    view.pairingShown = false;
    applyLookAndPaper(desk);
    setSpriteProperty();
    root().setProperty("--grow", String(growFactor(member.id)));

    // The stand-in's rest is no state the banana was in: it raises nothing,
    // and the first real state is judged from the one before it.
    if (standIn === null) {
      const event = eventFor(view.previousState, presence.state, saved, savedAt);
      if (event) view.latestEvent = event;
      view.previousState = presence.state;
    }
    // Rebased once here, so later renders do not play it again.
    view.latestEvent = eventAsOf(view.latestEvent, Date.now());

    const previous = view.player;
    previous?.stop(true);
    view.player = null;

    const stateClass = { here: "here", waiting: "", restless: "dim", rogue: "dim", gone: "gone" }[presence.state];
    const sprite = spriteElement();
    sprite.className = ["sprite", stateClass, slide ? "slide" : ""].filter(Boolean).join(" ");
    sprite.setAttribute("aria-label", spriteLabel(name, sentence));
    sprite.dataset.state = presence.state;
    if (view.latestEvent) sprite.dataset.event = view.latestEvent.kind;
    // Taken out and put back, the element's slide starts anew. The panel
    // shown stays and takes the new texts, so focus in it stays put and its
    // status line is heard; the banana comes first, then its panel.
    const restoreFocus = keepFocus(app());
    const shown = app().querySelector<HTMLElement>(".panel");
    if (shown) {
      renewPanel(shown, content);
      if (slide || shown.previousElementSibling !== sprite) {
        sprite.remove();
        shown.before(sprite);
      }
    } else {
      app().replaceChildren(sprite, fresh);
      attachPressRule(fresh, { dragAtOnce: "background" });
      wireButtons(fresh);
    }
    // Just paired: the card's focus goes on to the banana.
    if (!restoreFocus() && fromCard) sprite.focus();

    view.player = startSprite(
      sprite,
      {
        id: member.id,
        state: presence.state,
        size: view.spritePx,
        event: view.latestEvent,
        reduceMotion: reducedMotion(),
        onWindowFrame: (frame, sheet) => keepOpening(frame, sheet, member.id, desk, standIn === null),
      },
      previous?.canvas,
    );

    updatePanel();
    return true;
  }

  function spriteElement(): HTMLElement {
    if (banana) return banana;
    const sprite = el("div", { class: "sprite", id: "sprite" });
    sprite.tabIndex = 0;
    sprite.setAttribute("role", "button");
    sprite.setAttribute("aria-controls", "panel");
    sprite.setAttribute("aria-expanded", "false");
    attachPressRule(sprite, { onTap: togglePanel });
    // A click that no pointer made (a screen reader's press, a script) opens
    // it too; a pointer's press is the press rule's, drag or tap.
    sprite.addEventListener("click", (click) => {
      if (click.detail === 0) togglePanel();
    });
    sprite.addEventListener("keydown", (key) => {
      if (key.key !== "Enter" && key.key !== " ") return;
      key.preventDefault();
      togglePanel();
    });
    return (banana = sprite);
  }

  /**
   * What a desk state shows, with its panel built but not yet in the page;
   * `said`, when given, is the banana's sentence.
   */
  function buildDesk(desk: DeskState, said: string | null) {
    const presence = presenceFor(dayKeyOrNull(desk.last_saved_day_key), dayKeyOrNull(desk.today_key));
    const member = castMember(typeof desk.banana_id === "string" ? desk.banana_id : null);
    const name = nameShown(desk);
    const sentence =
      said ?? lineFor(presence.state, name, dayCountOf(desk), presence.daysSilent, presence.absenceEvent);
    const content = {
      nameLine: nameLine(desk),
      sentence,
      gone: presence.state === "gone",
      open: view.panelOpen,
      page: view.panelPage,
      siteAddress: siteUrl,
    };
    return { presence, member, name, sentence, content, panel: buildPanel(content) };
  }

  function wireButtons(panel: HTMLElement): void {
    const on = (id: string, action: () => unknown) =>
      panel.querySelector<HTMLButtonElement>(`#${id}`)!.addEventListener("click", () => void action());
    on("write", () => view.token && callCommand("open_page").catch(ignore));
    // The pressed control goes out of sight: focus goes on to the first
    // control of the page that comes.
    on("menu", () => ((view.panelPage = "more"), updatePanel(), focusIn("#back")));
    on("back", () => ((view.panelPage = "talk"), updatePanel(), focusIn("#write")));
    on("phone", nudgePhone);
    on("smaller", () => setSpritePx(stepSpritePx(view.spritePx, -1)));
    on("bigger", () => setSpritePx(stepSpritePx(view.spritePx, 1)));
    wireReminder(panel, on);
    on("unpair", unpair);
    on("quit", () => callCommand("quit").catch(ignore));
    on("site", () => openLink(siteUrl).catch(ignore));
  }

  // Its own row in "more", above unpair; only the shell can notify.
  function wireReminder(panel: HTMLElement, on: (id: string, action: () => unknown) => void): void {
    if (!inShell()) return;
    panel.querySelector("#unpair")?.before(buildReminderRow(reminding.setting()));
    const change = (next: { on?: boolean; time?: string }) => reminding.change({ ...reminding.setting(), ...next });
    on("reminder", () => change({ on: !reminding.setting().on }));
    on("earlier", () => change({ time: stepTime(reminding.setting().time, -1) }));
    on("later", () => change({ time: stepTime(reminding.setting().time, 1) }));
  }

  function togglePanel(): void {
    view.panelOpen = !view.panelOpen;
    if (view.panelOpen && !reducedMotion()) {
      view.latestEvent = { kind: "tap", at: Date.now() };
      view.player?.setEvent(view.latestEvent);
    }
    if (!view.panelOpen) view.panelPage = "talk";
    updatePanel();
  }

  function focusIn(selector: string): void {
    app().querySelector<HTMLElement>(`.panel ${selector}`)?.focus();
  }

  function updatePanel(): void {
    const panel = app().querySelector(".panel");
    if (!panel) return;
    const wasIn = panel.contains(document.activeElement);
    showPanelState(panel, view.panelOpen, view.panelPage);
    banana?.setAttribute("aria-expanded", String(view.panelOpen));
    // Closed over a focused control: focus goes back to the banana.
    if (wasIn && !view.panelOpen) banana?.focus();
    resizeDeskWindow().catch(ignore);
  }

  async function setSpritePx(size: number): Promise<void> {
    view.spritePx = size;
    setSpriteProperty();
    await store.set(spritePxKey, String(size)).catch(ignore);
    await resizeDeskWindow().catch(ignore);
    renderDesk();
  }

  async function unpair(): Promise<void> {
    await store.del(tokenKey).catch(ignore);
    await store.del(keptDeskKey).catch(ignore);
    await store.del(openingKey).catch(ignore);
    keptText = null;
    openingWritten = null;
    view.token = null;
    view.desk = null;
    view.standIn = null;
    stopRefreshTimer();
    stopRetrying();
    reminding.stop();
    if (midnightTimer !== null) clearTimeout(midnightTimer);
    midnightTimer = null;
    view.player?.stop();
    view.player = null;
    void pair();
  }

  async function nudgePhone(): Promise<void> {
    const token = view.token;
    if (!token) return;
    const press = ++nudgePresses;
    // The hint that stood when the button was pressed; a render replaces it.
    const hint = app().querySelector<HTMLElement>("#hint");
    if (hint) showHint(hint, askingPhone);
    let outcome: string;
    try {
      outcome = nudgeOutcome(await client.nudge(token));
    } catch (failure) {
      outcome = nudgeFailure(failure);
    }
    if (!hint || press !== nudgePresses) return;
    showHint(hint, outcome);
    setTimeout(() => {
      if (press === nudgePresses) showHint(hint, "");
    }, hintClearMs);
  }

  // A hint may wrap to more lines: the window follows the panel's height.
  function showHint(hint: HTMLElement, text: string): void {
    sayIn(hint, text);
    if (hint.isConnected) resizeDeskWindow().catch(ignore);
  }

  return { start };
}

// Anything but text is no day key; a missing last saved day stays missing.
function dayKeyOrNull(key: unknown): string | null | undefined {
  if (key === null || key === undefined) return key;
  return typeof key === "string" ? key : "";
}
