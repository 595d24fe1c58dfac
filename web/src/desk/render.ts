// One render of the desk: the banana (its element, class, label and sprite
// player) and its panel, from the view's desk state or the stand-in.
import type { DeskState } from "../shared/client";
import { attachPressRule, el, keepFocus } from "../shared/dom";
import { applyLookAndPaper } from "../shared/looks";
import { siteUrl } from "../shared/settings";
import { castMember, growFactor } from "./cast";
import {
  app,
  setAttributeIfChanged,
  setRootProperty,
  setSpriteProperty,
  type Desk,
  type RenderFlags,
} from "./desk-parts";
import { localDayKey } from "./kept-desk";
import { dayCountOf, lineFor, nameLine, nameShown } from "./lines";
import { buildPanel, renewPanel } from "./panel";
import { startSprite } from "./player";
import { slideBegins } from "./sprite-window";
import { eventFor, presenceFor } from "./presence";
import { eventAsOf } from "./schedule";
import { spriteLabel } from "./texts";
import { reducedMotion } from "./view-state";

const spriteClasses = {
  here: "sprite here",
  waiting: "sprite",
  restless: "sprite dim",
  rogue: "sprite dim",
  gone: "sprite gone",
} as const;

// The default banana, at rest, while no state has come.
const standInDesk = (): DeskState => ({ last_saved_day_key: null, today_key: localDayKey(new Date()) });

// Anything but text is no day key; a missing last saved day stays missing.
export function dayKeyOrNull(key: unknown): string | null | undefined {
  if (key === null || key === undefined) return key;
  return typeof key === "string" ? key : "";
}

/**
 * What a desk state shows, with its panel built but not yet in the page
 * (none when one is shown: it takes the new texts); `said`, when given, is
 * the banana's sentence.
 */
function buildDesk(d: Desk, desk: DeskState, said: string | null) {
  const presence = presenceFor(dayKeyOrNull(desk.last_saved_day_key), dayKeyOrNull(desk.today_key));
  const member = castMember(typeof desk.banana_id === "string" ? desk.banana_id : null);
  const name = nameShown(desk);
  const sentence = said ?? lineFor(presence.state, name, dayCountOf(desk), presence.daysSilent, presence.absenceEvent);
  const content = {
    nameLine: nameLine(desk),
    sentence,
    gone: presence.state === "gone",
    open: d.view.panelOpen,
    page: d.view.panelPage,
    siteAddress: siteUrl,
  };
  const panel = app().querySelector<HTMLElement>(".panel") ? null : buildPanel(content);
  return { presence, member, name, sentence, content, panel };
}

function spriteElement(d: Desk): HTMLElement {
  if (d.view.banana) return d.view.banana;
  const sprite = el("div", { class: "sprite", id: "sprite" });
  sprite.tabIndex = 0;
  sprite.setAttribute("role", "button");
  sprite.setAttribute("aria-controls", "panel");
  sprite.setAttribute("aria-expanded", "false");
  attachPressRule(sprite, { onTap: () => d.togglePanel() });
  // A click that no pointer made (a screen reader's press, a script) opens
  // it too; a pointer's press is the press rule's, drag or tap.
  sprite.addEventListener("click", (click) => {
    if (click.detail === 0) d.togglePanel();
  });
  sprite.addEventListener("keydown", (key) => {
    if (key.key !== "Enter" && key.key !== " ") return;
    key.preventDefault();
    d.togglePanel();
  });
  return (d.view.banana = sprite);
}

export function renderDesk(d: Desk, { slide = false, saved = false, savedAt }: RenderFlags = {}): boolean {
  const { view } = d;
  const standIn = view.desk ? null : view.standIn;
  const desk = view.desk ?? (standIn === null ? null : standInDesk());
  if (!desk) return false;

  // Everything the render shows is worked out, and built, before anything
  // changes: a desk state that cannot be shown leaves the banana as it was.
  let built: ReturnType<typeof buildDesk>;
  try {
    built = buildDesk(d, desk, standIn);
  } catch {
    return false;
  }
  const { presence, member, name, sentence, content, panel: fresh } = built;

  const fromCard = view.pairingShown;
  view.pairingShown = false;
  applyLookAndPaper(desk);
  setSpriteProperty(view);
  setRootProperty("--grow", String(growFactor(member.id)));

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

  const sprite = spriteElement(d);
  setAttributeIfChanged(sprite, "class", spriteClasses[presence.state]);
  setAttributeIfChanged(sprite, "aria-label", spriteLabel(name, sentence));
  setAttributeIfChanged(sprite, "data-state", presence.state);
  if (view.latestEvent) setAttributeIfChanged(sprite, "data-event", view.latestEvent.kind);
  // The panel shown stays and takes the new texts, so focus in it stays put
  // and its status line is heard; the banana comes first, then its panel.
  const restoreFocus = keepFocus(app());
  const shown = app().querySelector<HTMLElement>(".panel");
  if (shown) {
    renewPanel(shown, content);
    if (shown.previousElementSibling !== sprite) {
      sprite.remove();
      shown.before(sprite);
    }
  } else if (fresh) {
    app().replaceChildren(sprite, fresh);
    attachPressRule(fresh, { dragAtOnce: "background" });
    d.wireButtons(fresh);
  }
  // The slide starts anew: its style is worked out without it, then it comes
  // back. (Taken out and put back with it, WebKit kept about 2 KiB of each
  // slide for the document's life.)
  if (slide) {
    void getComputedStyle(sprite).animationName;
    sprite.classList.add("slide");
    slideBegins(sprite);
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
      onWindowFrame: (frame, sheet) => d.keepOpening(frame, sheet, member.id, desk, standIn === null),
    },
    previous?.canvas,
  );

  d.updatePanel();
  return true;
}
