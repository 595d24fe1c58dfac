/*
 * Works out window positions in physical pixels from a monitor's work area and scale factor, and
 * applies them to a window. The position functions are pure arithmetic, while the others read the
 * window's geometry, call them and pass the result back to the window. Corner placement wraps on
 * overflow, whereas anchored resizing counts in 64 bits and clamps. The first-run step uses a key
 * in the settings store to decide whether the corner move happens at all.
 */
#include "shell/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/log.hpp"
#include "services/paths.hpp"
#include "services/settings_store.hpp"

namespace dorvelle::shell {

namespace {
// Two's-complement wrap, as 32-bit arithmetic does, without undefined behaviour.
std::int32_t add(std::int32_t a, std::int32_t b) {
  // Unsigned addition wraps where signed overflow would be undefined: 2147483647 + 1 comes out as
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

std::int32_t corner_margin(double scale_factor) {
  // A scale of 1.3 gives 15.6 and so 15. NaN and values beyond 32 bits are dealt with before the
  // cast below, because casting such a double is undefined.
  const double margin = std::trunc(12.0 * scale_factor);
  if (std::isnan(margin)) return 0;
  if (margin >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (margin <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(margin);
}

platform::Position corner_position(const platform::Rect& area, double scale_factor, platform::Size window,
                                   Corner corner) {
  const std::int32_t m = corner_margin(scale_factor);
  const std::int32_t left = add(area.position.x, m);
  // With an area from 0 to 1920, a window 376 wide and a margin of 12, the left edge lands at 1920
  // - 376 - 12 = 1532.
  const std::int32_t right = sub(sub(add(area.position.x, area.size.width), window.width), m);
  const std::int32_t top = add(area.position.y, m);
  const std::int32_t bottom = sub(sub(add(area.position.y, area.size.height), window.height), m);
  switch (corner) {
    case Corner::bottom_right:
      return {right, bottom};
    case Corner::bottom_left:
      return {left, bottom};
    case Corner::top_right:
      return {right, top};
    case Corner::top_left:
      return {left, top};
  }
  // Reached only by a value outside the four enumerators, such as a cast integer, which then
  // counts as bottom right.
  return {right, bottom};
}

void place_in_corner(platform::Window& window, Corner corner) {
  auto monitor = window.current_monitor();
  // Two cases end here: the query failed, or it succeeded and found no monitor.
  if (!monitor || !*monitor) return;
  const auto size = window.outer_size().value_or(kFallbackWindowSize);
  const auto& m = **monitor;
  log::if_failed("desk", "the banana was not moved to its corner",
                 window.set_position(corner_position(m.work_area, m.scale_factor, size, corner)));
}

platform::Position anchor_position(platform::Position old_position, platform::Size old_size,
                                   platform::Size new_size, const platform::Rect* area) {
  // Keeps the sum of position and size constant: a window at 1000 that grows from 376 to 480 wide
  // moves to 896, and its right edge stays at 1376.
  std::int64_t x = std::int64_t{old_position.x} + old_size.width - new_size.width;
  std::int64_t y = std::int64_t{old_position.y} + old_size.height - new_size.height;
  if (area) {
    const std::int64_t right = std::int64_t{area->position.x} + area->size.width - new_size.width;
    const std::int64_t bottom = std::int64_t{area->position.y} + area->size.height - new_size.height;
    // The right limit is applied last, so it wins when the window is wider than the area. A 480
    // window in a 400 area starting at 0 goes to -80, not 0.
    x = std::min(right, std::max<std::int64_t>(area->position.x, x));
    y = std::min(bottom, std::max<std::int64_t>(area->position.y, y));
  }
  const auto narrow = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  return {narrow(x), narrow(y)};
}

Status resize_anchored(platform::Window& window, platform::LogicalSize size) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(size.width >= 1 && size.height >= 1) || !std::isfinite(size.width) || !std::isfinite(size.height))
    return fail("size must be at least 1 x 1");
  auto old_position = window.outer_position();
  if (!old_position) return old_position.error();
  auto old_size = window.outer_size();
  if (!old_size) return old_size.error();
  double scale = window.scale_factor().value_or(1.0);
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  auto monitor = window.current_monitor();
  // Points into `monitor`, so it must not be used beyond that local's life.
  const platform::Rect* area = monitor && *monitor ? &(*monitor)->work_area : nullptr;
  // Whatever the view asks for, the window never outgrows its monitor's work
  // area: a window taller than the screen would take the pointer over a
  // whole column of it.
  if (area && area->size.width >= 1 && area->size.height >= 1) {
    // The area is physical and the size logical, hence the division. Rounding down keeps the
    // scaled size within the area: 1001 pixels at scale 2 allow 500, which is 1000 pixels.
    size.width = std::min(size.width, std::max(1.0, std::floor(area->size.width / scale)));
    size.height = std::min(size.height, std::max(1.0, std::floor(area->size.height / scale)));
  }
  const platform::Size new_size{static_cast<std::int32_t>(std::lround(size.width * scale)),
                                static_cast<std::int32_t>(std::lround(size.height * scale))};
  return window.set_bounds(anchor_position(*old_position, *old_size, new_size, area), size);
}

Status first_run_placement(platform::Window& desk, services::SettingsStores& stores) {
  auto store = stores.open(services::kStoreFileName);
  if (!store) return store.error();
  if ((*store)->has(kParkedKey)) return {};
  // Returns nothing, so the key below is set whether or not the window could be moved.
  place_in_corner(desk, Corner::bottom_right);
  (*store)->set(kParkedKey, true);
  return {};
}

}  // namespace dorvelle::shell
