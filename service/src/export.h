// Pages as Markdown files a person keeps: one file per page, its photos as
// JPEG files beside it, and an index by day.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.h"

// One line of text as Markdown that renders as exactly that text.
std::string markdown_escape_line(std::string_view line);

// A page's whole Markdown file; photo_names are the files its photos are
// written to, in order.
std::string page_markdown(const JournalPage& page, const std::vector<std::string>& photo_names);

// Reading an export back (the inverse of the above, for what it writes).

// The text of a line markdown_escape_line wrote; a backslash ending the
// line (a hard line break) is dropped.
std::string markdown_unescape_line(std::string_view line);

struct ExportedPage {
  std::string title, day_key, body;
  std::vector<std::string> photo_names;  // as linked, in order
};

// Nullopt when the text is not a page file as export writes it.
std::optional<ExportedPage> read_page_markdown(std::string_view text);

// The day and entry id in a page file's name (`2026-12-14-<entry id>.md`).
struct PageFileName {
  std::string day_key, entry_id;
};
std::optional<PageFileName> read_page_file_name(std::string_view name);

struct ExportSummary {
  std::size_t pages = 0;
  std::size_t written = 0;    // files new or changed
  std::size_t unchanged = 0;  // files already holding the same bytes
};

// Writes every page from since_day on (all when empty) into dir. Each file
// goes through a temporary beside it and a rename, and a file that already
// holds the same bytes is left alone, so exporting again changes nothing and
// a failure part-way leaves every file either old or new, never half written.
ExportSummary export_journal(Store& store, const std::filesystem::path& dir, const std::string& since_day);
