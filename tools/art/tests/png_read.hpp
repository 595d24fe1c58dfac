// Reads a PNG as it is stored, so the tests see the file's own header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Png {
  bool ok = false;
  std::string error;
  unsigned width = 0, height = 0;
  int colour_type = -1, bit_depth = 0, interlace = -1;
  std::vector<std::uint8_t> rgba;  // filled only for 8-bit RGBA files
  const std::uint8_t* at(unsigned x, unsigned y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

Png read_png(const std::string& path);
