#pragma once

#include <string>

#include "render.hpp"

namespace art {

// Writes 8-bit RGBA, not interlaced, with no time stamp or other chunk that
// would vary between runs. Returns an error text, empty on success.
std::string write_png(const std::string& path, const Image& img);

}  // namespace art
