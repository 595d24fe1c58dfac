#pragma once
// The window position memory's file: one record per window label, in the
// store's JSON form.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace dorvelle::services {

struct WindowRecord {
  // The outer size at the last record. The desk view resizes its window
  // around the bottom-right corner, so the size is what lets a restart put
  // that corner back where it was.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  // The monitor the window stood on, by its connector name ("" unknown),
  // and the window's outer top-left from that monitor's top-left: the place
  // holds while the monitors are laid out anew, and a monitor pulled out
  // and put back gets the window back.
  std::string monitor;
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;

  bool operator==(const WindowRecord&) const = default;
  // All members at their defaults: the same as no record.
  bool is_default() const { return *this == WindowRecord{}; }
};

using WindowRecords = std::map<std::string, WindowRecord, std::less<>>;

// Empty unless the text is an object whose every member is a window record.
WindowRecords parse_window_state(std::string_view text);
std::string format_window_state(const WindowRecords& records);

}  // namespace dorvelle::services
