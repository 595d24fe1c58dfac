/*
 * Puts a window in a corner of its monitor's work area, a scaled margin away from the edges.
 * first_run_placement does so once per store: a key in the store marks it as done, and later
 * starts leave the window where it is.
 */
#include "services/placement.hpp"

#include <cmath>
#include <limits>

#include "services/paths.hpp"
#include "services/settings_store.hpp"

namespace dorvelle::services {

namespace {
// Two's-complement wrap, as 32-bit arithmetic does, without undefined behaviour.
std::int32_t add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

// 12 logical pixels in physical ones, fraction dropped: 18 at scale 1.5, 13 at 1.1. NaN and values
// out of range are caught first, because converting them to an integer is undefined.
std::int32_t corner_margin(double scale_factor) {
  const double margin = std::trunc(12.0 * scale_factor);
  if (std::isnan(margin)) return 0;
  if (margin >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (margin <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(margin);
}

// For a 1920 by 1040 area at 0,0, scale 1 and a 300 by 400 window, bottom right is x = 1920 - 300
// - 12 = 1608 and y = 1040 - 400 - 12 = 628.
platform::Position corner_position(const platform::Rect& area, double scale_factor,
                                   platform::Size window, Corner corner) {
  const std::int32_t m = corner_margin(scale_factor);
  const std::int32_t left = add(area.position.x, m);
  const std::int32_t right =
      sub(sub(add(area.position.x, area.size.width), window.width), m);
  const std::int32_t top = add(area.position.y, m);
  const std::int32_t bottom =
      sub(sub(add(area.position.y, area.size.height), window.height), m);
  switch (corner) {
    case Corner::bottom_right: return {right, bottom};
    case Corner::bottom_left: return {left, bottom};
    case Corner::top_right: return {right, top};
    case Corner::top_left: return {left, top};
  }
  return {right, bottom};
}

void place_in_corner(platform::Window& window, Corner corner) {
  auto monitor = window.current_monitor();
  // Without a known monitor there is no area to reckon with, and the window stays put.
  if (!monitor || !*monitor) return;
  const auto size = window.outer_size().value_or(kFallbackWindowSize);
  const auto& m = **monitor;
  static_cast<void>(window.set_position(corner_position(m.work_area, m.scale_factor, size, corner)));
}

Status first_run_placement(platform::Window& desk, SettingsStores& stores) {
  auto store = stores.open(kStoreFileName);
  if (!store) return store.error();
  // Only the key's presence counts, not its value.
  if ((*store)->has(kParkedKey)) return {};
  place_in_corner(desk, Corner::bottom_right);
  (*store)->set(kParkedKey, true);
  return {};
}

}  // namespace dorvelle::services
