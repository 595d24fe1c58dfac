// The ten bananas a user can choose on the phone.

export type CastId = "coat" | "dale" | "sit" | "husk" | "brick" | "post" | "moe" | "ned" | "shush" | "kit";

export interface CastMember {
  id: CastId;
  /** Shown when the user gave the banana no name. */
  name: string;
  /** A one-line description; catalogue data, not shown on the desk. */
  line: string;
  group: "plain" | "character";
}

// Catalogue order.
export const cast: readonly CastMember[] = [
  { id: "coat", name: "coat", line: "hands in the peel", group: "plain" },
  { id: "dale", name: "dale", line: "square glasses, blank", group: "plain" },
  { id: "sit", name: "sit", line: "prefers the floor", group: "plain" },
  { id: "husk", name: "husk", line: "half out already", group: "plain" },
  { id: "brick", name: "brick", line: "a plantain. not cute", group: "plain" },
  { id: "post", name: "post", line: "carries the mail bag", group: "character" },
  { id: "moe", name: "moe", line: "the monk", group: "character" },
  { id: "ned", name: "ned", line: "round. has had enough", group: "character" },
  { id: "shush", name: "shush", line: "the librarian", group: "character" },
  { id: "kit", name: "kit", line: "lying down. on purpose", group: "character" },
];

const defaultCastId: CastId = "ned";

/** The member with this id; an empty or foreign id gives ned. */
export function castMember(id: string | null | undefined): CastMember {
  return cast.find((member) => member.id === id) ?? cast.find((member) => member.id === defaultCastId)!;
}

/** How much larger the sprite is drawn: moe is a tall one. */
export function growFactor(id: string | null | undefined): number {
  return (id || defaultCastId) === "moe" ? 1.42 : 1;
}
