/*
 * Turns window records into JSON text and back. Parsing goes from the whole document through one
 * record to its single members, where typed readers decide what is acceptable: a missing member
 * keeps its default, while a present one of the wrong type or range fails its record and with it
 * the whole parse. Formatting walks the map and writes the monitor members only for records that
 * name a monitor. Nothing is kept between calls.
 */
#include "services/window_record.hpp"

#include <limits>
#include <optional>

#include "services/store_format.hpp"

namespace dorvelle::services {

namespace {

// False means present but unusable, and `out` is then untouched. For a 32-bit signed `Int`,
// 3000000000 is refused because it exceeds 2147483647; for an unsigned one, -5 is refused because
// it lies below 0. A fraction such as 10.5 is no integer and fails too.
template <class Int>
bool read_int(const nlohmann::json& record, const char* name, Int& out) {
  auto it = record.find(name);
  if (it == record.end()) return true;  // a missing member keeps its default
  if (!it->is_number_integer()) return false;
  // The JSON parser holds non-negative integers as unsigned, so a huge value is compared before a
  // signed conversion could turn it negative.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(v);
    return true;
  }
  const auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
    return false;
  out = static_cast<Int>(v);
  return true;
}

bool read_string(const nlohmann::json& record, const char* name, std::string& out) {
  auto it = record.find(name);
  if (it == record.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_bool(const nlohmann::json& record, const char* name, bool& out) {
  auto it = record.find(name);
  if (it == record.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowRecord> read_record(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  WindowRecord r;
  // The chain stops at the first member that fails, and `ok` is tested before the return, so a
  // half-filled record does not get out.
  const bool ok = read_int(value, "width", r.width) && read_int(value, "height", r.height) &&
                  read_int(value, "x", r.x) && read_int(value, "y", r.y) &&
                  read_int(value, "prev_x", r.prev_x) && read_int(value, "prev_y", r.prev_y) &&
                  read_bool(value, "maximized", r.maximized) && read_bool(value, "visible", r.visible) &&
                  read_bool(value, "decorated", r.decorated) &&
                  read_bool(value, "fullscreen", r.fullscreen) &&
                  read_string(value, "monitor", r.monitor) && read_int(value, "monitor_x", r.monitor_x) &&
                  read_int(value, "monitor_y", r.monitor_y);
  if (!ok) return std::nullopt;
  // A place on a monitor means nothing without the monitor's name (and is
  // not written without it).
  if (r.monitor.empty()) r.monitor_x = r.monitor_y = 0;
  return r;
}

}  // namespace

WindowRecords parse_window_state(std::string_view text) {
  auto document = parse_object(text);
  if (!document) return {};
  WindowRecords records;
  for (auto it = document->begin(); it != document->end(); ++it) {
    auto record = read_record(*it);
    // One bad record discards those already collected: callers get the whole map or an empty one.
    if (!record) return {};
    records.emplace(it.key(), *record);
  }
  return records;
}

std::string format_window_state(const WindowRecords& records) {
  // Ordered so each record's members come out in their documented order.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, r] : records) {
    // Each inner pair starts with a string, which makes the library build an object rather than an
    // array of arrays.
    document[label] = nlohmann::ordered_json{{"width", r.width},
                                             {"height", r.height},
                                             {"x", r.x},
                                             {"y", r.y},
                                             {"prev_x", r.prev_x},
                                             {"prev_y", r.prev_y},
                                             {"maximized", r.maximized},
                                             {"visible", r.visible},
                                             {"decorated", r.decorated},
                                             {"fullscreen", r.fullscreen}};
    // Older files have no monitor; one not known is left out as they do.
    if (!r.monitor.empty()) {
      document[label]["monitor"] = r.monitor;
      document[label]["monitor_x"] = r.monitor_x;
      document[label]["monitor_y"] = r.monitor_y;
    }
  }
  return format_document(document);
}

}  // namespace dorvelle::services
