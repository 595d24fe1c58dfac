// The sprite sheets, carried with the desk view's script (hashed paths), one
// for each member the art generator's manifest names.
import manifest from "@art/atlases.json";
import type { CastId } from "./cast";

const sheets = import.meta.glob<string>("@art/atlas/*.png", { eager: true, import: "default" });

function sheetOf(atlas: string): string {
  const found = Object.entries(sheets).find(([path]) => path.endsWith(`/${atlas}`));
  if (!found) throw new Error(`no sheet ${atlas} beside the manifest`);
  return found[1];
}

export const atlasPaths = Object.fromEntries(manifest.members.map(({ id, atlas }) => [id, sheetOf(atlas)])) as Record<
  CastId,
  string
>;
