// Looks (faces and sizes) and papers (sheet colours) chosen on the phone,
// applied as custom properties of a view's document.
import type { DeskState } from "./client";
import { setPropertyIfChanged, type StyleTarget } from "./style";

export interface Look {
  id: string;
  name: string;
  note: string;
  title: string;
  text: string;
  strong: string;
  /** Absent: the page body uses the system face. */
  body?: string;
  scale: number;
  titleScale: number;
  /** Pixels of extra room right of title and body text; absent is 0. */
  bleed?: number;
}

export interface Paper {
  id: string;
  name: string;
  note: string;
  living: boolean;
  paper: string;
}

// The first row of each table is its default.
export const looks: readonly Look[] = [
  {
    id: "pixel",
    name: "pixel",
    note: "the one the banana came in",
    title: "InstrumentSerif-Regular",
    text: "DepartureMono-Regular",
    strong: "DepartureMono-Regular",
    scale: 1,
    titleScale: 1,
  },
  {
    id: "light",
    name: "plain, light",
    note: "quiet, nothing to notice",
    title: "Figtree_300Light",
    text: "Figtree_300Light",
    strong: "Figtree_500Medium",
    body: "Figtree_300Light",
    scale: 1.06,
    titleScale: 1.05,
  },
  {
    id: "bold",
    name: "plain, bold",
    note: "a bit more sure of itself",
    title: "SpaceGrotesk_700Bold",
    text: "SpaceGrotesk_500Medium",
    strong: "SpaceGrotesk_700Bold",
    body: "SpaceGrotesk_400Regular",
    scale: 1,
    titleScale: 0.96,
  },
  {
    id: "typewriter",
    name: "typewriter",
    note: "the diary machine",
    title: "CourierPrime_700Bold",
    text: "CourierPrime_400Regular",
    strong: "CourierPrime_700Bold",
    body: "CourierPrime_400Regular",
    scale: 1,
    titleScale: 0.9,
  },
  {
    id: "book",
    name: "book",
    note: "reads like a paperback",
    title: "Fraunces_400Regular",
    text: "Lora_400Regular",
    strong: "Lora_600SemiBold",
    body: "Lora_400Regular",
    scale: 0.98,
    titleScale: 1,
  },
  {
    id: "hand",
    name: "handwritten",
    note: "yours, sort of",
    title: "Caveat_600SemiBold",
    text: "Caveat_500Medium",
    strong: "Caveat_600SemiBold",
    body: "Caveat_500Medium",
    scale: 1.3,
    titleScale: 1.25,
    bleed: 4,
  },
];

export const papers: readonly Paper[] = [
  { id: "cream", name: "cream", note: "warm, two soft pools of light", living: false, paper: "#F6EBD2" },
  { id: "paper", name: "paper", note: "cooler, flatter, a faint fibre", living: false, paper: "#E8E4D8" },
  { id: "sand", name: "sand", note: "a deeper warm cream", living: false, paper: "#E3C48A" },
  { id: "grid", name: "grid", note: "graph paper. the stock changes with the day", living: true, paper: "#F6EEDC" },
  {
    id: "print",
    name: "print",
    note: "the whole cast, tiny and faint. thins out when they go quiet",
    living: true,
    paper: "#F6EEDC",
  },
  { id: "pad", name: "pad", note: "a notepad with a yellow margin", living: false, paper: "#F3E4B8" },
];

// Cream is the --cream2 colour, not its row's paper colour.
const paperTriplets: Readonly<Record<string, string>> = {
  cream: "251, 243, 225",
  paper: "232, 228, 216",
  sand: "227, 196, 138",
  grid: "246, 238, 220",
  print: "246, 238, 220",
  pad: "243, 228, 184",
};

const systemBodyFont = "-apple-system, system-ui, sans-serif";

function lookFor(id: string | null | undefined): Look {
  return looks.find((look) => look.id === id) ?? looks[0];
}

function paperFor(id: string | null | undefined): Paper {
  return papers.find((paper) => paper.id === id) ?? papers[0];
}

/** The seven custom properties a look and a paper give a document. */
export function lookAndPaperProperties(state: Pick<DeskState, "look" | "mood">): Record<string, string> {
  const look = lookFor(state.look);
  return {
    "--font-title": `"${look.title}", serif`,
    "--font-text": `"${look.text}", monospace`,
    "--font-body": look.body ? `"${look.body}", sans-serif` : systemBodyFont,
    // String() writes a number in its shortest decimal form: 1, 1.06, 0.98.
    "--scale": String(look.scale),
    "--title-scale": String(look.titleScale),
    "--bleed": `${look.bleed ?? 0}px`,
    "--paper": paperTriplets[paperFor(state.mood).id],
  };
}

/** The look and paper on `root`'s style, writing only what changed. */
export function applyLookAndPaper(
  state: Pick<DeskState, "look" | "mood">,
  root: { style: StyleTarget } = document.documentElement,
): void {
  for (const [name, value] of Object.entries(lookAndPaperProperties(state)))
    setPropertyIfChanged(root.style, name, value);
}
