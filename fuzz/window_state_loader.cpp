// The window state file's bytes. Whatever loads is written back and loads
// as the same records, and placing a window from any record stays defined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "services/window_geometry.hpp"

using namespace dorvelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = services::parse_window_state(text);
  if (records.empty()) return 0;
  const std::string written = services::format_window_state(records);
  if (services::parse_window_state(written) != records) {
    std::cerr << "the written form does not load back the same:\n" << written << "\n";
    std::abort();
  }
  const std::vector<platform::Monitor> monitors = {
      {"left", {-1920, 0}, {1920, 1080}, {{-1920, 0}, {1920, 1040}}, 1.0},
      {"main", {0, 0}, {2880, 1800}, {{0, 25}, {2880, 1775}}, 2.0},
  };
  for (const auto& [label, record] : records) {
    (void)services::restore_position(record, monitors, platform::Size{320, 240});
    (void)services::restore_position(record, monitors, std::nullopt);
  }
  return 0;
}
