#pragma once
// A sprite frame's geometry, kept apart from the drawing so that it can be
// checked without a display: where the picture stands, at what size, how
// far its shadow reaches, how its entrance moves it, and the shadow's
// pixels. Lengths are logical pixels unless a name says device or box.
#include <cstdint>
#include <vector>

#include "platform/result.hpp"
#include "platform/window.hpp"

namespace dorvelle::platform::sprite {

// Why a frame cannot be drawn (a number not finite, a size out of range),
// or nothing.
Status check(const SpriteFrame& f);

// Whether two frames make the same picture (where it stands and how it
// enters aside).
bool same_picture(const SpriteFrame& a, const SpriteFrame& b);

// Whether the frame is still coming in.
bool entering(const SpriteFrame& f);
// The y of a CSS cubic Bezier timing curve at x (0 to 1).
double ease(const double (&curve)[4], double x);
// On a clock of microseconds: when an entrance `elapsed_ms` along at `now`
// began, and how far along it is at `now`, 0 to 1, not eased.
std::int64_t entrance_start(std::int64_t now_us, double elapsed_ms);
double entrance_progress(std::int64_t now_us, std::int64_t start_us, double enter_ms);

// The pictures' sizes at `device_scale` device pixels per logical one.
struct Layout {
  int box_width = 0;  // the box, rounded up to whole pixels
  int box_height = 0;
  int width = 0;  // the frame on screen, device pixels
  int height = 0;
  double sigma = 0;   // the shadow's standard deviation, device pixels
  int pad = 0;        // device pixels of shadow room on each side
  int shadow_dx = 0;  // the shadow's offset, device pixels
  int shadow_dy = 0;
  int picture_width() const { return width + 2 * pad; }
  int picture_height() const { return height + 2 * pad; }
  bool operator==(const Layout&) const = default;
};
Layout lay_out(const SpriteFrame& f, int device_scale);

// Where the cell lands in the box, box pixels, mirrored with the box: only
// this much of the sheet shows, so no neighbour of the cell does.
LogicalRect cell_in_box(const SpriteFrame& f);

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};
// The picture's top-left corner, shadow included, in a view of `view`'s
// size: the frame's place from the bottom-right, moved by the part of the
// entrance not yet made (`entered` 0 to 1).
Point origin(const SpriteFrame& f, int pad, int device_scale, LogicalSize view, double entered);

// Where a picture of the device size given stands, rounded outwards to
// whole pixels (empty when its width is 0).
LogicalRect bounds(Point origin, int picture_width, int picture_height, int device_scale);
// What to draw again when the picture goes from `before` to `after`.
LogicalRect redraw_area(const LogicalRect& before, const LogicalRect& after);

// The shadow: the picture's coverage (from premultiplied ARGB32 rows)
// moved by the offset, blurred as CSS and SVG filters blur, and each
// covered pixel in the shadow's colour, premultiplied.
std::vector<float> shifted_coverage(const unsigned char* argb, int stride, int width, int height, int dx,
                                    int dy);
void blur(std::vector<float>& alpha, int width, int height, double sigma);
std::uint32_t shadow_pixel(float coverage, const double (&rgba)[4]);

}  // namespace dorvelle::platform::sprite
