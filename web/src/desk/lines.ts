// What the banana says, and the name above it.
import type { DeskState } from "../shared/client";
import { firstCharacters, nameLimit } from "../shared/cut";
import { castMember } from "./cast";
import type { AbsenceEvent, PresenceState } from "./presence";

type Sentences = readonly [string, string, string];

// {day} stands for the day count.
const sentences: Record<Exclude<PresenceState, "gone">, Sentences> = {
  here: ["good. day {day}.", "day {day}. noted.", "you wrote. we are fine."],
  waiting: ["no rush.", "i am here.", "whenever you are ready."],
  restless: ["i am fine. this is fine.", "two days. i noticed.", "i have started pacing."],
  rogue: ["i have had enough.", "i am packing.", "four days. i am leaving."],
};

// {name} stands for the name shown.
const goneSentences: Record<AbsenceEvent, string> = {
  mum: "{name} is not here. i am their mother. write.",
  postcard: "postcard from {name}. it says: still gone.",
  desktop: "{name} is on your desktop now. rent free.",
  peel: "{name} left the peel. that is all.",
  empty: "{name} left. this is on you.",
};

/** The day count as the service sent it; anything but a whole number ≥ 0 reads as 0. */
export function dayCountOf(desk: Pick<DeskState, "day_count">): number {
  const count = desk.day_count;
  return typeof count === "number" && Number.isInteger(count) && count >= 0 ? count : 0;
}

export function lineFor(
  state: PresenceState,
  name: string,
  dayCount: number,
  daysSilent: number,
  absenceEvent: AbsenceEvent | null,
): string {
  if (state === "gone") return goneSentences[absenceEvent ?? "empty"].replaceAll("{name}", () => name);
  const index = (dayCount + daysSilent) % 3;
  return sentences[state][index].replaceAll("{day}", () => String(dayCount));
}

export function nameShown(desk: Pick<DeskState, "banana_id" | "banana_name">): string {
  // A name that is not text counts as missing, like an empty one.
  const name: unknown = desk.banana_name;
  return typeof name === "string" && name !== "" ? firstCharacters(name, nameLimit) : castMember(desk.banana_id).name;
}

export function nameLine(desk: Pick<DeskState, "banana_id" | "banana_name" | "day_count">): string {
  const count = dayCountOf(desk);
  return count > 0 ? `${nameShown(desk)} · day ${count}` : nameShown(desk);
}
