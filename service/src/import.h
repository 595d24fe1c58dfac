// Pages brought in from elsewhere: our own export (a folder of Markdown with
// its photos, or that folder zipped), a Day One export (its zip, or its
// journal JSON alone) and a jrnl JSON export. One transaction per import:
// a file that cannot be read as a whole leaves the store as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class Store;

struct ImportSkip {
  std::string entry;   // how the person finds it in their file (a file name, a date, a title)
  std::string reason;  // lower case, ends with a full stop
};

struct ImportResult {
  std::int64_t pages = 0;    // pages that came in (already present ones are not counted)
  std::int64_t photos = 0;   // photos that came in with them
  std::int64_t present = 0;  // pages that were here already (from an earlier import), left as they are
  std::vector<ImportSkip> skipped;
};

// The file as a whole is not one we can read; nothing was written.
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A folder, a .zip or a .json on disk.
ImportResult import_path(Store& store, const std::filesystem::path& path);
// One file's bytes as a browser uploads it; `name` is its file name (it may
// be empty), used only to say what was read.
ImportResult import_bytes(Store& store, std::string_view bytes, std::string_view name);
