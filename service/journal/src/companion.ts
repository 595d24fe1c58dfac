// The phone's part: a pairing code for a computer, the banana, its name, the
// look and the paper, whether the phone is here, and the computer's nudges.
import { cast, castMember } from "../../../web/src/desk/cast";
import {
  lookAndPaperProperties,
  looks,
  papers,
} from "../../../web/src/shared/looks";
import {
  clockTime,
  element,
  getJson,
  postJson,
  required,
  sentence,
} from "./dom";

interface Phone {
  banana_id: string;
  banana_name: string;
  look: string;
  paper: string;
  away: boolean;
}

interface Companion {
  phone: Phone;
  nudges: { count: number; last_at: number; last_from: string };
}

interface IssuedCode {
  code: string;
  expires_at: number;
  lifetime_s: number;
}

const pollMs = 3000;

function option(
  group: string,
  value: string,
  name: string,
  note: string,
): { label: HTMLLabelElement; input: HTMLInputElement } {
  const label = element("label", "choice");
  const input = element("input");
  input.type = "radio";
  input.name = group;
  input.value = value;
  const words = element("span", "words");
  words.append(
    element("span", "name", name),
    element("span", "note", `${note}.`),
  );
  label.append(input, words);
  return { label, input };
}

function setProperties(
  node: HTMLElement,
  properties: Record<string, string>,
): void {
  for (const [name, value] of Object.entries(properties))
    node.style.setProperty(name, value);
}

export function startCompanion(): void {
  const kept = required("kept");
  let phone: Phone | null = null;

  const castInputs = cast.map((member) => {
    const { label, input } = option(
      "banana",
      member.id,
      member.name,
      member.line,
    );
    const portrait = element("img", "portrait");
    portrait.src = `banana/${member.id}.png`;
    portrait.alt = "";
    label.insertBefore(portrait, label.lastChild);
    required("cast").append(label);
    return input;
  });
  // Looks and papers are samples: each shows in its own faces or colour.
  const samples = (
    group: "look" | "paper",
    rows: readonly { id: string; name: string; note: string }[],
  ) =>
    rows.map((row) => {
      const { label, input } = option(group, row.id, row.name, row.note);
      label.classList.add("sample");
      label.dataset[group] = row.id;
      required(`${group}s`).append(label);
      return input;
    });
  const lookInputs = samples("look", looks);
  const paperInputs = samples("paper", papers);
  const name = required<HTMLInputElement>("banana-name");
  const present = required<HTMLInputElement>("present");

  // Every sample shows as the desk will: a look on the chosen paper, a paper
  // in the chosen look.
  const show = (now: Phone): void => {
    phone = now;
    const member = castMember(now.banana_id).id;
    for (const input of castInputs) input.checked = input.value === member;
    const look = looks.find((row) => row.id === now.look) ?? looks[0];
    const paper = papers.find((row) => row.id === now.paper) ?? papers[0];
    for (const input of lookInputs) {
      input.checked = input.value === look.id;
      setProperties(
        input.parentElement!,
        lookAndPaperProperties({ look: input.value, mood: paper.id }),
      );
    }
    for (const input of paperInputs) {
      input.checked = input.value === paper.id;
      setProperties(
        input.parentElement!,
        lookAndPaperProperties({ look: look.id, mood: input.value }),
      );
    }
    if (document.activeElement !== name) name.value = now.banana_name;
    present.checked = !now.away;
    required("presence").textContent = now.away
      ? "the phone is away: when the computer asks to use it, it hears so."
      : "the phone is here: when the computer asks to use it, it is told yes.";
  };

  const change = async (what: Partial<Phone>): Promise<void> => {
    kept.textContent = "keeping it.";
    try {
      show(await postJson<Phone>("phone.json", what));
      kept.textContent = "kept. the desk shows it at its next refresh.";
    } catch (error) {
      kept.textContent = `that was not kept: ${sentence(error)}`;
      if (phone) show(phone);
    }
  };
  const onPick = (
    inputs: HTMLInputElement[],
    member: "banana_id" | "look" | "paper",
  ): void => {
    for (const input of inputs)
      input.addEventListener(
        "change",
        () => input.checked && void change({ [member]: input.value }),
      );
  };
  onPick(castInputs, "banana_id");
  onPick(lookInputs, "look");
  onPick(paperInputs, "paper");
  required("naming").addEventListener("submit", (event) => {
    event.preventDefault();
    void change({ banana_name: name.value.trim() });
  });
  present.addEventListener(
    "change",
    () => void change({ away: !present.checked }),
  );

  // Pairing: a fresh code each time, as the phone's "pair a computer" gives.
  const code = required("code");
  const valid = required("code-valid");
  let expiry: number | undefined;
  required("pair").addEventListener("click", async () => {
    valid.textContent = "making a code.";
    try {
      const issued = await postJson<IssuedCode>("code.json", {});
      code.textContent = issued.code;
      code.hidden = false;
      const minutes = Math.round(issued.lifetime_s / 60);
      valid.textContent = `it works once, for ${minutes} minutes: until ${clockTime(issued.expires_at)}.`;
      window.clearTimeout(expiry);
      expiry = window.setTimeout(() => {
        code.hidden = true;
        valid.textContent = "that code has expired. make a new one.";
      }, issued.lifetime_s * 1000);
    } catch (error) {
      valid.textContent = `no code: ${sentence(error)}`;
    }
  });

  // Nudges as they come: the page asks every few seconds while it is seen.
  const none = required("nudge-none");
  const nudges = required("nudge-list");
  let heard: number | null = null;
  const hear = (state: Companion): void => {
    const log = state.nudges;
    if (heard !== null && log.count > heard) {
      const from = log.last_from || "a computer";
      const asked =
        log.count - heard === 1
          ? "asked to use the phone"
          : `asked ${log.count - heard} times to use the phone`;
      const line = element(
        "li",
        "nudge",
        `${from} ${asked} at ${clockTime(log.last_at)}.`,
      );
      line.dir = "auto";
      nudges.prepend(line);
      none.hidden = true;
    } else if (heard === null && log.count > 0) {
      none.textContent = `the last nudge: ${log.last_from || "a computer"} at ${clockTime(log.last_at)}.`;
    }
    heard = log.count;
  };
  const poll = async (): Promise<void> => {
    if (document.visibilityState !== "visible") return;
    try {
      const state = await getJson<Companion>("companion.json");
      hear(state);
      if (!phone || JSON.stringify(phone) !== JSON.stringify(state.phone))
        show(state.phone);
    } catch {
      // The next poll tries again; the reading view says when the service is gone.
    }
  };
  void poll();
  window.setInterval(() => void poll(), pollMs);
  document.addEventListener("visibilitychange", () => void poll());
}
