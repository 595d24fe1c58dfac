// Turns the art source into images: atlas cells, portraits, icons and the
// contact sheet. Everything here is pure, so the output depends on the
// source alone.
#pragma once

#include <cstdint>
#include <vector>

#include "art_source.hpp"

namespace art {

inline constexpr int cell_size = 256;
inline constexpr int cells = 14;
// Bottom edge of every member's shadow in every unshifted cell: the common
// ground line. Two steps of kit (the largest step) still fit below it.
inline constexpr int ground_line = 244;

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // row-major, 4 bytes a pixel
  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

// Where a member's figure coordinates land in a cell: art pixel (ax, ay)
// covers sheet pixels from (ox + ax*step, oy + ay*step), step on each side.
struct Placement {
  int ox = 0, oy = 0;
};
Placement placement_of(const Member& m);

// What each drawn cell shows, by pose number; the views pick cells by these
// names from the manifest.
inline constexpr const char* drawn_cell_names[drawn_poses] = {
    "neutral", "smile", "grin", "worried", "fedUp", "away", "blink", "smileBlink", "laugh",
};

// The source's description of each shifted cell: which drawn cell it copies
// and by how many steps it moves, and its name.
struct ShiftedCell {
  int cell, source, dx_steps, dy_steps;
  const char* name;
};
inline constexpr ShiftedCell shifted_cells[] = {
    {9, 3, -1, 0, "worriedLeft"}, {10, 3, 1, 0, "worriedRight"}, {11, 2, 0, 1, "grinDown1"},
    {12, 2, 0, 2, "grinDown2"},   {13, 1, 0, 1, "smileDown1"},
};

Image render_cell(const Member& m, const Palette& p, int pose);
Image shifted(const Image& cell, int dx, int dy);
Image render_atlas(const Member& m, const Palette& p);
Image render_portrait(const Member& m, const Palette& p);
// Pose art cropped to its opaque pixels, one pixel per art pixel.
Image render_figure(const Member& m, const Palette& p, int pose);
Image render_grid(const Layer& l, const Palette& p);
// Clear pixels touching the shape (sides or corners) take `ink`: a dark
// silhouette stays readable on a dark panel as well as on a light one.
Image with_outline(const Image& shape, Colour ink);
// The figure scaled by the largest whole factor that fits size x size, centred.
Image fit_square(const Image& figure, int size);
Image render_contact_sheet(const std::vector<Image>& atlases, const std::vector<Image>& portraits);

}  // namespace art
