// Atlas descriptors: which cells of a banana's sheet make each animation.
// Every sheet is one row of cells that mean the same in all atlases; only
// the hop offsets depend on the member's step. The art generator's manifest
// says where each cell lies and each member's step.
import manifest from "@art/atlases.json";
import type { CastId } from "./cast";
import type { EventKind, PresenceState } from "./presence";

/** [x, y] or [x, y, dx, dy] in sheet pixels; dx right, negative dy up. */
export type FrameEntry = readonly [number, number] | readonly [number, number, number, number];

export interface Animation {
  frames: readonly FrameEntry[];
  fps: number;
  loop: boolean;
  /** The frame shown when motion is reduced. */
  still: number;
}

export type AnimationName =
  | "here_idle"
  | "waiting_idle"
  | "restless_idle"
  | "rogue_idle"
  | "listening"
  | "save_ack"
  | "tap_look"
  | "rogue_leave"
  | "return";

export interface AtlasDescriptor {
  frame: readonly [number, number];
  sheet: readonly [number, number];
  animations: Partial<Record<AnimationName, Animation>>;
}

export const cellSize = manifest.cellSize;
export const sheetSize = manifest.sheet;

type Step = 3 | 4 | 5;

// Hop offsets, frame by frame; odd frames are in the air.
const leaveDx: Record<Step, readonly number[]> = {
  3: [0, 3, 15, 33, 57, 84, 114, 141, 171, 198, 222, 240, 252, 255],
  4: [0, 4, 16, 36, 56, 84, 112, 144, 172, 200, 220, 240, 252, 256],
  5: [0, 5, 15, 35, 60, 85, 115, 140, 170, 195, 220, 240, 250, 255],
};
const returnDx: Record<Step, readonly number[]> = {
  3: [255, 249, 228, 201, 165, 126, 90, 54, 27, 6, 0],
  4: [256, 248, 228, 200, 164, 128, 92, 56, 28, 8, 0],
  5: [255, 250, 230, 200, 165, 130, 90, 55, 25, 5, 0],
};

// A member whose step has no hop offsets, or a cell the animations name that
// the atlases lack, is a build whose art and view disagree: say so at once.
function stepOf(member: { id: string; step: number }): Step {
  if (!(member.step in leaveDx)) throw new Error(`no hop offsets for ${member.id}'s step ${member.step}`);
  return member.step as Step;
}

function cellX(name: string): number {
  const found = manifest.cells.find((c) => c.name === name);
  if (!found) throw new Error(`the atlases have no cell named ${name}`);
  return found.x;
}

/** Sheet pixels per hop and per shifted copy. */
export const steps = Object.fromEntries(manifest.members.map((m) => [m.id, stepOf(m)])) as Record<CastId, Step>;

// Cell x positions by pose.
const cell = {
  neutral: cellX("neutral"),
  smile: cellX("smile"),
  grin: cellX("grin"),
  worried: cellX("worried"),
  fedUp: cellX("fedUp"),
  away: cellX("away"),
  blink: cellX("blink"),
  smileBlink: cellX("smileBlink"),
  laugh: cellX("laugh"),
  worriedLeft: cellX("worriedLeft"),
  worriedRight: cellX("worriedRight"),
  grinDown1: cellX("grinDown1"),
  grinDown2: cellX("grinDown2"),
  smileDown1: cellX("smileDown1"),
};

const run = (x: number, n: number): FrameEntry[] => Array.from({ length: n }, () => [x, 0] as const);
const frames = (...xs: (number | FrameEntry[])[]): FrameEntry[] =>
  xs.flatMap((x) => (typeof x === "number" ? [[x, 0] as const] : x));
// In the air on the odd frames up to frame 11; the last ones land.
const hop = (x: number, dx: number, i: number, step: number): FrameEntry => [
  x,
  0,
  dx,
  i % 2 === 1 && i <= 11 ? -step : 0,
];

function animationsFor(step: Step): Record<AnimationName, Animation> {
  return {
    here_idle: { fps: 4, loop: true, still: 0, frames: frames(run(cell.smile, 28), cell.smileBlink, cell.smile) },
    waiting_idle: {
      fps: 4,
      loop: true,
      still: 0,
      frames: frames(run(cell.neutral, 12), cell.blink, run(cell.neutral, 2), cell.blink, cell.neutral),
    },
    restless_idle: {
      fps: 6,
      loop: true,
      still: 0,
      frames: frames(
        run(cell.worried, 3),
        run(cell.worriedLeft, 3),
        run(cell.worried, 3),
        run(cell.worriedRight, 3),
        run(cell.worried, 12),
      ),
    },
    rogue_idle: { fps: 4, loop: true, still: 0, frames: frames(run(cell.away, 24), run(cell.fedUp, 6)) },
    listening: { fps: 4, loop: true, still: 0, frames: frames(run(cell.neutral, 40), cell.blink, cell.neutral) },
    save_ack: {
      fps: 8,
      loop: false,
      still: 0,
      frames: frames(
        cell.grin,
        cell.grinDown1,
        cell.grinDown2,
        cell.grinDown2,
        cell.grinDown1,
        cell.grin,
        cell.laugh,
        cell.grin,
        cell.smile,
      ),
    },
    tap_look: {
      fps: 8,
      loop: false,
      still: 0,
      frames: frames(cell.smileBlink, cell.smile, cell.smileDown1, cell.grin, cell.grin, cell.grin, cell.smile),
    },
    rogue_leave: { fps: 10, loop: false, still: 0, frames: leaveDx[step].map((dx, i) => hop(cell.away, dx, i, step)) },
    return: {
      fps: 10,
      loop: false,
      still: 13,
      frames: [
        ...returnDx[step].map((dx, i) => hop(cell.smile, dx, i, step)),
        [cell.smileDown1, 0, 0, 0],
        [cell.smileDown1, 0, 0, 0],
        [cell.smile, 0, 0, 0],
      ],
    },
  };
}

export const descriptors: Record<CastId, AtlasDescriptor> = Object.fromEntries(
  (Object.keys(steps) as CastId[]).map((id) => [
    id,
    { frame: [cellSize, cellSize], sheet: sheetSize, animations: animationsFor(steps[id]) },
  ]),
) as unknown as Record<CastId, AtlasDescriptor>;

export const stateAnimation: Record<Exclude<PresenceState, "gone">, AnimationName> = {
  here: "here_idle",
  waiting: "waiting_idle",
  restless: "restless_idle",
  rogue: "rogue_idle",
};

export const eventAnimation: Record<EventKind, AnimationName> = {
  save: "save_ack",
  tap: "tap_look",
  leave: "rogue_leave",
  return: "return",
};
