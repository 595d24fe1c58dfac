#pragma once
// The one text form of the settings store and the window state files: two-space
// pretty JSON, minimal escaping, UTF-8 as it is, no final line feed.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dorvelle::services {

std::string format_document(const nlohmann::json& document);
std::string format_document(const nlohmann::ordered_json& document);

// Exactly one JSON object with optional JSON whitespace around it; anything
// else (a byte order mark, another top-level value, trailing text) is none.
// Of two members with the same key the later wins.
std::optional<nlohmann::json> parse_object(std::string_view text);

}  // namespace dorvelle::services
