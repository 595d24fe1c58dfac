#include "services/window_geometry.hpp"

#include <algorithm>
#include <limits>

namespace dorvelle::services {

bool on_monitor(const platform::Monitor& m, std::int64_t x, std::int64_t y) {
  const std::int64_t left = m.position.x;
  const std::int64_t top = m.position.y;
  return x >= left && x < left + m.size.width && y >= top && y < top + m.size.height;
}

const platform::Monitor* monitor_named(const std::vector<platform::Monitor>& monitors,
                                       const std::string& name) {
  if (name.empty()) return nullptr;
  for (const auto& m : monitors)
    if (m.name == name) return &m;
  return nullptr;
}

std::int32_t to_coordinate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

platform::Position same_corner(platform::Position at, platform::Size size, const platform::Rect& from,
                               const platform::Rect& to) {
  const auto along = [](std::int64_t at, std::int64_t extent, std::int64_t from, std::int64_t from_extent,
                        std::int64_t to, std::int64_t to_extent) {
    const std::int64_t before = at - from;
    const std::int64_t after = from + from_extent - (at + extent);
    std::int64_t v = before <= after ? to + before : to + to_extent - after - extent;
    // Kept inside; one larger than the area keeps its far edge in.
    v = std::min(v, to + to_extent - extent);
    return to_coordinate(std::max(v, std::min<std::int64_t>(to, to + to_extent - extent)));
  };
  return {along(at.x, size.width, from.position.x, from.size.width, to.position.x, to.size.width),
          along(at.y, size.height, from.position.y, from.size.height, to.position.y, to.size.height)};
}

namespace {

// The record as it stands on its monitor where that is still there (it may
// have been laid out elsewhere since).
WindowRecord on_its_monitor(WindowRecord r, const std::vector<platform::Monitor>& monitors) {
  if (const auto* m = monitor_named(monitors, r.monitor)) {
    const std::int32_t x = to_coordinate(std::int64_t{m->position.x} + r.monitor_x);
    const std::int32_t y = to_coordinate(std::int64_t{m->position.y} + r.monitor_y);
    r.prev_x = to_coordinate(std::int64_t{r.prev_x} + x - r.x);
    r.prev_y = to_coordinate(std::int64_t{r.prev_y} + y - r.y);
    r.x = x, r.y = y;
  }
  return r;
}

}  // namespace

std::optional<platform::Position> restore_position(const WindowRecord& record,
                                                   const std::vector<platform::Monitor>& monitors,
                                                   std::optional<platform::Size> current) {
  const WindowRecord r = on_its_monitor(record, monitors);
  const std::int64_t left = r.x, top = r.y;
  const std::int64_t right = left + r.width, bottom = top + r.height;
  // The corners of the window's own pixels: one whose edge only touches a
  // monitor has none on it.
  const std::int64_t last_x = r.width > 0 ? right - 1 : left;
  const std::int64_t last_y = r.height > 0 ? bottom - 1 : top;
  bool on_screen = false;
  for (const auto& m : monitors) {
    if (on_monitor(m, left, top) || on_monitor(m, last_x, top) || on_monitor(m, left, last_y) ||
        on_monitor(m, last_x, last_y)) {
      on_screen = true;
      break;
    }
  }
  if (!on_screen) return std::nullopt;
  if (r.maximized) return platform::Position{r.prev_x, r.prev_y};
  // Put the bottom-right corner back: the window starts at its defined size
  // and the desk view grows or shrinks it around that corner.
  if (r.width > 0 && r.height > 0 && current && current->width > 0 && current->height > 0) {
    return platform::Position{static_cast<std::int32_t>(right - current->width),
                              static_cast<std::int32_t>(bottom - current->height)};
  }
  return platform::Position{r.x, r.y};
}

}  // namespace dorvelle::services
