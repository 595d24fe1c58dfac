// Offsets from UTC of the system's named time zones (the TZif files in
// /usr/share/zoneinfo), for dating pages that carry a zone's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class TimeZone {
 public:
  // Nullopt for a name that is not a zone on this system (or not a name at all).
  static std::optional<TimeZone> named(std::string_view name);
  // Seconds east of UTC at that instant (seconds since 1970 UTC).
  std::int64_t offset_at(std::int64_t utc_seconds) const;

 private:
  std::vector<std::int64_t> transitions_;  // ascending
  std::vector<std::int32_t> offsets_;      // the offset from each transition on
  std::int32_t first_offset_ = 0;          // before the first transition
};
