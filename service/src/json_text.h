// JSON text as nlohmann's dump(-1, ' ', false, replace) writes it, written
// straight into one string: the reading page's lists carry whole bodies, and
// the library's escaping walks them a code point at a time.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Text that is not valid UTF-8 comes out with U+FFFD in place of what
// cannot be read, as the library's `replace` handler writes it.
std::string json_text(const nlohmann::ordered_json& value);
// The same, appended to `out`; a string of text without making a value of it.
void append_json(std::string& out, const nlohmann::ordered_json& value);
void append_json_string(std::string& out, std::string_view text);
