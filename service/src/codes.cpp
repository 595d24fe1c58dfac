/*
 * Makes pairing codes from random bytes and folds typed ones to upper case.
 */
#include "codes.h"

#include "secrets.h"

std::string new_pairing_code() {
  std::string code;
  while (code.size() < code_length) {
    // Rejection sampling keeps every character equally likely.
    for (unsigned char byte : secure_random_bytes(16)) {
      // With 31 characters the limit is 248: byte 247 gives index 30, and 248 to 255 are dropped.
      constexpr unsigned limit = 256 - 256 % code_alphabet.size();
      if (byte < limit && code.size() < code_length) code += code_alphabet[byte % code_alphabet.size()];
    }
  }
  return code;
}

std::string normalise_code(std::string_view typed) {
  std::string out(typed);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
