#include "base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

// libcrypto decodes; it also lets whitespace and stray padding through, so
// the text's form is checked here first: whole groups of four, the alphabet
// only, and at most two '=' at the very end.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t data = text.find_last_not_of('=') + 1;  // 0 when all padding (or empty)
  const std::size_t padding = text.size() - data;
  if (padding > 2 || (!text.empty() && data == 0)) return std::nullopt;
  if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data), in_alphabet))
    return std::nullopt;
  if (text.empty()) return std::string();

  std::string out(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0 || static_cast<std::size_t>(written) != out.size()) return std::nullopt;
  // The block decoder counts the padding's bytes too.
  out.resize(out.size() - padding);
  return out;
}
