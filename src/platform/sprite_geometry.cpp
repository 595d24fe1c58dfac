/*
 * Works out where a sprite frame's picture stands and computes the pixels of its shadow, with no
 * drawing. The functions keep no state, so whatever one needs from another comes in as an
 * argument. Sizes start in lay_out, whose pad goes on to origin and whose sigma and offsets are in
 * the device pixels that shifted_coverage and blur count in. A shadow is made in that order:
 * coverage, blur, then shadow_pixel for each value. The arithmetic relies on the ranges check
 * enforces, such as a box width above zero.
 */
#include "platform/sprite_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <tuple>

namespace dorvelle::platform::sprite {

namespace {

// std::isfinite is overloaded and cannot be passed to an algorithm by name; this gives it one
// signature.
bool finite(double v) { return std::isfinite(v); }

// One pass of a box blur along a line of `n` values `step` apart: each
// output the mean of `size` inputs, from `lead` before it.
void box_line(std::vector<float>& v, int start, int step, int n, int size, int lead,
              std::vector<float>& line) {
  // The inputs are copied first because the outputs overwrite them in v while the window still has
  // to subtract old values.
  line.assign(n, 0);
  for (int i = 0; i < n; ++i) line[i] = v[start + i * step];
  double sum = 0;
  // The window [i - lead, i - lead + size), zeros outside the line.
  for (int k = -lead; k < size - lead; ++k)
    if (k >= 0 && k < n) sum += line[k];
  // The sum slides instead of being added up anew, so the cost does not grow with `size`. With
  // size 3 and lead 1, the values 0, 3, 0 become 1, 1, 1.
  for (int i = 0; i < n; ++i) {
    v[start + i * step] = static_cast<float>(sum / size);
    const int out = i - lead, in = i - lead + size;
    if (out >= 0 && out < n) sum -= line[out];
    if (in >= 0 && in < n) sum += line[in];
  }
}

}  // namespace

Status check(const SpriteFrame& f) {
  const double numbers[] = {f.cell.x,         f.cell.y,         f.cell.width,     f.cell.height,
                            f.scale,          f.offset_x,       f.offset_y,       f.box.width,
                            f.box.height,     f.opacity,        f.right,          f.bottom,
                            f.size.width,     f.size.height,    f.shadow_x,       f.shadow_y,
                            f.shadow_blur,    f.shadow_rgba[0], f.shadow_rgba[1], f.shadow_rgba[2],
                            f.shadow_rgba[3], f.enter_from_x,   f.enter_ms,       f.enter_elapsed_ms,
                            f.enter_ease[0],  f.enter_ease[1],  f.enter_ease[2],  f.enter_ease[3]};
  // This comes before the range tests because a NaN makes every comparison false and would pass
  // tests such as `shadow_blur < 0`.
  if (!std::all_of(std::begin(numbers), std::end(numbers), finite))
    return fail("a sprite frame's numbers must be finite");
  // A box beyond a screen's size is no sprite, and would take its size in memory.
  constexpr double kMost = 2048;
  const auto within = [&](double v) { return v > 0 && v <= kMost; };
  // The curve's two x values stay within 0 to 1 so that its x never runs backwards, which the
  // bisection in ease depends on.
  if (!within(f.box.width) || !within(f.box.height) || !within(f.size.width) || !within(f.size.height) ||
      !within(f.scale) || f.cell.width <= 0 || f.cell.height <= 0 || f.shadow_blur < 0 ||
      f.shadow_blur > 64 || f.enter_ms < 0 || f.enter_ease[0] < 0 || f.enter_ease[0] > 1 ||
      f.enter_ease[2] < 0 || f.enter_ease[2] > 1)
    return fail("a sprite frame out of range");
  return {};
}

bool same_picture(const SpriteFrame& a, const SpriteFrame& b) {
  const auto rect = [](const LogicalRect& r) { return std::tie(r.x, r.y, r.width, r.height); };
  const auto size = [](const LogicalSize& s) { return std::tie(s.width, s.height); };
  // Compared exactly, so the smallest change counts as a new picture. Fields that only place the
  // frame or time its entrance are left out.
  return rect(a.cell) == rect(b.cell) && a.scale == b.scale && a.offset_x == b.offset_x &&
         a.offset_y == b.offset_y && size(a.box) == size(b.box) && a.mirrored == b.mirrored &&
         a.opacity == b.opacity && size(a.size) == size(b.size) && a.shadow_x == b.shadow_x &&
         a.shadow_y == b.shadow_y && a.shadow_blur == b.shadow_blur &&
         std::equal(std::begin(a.shadow_rgba), std::end(a.shadow_rgba), std::begin(b.shadow_rgba));
}

bool entering(const SpriteFrame& f) { return f.enter_ms > 0 && f.enter_elapsed_ms < f.enter_ms; }

double ease(const double (&c)[4], double x) {
  const auto at = [](double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // Finds the t whose x matches by halving 0 to 1 forty times, to within about 1e-12, then takes y
  // there. The curve 0, 0, 1, 1 gives x back.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    (at(t, c[0], c[2]) < x ? lo : hi) = t;
  }
  return at(t, c[1], c[3]);
}

std::int64_t entrance_start(std::int64_t now_us, double elapsed_ms) {
  return now_us - static_cast<std::int64_t>(elapsed_ms * 1000);
}

double entrance_progress(std::int64_t now_us, std::int64_t start_us, double enter_ms) {
  // A clock before the start gives 0 and one past the end gives 1. 250,000 µs into 500 ms is 0.5.
  // `enter_ms` must be above zero.
  return std::clamp(static_cast<double>(now_us - start_us) / 1000.0 / enter_ms, 0.0, 1.0);
}

Layout lay_out(const SpriteFrame& f, int device_scale) {
  Layout l;
  l.box_width = static_cast<int>(std::ceil(f.box.width));
  l.box_height = static_cast<int>(std::ceil(f.box.height));
  // On screen: device pixels, the shadow scaled with the box.
  const double k = f.size.width / f.box.width * device_scale;
  l.width = static_cast<int>(std::lround(f.size.width * device_scale));
  l.height = static_cast<int>(std::lround(f.size.height * device_scale));
  l.sigma = f.shadow_blur / 2 * k;
  // Three sigmas hold the blur and the larger offset is added, the same on every side. A 32-wide
  // box shown 64 wide at device scale 2 has k = 4; blur 4 and offsets 0 and 2 then give sigma 8
  // and pad 24 + 8 = 32.
  l.pad = static_cast<int>(
      std::ceil(3 * l.sigma + std::max(std::abs(f.shadow_x), std::abs(f.shadow_y)) * k));
  l.shadow_dx = static_cast<int>(std::lround(f.shadow_x * k));
  l.shadow_dy = static_cast<int>(std::lround(f.shadow_y * k));
  return l;
}

LogicalRect cell_in_box(const SpriteFrame& f) {
  const double width = f.cell.width * f.scale, height = f.cell.height * f.scale;
  // Mirroring swaps the gaps left and right: in a 32-wide box, a 20-wide cell at offset 4 moves to
  // 32 - 24 = 8.
  const double x = f.mirrored ? f.box.width - (f.offset_x + width) : f.offset_x;
  return {x, f.offset_y, width, height};
}

Point origin(const SpriteFrame& f, int pad, int device_scale, LogicalSize view, double entered) {
  const double logical_pad = static_cast<double>(pad) / device_scale;
  // The pad is subtracted so that the frame itself, not its shadow, keeps the distances `right`
  // and `bottom`. At `entered` 1 the sideways shift is gone.
  return {view.width - f.right - f.size.width - logical_pad + (f.enter_from_x * (1 - entered)),
          view.height - f.bottom - f.size.height - logical_pad};
}

LogicalRect bounds(Point at, int picture_width, int picture_height, int device_scale) {
  const double width = static_cast<double>(picture_width) / device_scale;
  const double height = static_cast<double>(picture_height) / device_scale;
  const double x0 = std::floor(at.x), y0 = std::floor(at.y);
  // The far edge is rounded, not the width: 5 wide at 10.5 covers 10 to 16, so 6 pixels.
  return {x0, y0, std::ceil(at.x + width) - x0, std::ceil(at.y + height) - y0};
}

LogicalRect redraw_area(const LogicalRect& before, const LogicalRect& after) {
  // A zero width means no picture, and its position must not stretch the union.
  if (after.width == 0) return before;
  if (before.width == 0) return after;
  const double x = std::min(before.x, after.x), y = std::min(before.y, after.y);
  return {x, y, std::max(before.x + before.width, after.x + after.width) - x,
          std::max(before.y + before.height, after.y + after.height) - y};
}

std::vector<float> shifted_coverage(const unsigned char* argb, int stride, int width, int height, int dx,
                                    int dy) {
  std::vector<float> alpha(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int tx = x + dx, ty = y + dy;
      // Coverage moved past an edge is dropped, not wrapped into the next row.
      if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
      std::uint32_t pixel;
      // Copied bytewise, so the row data needs no alignment. `stride` is in bytes and may exceed
      // the width times 4.
      std::memcpy(&pixel,
                  argb + (static_cast<std::ptrdiff_t>(y) * stride) + (static_cast<std::ptrdiff_t>(x) * 4),
                  4);
      alpha[static_cast<std::size_t>(ty) * width + tx] = static_cast<float>(pixel >> 24) / 255.f;
    }
  return alpha;
}

// A Gaussian blur by three box blurs, as SVG and CSS filters define their
// approximation of it.
void blur(std::vector<float>& alpha, int width, int height, double sigma) {
  // Sigma 8 gives d = 15: three passes reach 7 pixels each, 21 in all, within lay_out's three
  // sigmas. Below about 0.27 sigma, d is 0 and nothing is blurred.
  const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  if (d < 1) return;
  // An odd size is centred; an even one is taken once to each side of the
  // pixel and a third time one wider, centred.
  struct Pass {
    int size, lead;
  };
  const Pass odd[3] = {{d, d / 2}, {d, d / 2}, {d, d / 2}};
  // For d = 4 the windows start 2, 1 and 2 before the pixel and end 1, 2 and 2 after it, so the
  // lean cancels out.
  const Pass even[3] = {{d, d / 2}, {d, d / 2 - 1}, {d + 1, d / 2}};
  const Pass* list = d % 2 ? odd : even;
  std::vector<float> line;
  for (int p = 0; p < 3; ++p) {
    // Rows, then columns: a square box blur splits into two line blurs.
    for (int y = 0; y < height; ++y) box_line(alpha, y * width, 1, width, list[p].size, list[p].lead, line);
    for (int x = 0; x < width; ++x) box_line(alpha, x, width, height, list[p].size, list[p].lead, line);
  }
}

std::uint32_t shadow_pixel(float coverage, const double (&c)[4]) {
  const double a = std::clamp(coverage * c[3], 0.0, 1.0);
  // Premultiplied, as cairo keeps it.
  const auto ch = [&](double v) { return static_cast<std::uint32_t>(std::lround(v / 255 * a * 255)); };
  // Half coverage of {255, 0, 0, 0.5} gives a = 0.25, so alpha and red both round to 64:
  // 0x40400000.
  return static_cast<std::uint32_t>(std::lround(a * 255)) << 24 | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
}

}  // namespace dorvelle::platform::sprite
