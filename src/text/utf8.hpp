#pragma once
#include <string>
#include <string_view>

namespace dorvelle::text {

// Reads bytes as UTF-8, putting U+FFFD in place of each maximal invalid
// subpart (the Unicode recommendation, as browsers and most decoders do).
std::string repair_utf8(std::string_view bytes);

}  // namespace dorvelle::text
