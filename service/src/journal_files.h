// The reading page's built files, carried inside the binary.
#pragma once

#include <cstddef>
#include <string_view>

struct EmbeddedFile {
  std::string_view path;  // relative to the page, e.g. "index.html"
  std::string_view bytes;
};

const EmbeddedFile* journal_files();
std::size_t journal_file_count();
