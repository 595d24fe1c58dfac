#include "json_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 sequence starting at `at`, or 0
// (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Whether any of eight bytes is a control character, a quote, a backslash
// or not ASCII: the only ones that are not copied as they are.
bool any_special(std::uint64_t bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  std::uint64_t below_space = (bytes - 0x20 * ones) & ~bytes & highs;
  return (below_space | has_zero(bytes ^ ('"' * ones)) | has_zero(bytes ^ ('\\' * ones)) |
          (bytes & highs)) != 0;
}

void write_string(std::string& out, std::string_view text) {
  const std::size_t opened = out.size();
  out += '"';
  std::size_t plain = 0;  // the start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    std::uint64_t eight;
    if (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), !any_special(eight))) {
      i += 8;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t length = sequence_length(text, i);
      if (length == 0) {
        // Not UTF-8: the library decides what stands in its place.
        out.resize(opened);
        out += nlohmann::ordered_json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        return;
      }
      i += length;
      continue;
    }
    out.append(text, plain, i - plain);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      }
    }
    plain = ++i;
  }
  out.append(text, plain);
  out += '"';
}

void write(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out += ',';
        first = false;
        write_string(out, member.key());
        out += ':';
        write(out, member.value());
      }
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        write(out, item);
      }
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::string:
      return write_string(out, value.get_ref<const std::string&>());
    default:
      // Numbers, true, false and null: short, and the library's own forms.
      out += value.dump();
  }
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& value) {
  std::string out;
  write(out, value);
  return out;
}

void append_json(std::string& out, const nlohmann::ordered_json& value) { write(out, value); }

void append_json_string(std::string& out, std::string_view text) { write_string(out, text); }
