// The ten sprite sheets, carried with the desk view's script (hashed paths).
import brick from "@art/atlas/brick.png";
import coat from "@art/atlas/coat.png";
import dale from "@art/atlas/dale.png";
import husk from "@art/atlas/husk.png";
import kit from "@art/atlas/kit.png";
import moe from "@art/atlas/moe.png";
import ned from "@art/atlas/ned.png";
import post from "@art/atlas/post.png";
import shush from "@art/atlas/shush.png";
import sit from "@art/atlas/sit.png";
import type { CastId } from "./cast";

export const atlasPaths: Record<CastId, string> = { brick, coat, dale, husk, kit, moe, ned, post, shush, sit };
