#pragma once

#include <optional>
#include <string>
#include <string_view>

// Strict standard base64 (RFC 4648 section 4) with padding; anything else,
// whitespace included, is refused.
std::optional<std::string> decode_base64(std::string_view text);
