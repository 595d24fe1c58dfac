// The art generator writes the atlases and their manifest; the desk view
// takes the cast, the steps and the cells from it. These fail when the two
// disagree: a member without art, a sheet the build lacks, a frame off the
// cells.
import { describe, expect, it } from "vitest";
import manifest from "@art/atlases.json";
import { atlasPaths } from "../../src/desk/atlases";
import { cast } from "../../src/desk/cast";
import { descriptors } from "../../src/desk/sprites";

describe("the atlas manifest and the desk view", () => {
  it("name the same cast, each member once", () => {
    const ids = manifest.members.map((m) => m.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect([...ids].sort()).toEqual(cast.map((m) => m.id).sort());
  });

  it("give every member a sheet of the build and a descriptor of the manifest's size", () => {
    for (const { id } of cast) {
      expect(atlasPaths[id], id).toMatch(new RegExp(`/${id}(-[^/]*)?\\.png$`));
      expect(descriptors[id].frame, id).toEqual([manifest.cellSize, manifest.cellSize]);
      expect(descriptors[id].sheet, id).toEqual(manifest.sheet);
    }
  });

  it("put every frame of every animation on a cell of the sheet", () => {
    const cells = new Set(manifest.cells.map((c) => c.x));
    expect(manifest.sheet[0]).toBe(manifest.cells.length * manifest.cellSize);
    for (const [id, descriptor] of Object.entries(descriptors))
      for (const [name, anim] of Object.entries(descriptor.animations))
        for (const frame of anim!.frames)
          expect(cells.has(frame[0]) && frame[1] === 0, `${id} ${name} at ${frame[0]}`).toBe(true);
  });
});
