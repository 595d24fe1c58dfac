/*
 * Turns any bytes into well-formed UTF-8 in one pass, copying valid sequences unchanged and
 * putting U+FFFD where the input is malformed.
 */
#include "text/utf8.hpp"

namespace dorvelle::text {

std::string repair_utf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF)
      length = 2;
    else if (b0 == 0xE0)
      length = 3, low = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC)
      length = 3;
    else if (b0 == 0xED)
      length = 3, high = 0x9F;  // no surrogates
    else if (b0 >= 0xEE && b0 <= 0xEF)
      length = 3;
    else if (b0 == 0xF0)
      length = 4, low = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
      length = 4;
    else if (b0 == 0xF4)
      length = 4, high = 0x8F;
    // No length was set, so this byte cannot start a sequence: a stray continuation byte, C0, C1,
    // or F5 and above.
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 1; k < length; ++k, ++j) {
      if (j >= n) {
        valid = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (b < lo || b > hi) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.substr(i, length));
    } else {
      out += replacement;  // the maximal subpart seen so far becomes one U+FFFD
    }
    // On failure j is at the offending byte, which is read again as a possible start: E2 82 41
    // gives one U+FFFD and then A, while E0 80 gives two.
    i = j;
  }
  return out;
}

}  // namespace dorvelle::text
