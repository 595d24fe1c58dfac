/*
 * Turns a request path into a decompressed body with its content type. lookup drives the rest:
 * resolve decodes the path and tries candidates against the table by binary search, decompress
 * unpacks the entry found, and content_type_for examines the resulting bytes before the path. The
 * table must be sorted by path in byte order, or entries that exist will be missed. Nothing is
 * cached, so each lookup decodes again.
 */
#include <brotli/decode.h>

#include <algorithm>

#include "content/content_table.hpp"
#include "text/utf8.hpp"

namespace dorvelle::content {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const Entry* find(std::span<const Entry> table, std::string_view path) {
  // lower_bound gives the first entry not less than the path, which may be a different one or the
  // end, hence both checks.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Entry& e, std::string_view p) { return e.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Returns an empty view when no signature matches. A body shorter than a signature cannot match
// it, as substr just yields what is there.
std::string_view sniff(std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
  using namespace std::literals;
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // The length check comes first because substr(8, 4) throws on a body shorter than 8 bytes.
  if (starts("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return "image/webp";
  // The sv suffix keeps the zero bytes. As a plain literal this signature would end at its first
  // byte, become empty and match every body.
  if (starts("\x00\x01\x00\x00"sv) || starts("OTTO") || starts("true")) return "application/font-sfnt";
  if (starts("wOFF")) return "application/font-woff";
  if (starts("wOF2")) return "font/woff2";
  if (starts("%PDF-")) return "application/pdf";
  if (starts("<!DOCTYPE html") || starts("<!doctype html") || starts("<html")) return "text/html";
  return {};
}

}  // namespace

// Decodes in a single pass: "%41" becomes 4 * 16 + 1 = 65, "A", while "%2541" becomes "%41" and
// stays so. An incomplete or non-hex escape such as "%4" or "%zz" is copied unchanged. UTF-8
// repair waits until the end because one character may be spread over several escapes.
std::string percent_decode(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return text::repair_utf8(bytes);
}

// "/docs/" loses its slash and tries "/docs", "/docs.html", then "/docs/index.html"; "/" becomes
// empty and so index.html. Null comes back only when the table has no "/index.html" either.
const Entry* resolve(std::string_view request_path, std::span<const Entry> table) {
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string key = "/" + path;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const Entry* e = find(table, candidate)) return e;
  }
  return find(table, "/index.html");
}

std::string content_type_for(std::string_view body, std::string_view path) {
  // An .svg path skips the signatures, so its type comes from the ending alone.
  if (!ends_with(path, ".svg")) {
    const std::string_view sniffed = sniff(body);
    if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
  }
  const auto dot = path.rfind('.');
  // Without a dot the whole path is compared, matches no ending here for a path like "/about", and
  // falls through to text/html.
  const std::string_view ending = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"ico", "image/vnd.microsoft.icon"},
      {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  };
  for (const auto& [end, type] : types)
    if (ending == end) return std::string(type);
  return "text/html";
}

std::optional<std::string> decompress(const Entry& entry) {
  std::string body(entry.size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out. A stream longer than
  // entry.size fails to decode, and a shorter one is caught by the comparison.
  std::size_t decoded = entry.size;
  const auto result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
  return body;
}

std::optional<Served> lookup(std::string_view request_path, std::span<const Entry> table) {
  const Entry* entry = resolve(request_path, table);
  if (!entry) return std::nullopt;
  auto body = decompress(*entry);
  if (!body) return std::nullopt;
  // The type follows the bytes, then the path as requested.
  std::string type = content_type_for(*body, request_path);
  return Served{std::string(entry->path), std::move(*body), std::move(type)};
}

}  // namespace dorvelle::content
