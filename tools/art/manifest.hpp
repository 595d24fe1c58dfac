// The atlas manifest: what the desk view needs to know of the atlases the
// generator writes (the members and their steps, the cell size, which cell
// is which), so that the view keeps no copy of its own.
#pragma once

#include <string>

#include "art_source.hpp"

namespace art {

// The manifest as JSON text, for `atlases.json` beside the atlas folder.
std::string atlas_manifest(const Source& source);

}  // namespace art
