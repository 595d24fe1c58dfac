import { describe, expect, it } from "vitest";
import { entryParts, frameAt } from "../../src/desk/frames";
import { descriptors, steps, type AnimationName } from "../../src/desk/sprites";

const ned = descriptors.ned;
const cellX = (name: AnimationName, index: number) => ned.animations[name]!.frames[index][0];

describe("the animation table", () => {
  it.each([
    ["here_idle", 4, true, 0, 30],
    ["waiting_idle", 4, true, 0, 17],
    ["restless_idle", 6, true, 0, 24],
    ["rogue_idle", 4, true, 0, 30],
    ["listening", 4, true, 0, 42],
    ["save_ack", 8, false, 0, 9],
    ["tap_look", 8, false, 0, 7],
    ["rogue_leave", 10, false, 0, 14],
    ["return", 10, false, 13, 14],
  ] as const)("%s: %i fps, loop %s, still %i, %i frames in every descriptor", (name, fps, loop, still, length) => {
    for (const descriptor of Object.values(descriptors)) {
      const anim = descriptor.animations[name]!;
      expect({ fps: anim.fps, loop: anim.loop, still: anim.still, length: anim.frames.length }).toEqual({
        fps,
        loop,
        still,
        length,
      });
      expect(descriptor.frame).toEqual([256, 256]);
      expect(descriptor.sheet).toEqual([3584, 256]);
      expect(anim.frames.every((f) => f[1] === 0)).toBe(true);
    }
  });

  it("builds the poses in order", () => {
    const xs = (name: AnimationName) => ned.animations[name]!.frames.map((f) => f[0]);
    expect(xs("here_idle")).toEqual([...Array(28).fill(256), 1792, 256]);
    expect(xs("waiting_idle")).toEqual([...Array(12).fill(0), 1536, 0, 0, 1536, 0]);
    expect(xs("restless_idle")).toEqual([
      768,
      768,
      768,
      2304,
      2304,
      2304,
      768,
      768,
      768,
      2560,
      2560,
      2560,
      ...Array(12).fill(768),
    ]);
    expect(xs("rogue_idle")).toEqual([...Array(24).fill(1280), ...Array(6).fill(1024)]);
    expect(xs("listening")).toEqual([...Array(40).fill(0), 1536, 0]);
    expect(xs("save_ack")).toEqual([512, 2816, 3072, 3072, 2816, 512, 2048, 512, 256]);
    expect(xs("tap_look")).toEqual([1792, 256, 3328, 512, 512, 512, 256]);
    expect(xs("rogue_leave")).toEqual(Array(14).fill(1280));
    expect(xs("return")).toEqual([...Array(11).fill(256), 3328, 3328, 256]);
  });
});

describe("hop offsets by step", () => {
  const leave = {
    3: [0, 3, 15, 33, 57, 84, 114, 141, 171, 198, 222, 240, 252, 255],
    4: [0, 4, 16, 36, 56, 84, 112, 144, 172, 200, 220, 240, 252, 256],
    5: [0, 5, 15, 35, 60, 85, 115, 140, 170, 195, 220, 240, 250, 255],
  };
  const back = {
    3: [255, 249, 228, 201, 165, 126, 90, 54, 27, 6, 0, 0, 0, 0],
    4: [256, 248, 228, 200, 164, 128, 92, 56, 28, 8, 0, 0, 0, 0],
    5: [255, 250, 230, 200, 165, 130, 90, 55, 25, 5, 0, 0, 0, 0],
  };
  // In the air on odd frames up to 11 of the leave and 9 of the return.
  const up = (frames: number, last: number, step: number) =>
    Array.from({ length: frames }, (_, i) => (i % 2 === 1 && i <= last ? -step : 0));

  it.each(Object.entries(steps))("%s hops by %i", (id, step) => {
    const { animations } = descriptors[id as keyof typeof descriptors];
    const parts = (name: AnimationName) => animations[name]!.frames.map(entryParts);
    expect(parts("rogue_leave").map((p) => p[2])).toEqual(leave[step]);
    expect(parts("rogue_leave").map((p) => p[3])).toEqual(up(14, 11, step));
    expect(parts("return").map((p) => p[2])).toEqual(back[step]);
    expect(parts("return").map((p) => p[3])).toEqual(up(14, 9, step));
    for (const dx of [...leave[step], ...back[step]]) expect(dx % step).toBe(0);
  });

  it("has the right steps", () => {
    expect(steps).toEqual({ brick: 3, coat: 3, dale: 3, ned: 3, post: 3, shush: 3, husk: 4, moe: 4, sit: 4, kit: 5 });
  });

  it("puts kit's fifth leave frame 85 right and 5 up", () => {
    expect(entryParts(descriptors.kit.animations.rogue_leave!.frames[5])).toEqual([1280, 0, 85, -5]);
  });
});

describe("frameAt", () => {
  const T = 1_000_000_000_000;
  it.each([
    ["here at time 1e12 is frame 10 of here_idle", "here", null, T, "here_idle", 10, true, 256],
    ["here near the blink", "here", null, 7_000, "here_idle", 28, true, 1792],
    ["waiting", "waiting", null, 3_000, "waiting_idle", 12, true, 1536],
    ["restless six a second", "restless", null, 500, "restless_idle", 3, true, 2304],
    ["rogue fed up", "rogue", null, 6_000, "rogue_idle", 24, true, 1024],
    ["gone falls back to here_idle", "gone", null, T, "here_idle", 10, true, 256],
    ["save at T + 1,100 is its last frame", "here", { kind: "save", at: T }, T + 1_100, "save_ack", 8, false, 256],
    ["save at T + 1,125 is over", "here", { kind: "save", at: T }, T + 1_125, "here_idle", 14, true, 256],
    ["an event from the future starts at 0", "here", { kind: "save", at: T + 5_000 }, T, "save_ack", 0, false, 512],
    ["tap in the middle", "waiting", { kind: "tap", at: T }, T + 260, "tap_look", 2, false, 3328],
    ["leave plays in gone", "gone", { kind: "leave", at: T }, T + 1_399, "rogue_leave", 13, false, 1280],
    ["leave then the state", "gone", { kind: "leave", at: T }, T + 1_400, "here_idle", 15, true, 256],
    ["return", "here", { kind: "return", at: T }, T + 1_300, "return", 13, false, 256],
  ] as const)("%s", (_, state, event, time, name, index, done, x) => {
    const choice = frameAt(ned, state, event, time);
    expect({ name: choice.name, index: choice.index, done: choice.done }).toEqual({ name, index, done });
    expect(choice.anim.frames[choice.index][0]).toBe(x);
  });

  it("ignores an event whose animation the descriptor lacks, and falls back to here_idle for a missing state", () => {
    const bare = { ...ned, animations: { here_idle: ned.animations.here_idle } };
    expect(frameAt(bare, "restless", { kind: "save", at: T }, T).name).toBe("here_idle");
  });

  it("agrees across players: the idle frame depends on the wall clock alone", () => {
    expect(cellX("here_idle", frameAt(ned, "here", { kind: "tap", at: 0 }, T).index)).toBe(256);
  });
});
