#pragma once
// The web content carried inside the program: one Brotli body per file.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorvelle::content {

struct Entry {
  std::string_view path;        // absolute, e.g. "/index.html"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // served size
};

// The generated table, sorted by path.
std::span<const Entry> embedded_table();

struct Served {
  std::string path;  // the entry that answered
  std::string body;
  std::string content_type;
};

// Resolves a request path to an entry: trailing slash, percent-decoding,
// the .html and /index.html fallbacks, and /index.html last of all.
const Entry* resolve(std::string_view request_path, std::span<const Entry> table);

// The type sent with a body: its signature first, then the path's ending.
std::string content_type_for(std::string_view body, std::string_view path);

// Looks up and decompresses; nothing when no entry answers at all.
std::optional<Served> lookup(std::string_view request_path,
                             std::span<const Entry> table = embedded_table());

std::string percent_decode(std::string_view path);
std::optional<std::string> decompress(const Entry& entry);

}  // namespace dorvelle::content
