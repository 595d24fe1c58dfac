/*
 * Turns kernel random bytes into hex tokens and UUIDs, and hashes tokens with SHA-256. Both
 * generators draw on secure_random_bytes, and to_hex spells out their bytes as well as the digest.
 */
#include "secrets.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace {

std::string to_hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: byte 0x4f becomes "4f".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string secure_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may give fewer bytes than asked, so each pass requests the rest, after those
    // already filled.
    ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      // A signal came before any byte did; ask again.
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

std::string new_token() {
  std::string bytes = secure_random_bytes(32);
  return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string token_hash(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha-256 failed");
  // The buffer fits the largest digest; SHA-256 fills 32 bytes, and only those are spelled out.
  return to_hex(digest, length);
}

std::string new_uuid_v4() {
  std::string raw = secure_random_bytes(16);
  auto* b = reinterpret_cast<unsigned char*>(raw.data());
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string hex = to_hex(b, 16);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20);
}
