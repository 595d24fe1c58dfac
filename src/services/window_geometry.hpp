#pragma once
// Where a remembered window goes among the monitors there are now.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "services/window_record.hpp"

namespace dorvelle::services {

// Where a window of `current` outer size goes to restore `record`, or none
// when no corner of the record's rectangle lies on any monitor.
std::optional<platform::Position> restore_position(const WindowRecord& record,
                                                   const std::vector<platform::Monitor>& monitors,
                                                   std::optional<platform::Size> current);

// Where a window of `size` at `at` on the work area `from` goes on the work
// area `to`: the same distance from the same (nearest) corner, kept inside.
platform::Position same_corner(platform::Position at, platform::Size size, const platform::Rect& from,
                               const platform::Rect& to);

// Whether the point lies on the monitor.
bool on_monitor(const platform::Monitor& m, std::int64_t x, std::int64_t y);
// The monitor of that connector name, or null (always for "").
const platform::Monitor* monitor_named(const std::vector<platform::Monitor>& monitors,
                                       const std::string& name);
// Clamped into a record's coordinate range.
std::int32_t to_coordinate(std::int64_t v);

}  // namespace dorvelle::services
