#include "services/store_format.hpp"

namespace dorvelle::services {

namespace {
template <class Json>
std::string format(const Json& document) {
  // ensure_ascii off: non-ASCII goes out as its UTF-8 bytes. Bytes that are
  // not UTF-8 (they cannot come from parsed JSON) become U+FFFD instead of
  // failing the whole write.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

std::string format_document(const nlohmann::json& document) { return format(document); }
std::string format_document(const nlohmann::ordered_json& document) { return format(document); }

std::optional<nlohmann::json> parse_object(std::string_view text) {
  // The parser would skip a byte order mark; the file form has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace dorvelle::services
