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
