/*
 * Plain value types for windows and monitors, compared member by member. Physical measures are
 * whole pixels and logical ones are doubles, whose equality is exact, without tolerance.
 */
#pragma once
// Where things are on screen.
#include <cstdint>
#include <string>

namespace dorvelle::platform {

// Physical (device) pixels unless a name says logical.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

struct Rect {
  Position position;
  Size size;
  bool operator==(const Rect&) const = default;
};

// work_area uses the same coordinates as position, not ones relative to the monitor. Positions may
// be negative, as for a monitor left of the origin.
struct Monitor {
  std::string name;
  Position position;
  Size size;
  Rect work_area;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

}  // namespace dorvelle::platform
