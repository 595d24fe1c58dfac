/*
 * Brings journal pages and their photos into the store from a folder, a zip or a single JSON file.
 * import_path and import_bytes look at the first bytes to pick the kind of input, and a folder or
 * zip becomes a Source, which lists its file names once, sorted, and then reads files on demand
 * under size limits. Importer runs inside one store transaction: it finds out which format it has,
 * turns each entry into an ImportedPage, and hands it to add_page, where the three formats meet.
 * An ImportError ends the whole import, while skip leaves out one page or photo, records why and
 * lets the rest go on.
 */
#include "import.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "actions.h"
#include "day_keys.h"
#include "export.h"
#include "secrets.h"
#include "store.h"
#include "time_zones.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What one file inside an import may hold. Nothing is ever unpacked to disk:
// entries are read into memory, each only up to its limit, so an archive
// that claims little and inflates to much is stopped at the limit.
constexpr std::size_t max_journal_bytes = 256u << 20;
// Also the limit for an index.md, which read_export reads with the same constant.
constexpr std::size_t max_page_file_bytes = 8u << 20;
// Base64 carries 3 bytes in 4 characters, so a limit of 400 characters would allow 300 bytes.
// Dividing first counts whole groups of four only.
constexpr std::size_t max_photo_bytes = max_photo_base64 / 4 * 3;  // what `photo` takes over HTTP
// The shift is done in std::size_t because 16 << 30 is 2 to the 34th, which does not fit a 32-bit
// int.
constexpr std::size_t max_total_bytes = std::size_t{16} << 30;
constexpr std::size_t max_entries = 1000000;

// Changes A to Z only and leaves other bytes alone, so UTF-8 text passes through whole and the
// locale plays no part.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A file on disk, up to limit bytes.
std::optional<std::string> read_file(const fs::path& file, std::size_t limit) {
  // The two ways to fail are kept apart: nullopt means the file is over the limit, so the caller
  // can word that itself, and ImportError means it could not be opened or read.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ImportError(file.filename().string() + " cannot be read.");
  std::string out;
  char buffer[1 << 16];
  // The last read usually comes up short and sets the fail state, yet gcount still says how many
  // bytes arrived. Without the second test the tail of the file would be lost: a file of 70000
  // bytes gives 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (out.size() + static_cast<std::size_t>(in.gcount()) > limit) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw ImportError(file.filename().string() + " cannot be read.");
  return out;
}

// The files of a folder or a zip, by their '/'-separated names within it.
class Source {
 public:
  virtual ~Source() = default;
  const std::vector<std::string>& names() const { return names_; }
  // The binary search holds only on sorted names, so a subclass must call sort_names after its
  // last add_name and before anyone asks.
  bool has(const std::string& name) const { return std::binary_search(names_.begin(), names_.end(), name); }
  // Nullopt when the file holds more than limit bytes; ImportError when it
  // cannot be read (a damaged archive).
  std::optional<std::string> read(const std::string& name, std::size_t limit) {
    auto bytes = read_entry(name, limit);
    if (bytes) {
      // The total runs over the life of the source and counts each successful read, the index
      // files and journals as well as pages and photos. A file refused for its own limit adds
      // nothing.
      total_ += bytes->size();
      if (total_ > max_total_bytes) throw ImportError("the export unpacks to more than 16 GiB.");
    }
    return bytes;
  }

 protected:
  virtual std::optional<std::string> read_entry(const std::string& name, std::size_t limit) = 0;
  // Names are kept as the source gives them, with '/' between folders. The count is checked
  // against the names kept so far, so the ones dropped below do not use it up.
  void add_name(std::string name) {
    if (names_.size() >= max_entries) throw ImportError("the export holds more than a million files.");
    // Files a Mac adds when it zips a folder are not part of the export.
    if (name.starts_with("__MACOSX/") || fs::path(name).filename().string().starts_with("._")) return;
    names_.push_back(std::move(name));
  }
  void sort_names() { std::sort(names_.begin(), names_.end()); }

 private:
  std::vector<std::string> names_;
  std::size_t total_ = 0;
};

// Holds the archive open for its whole life and unpacks an entry only when it is read. The names
// come from the archive's directory, listed once by the constructor.
class ZipSource : public Source {
 public:
  // From a file on disk, or from bytes that outlive this.
  explicit ZipSource(const fs::path& file) {
    int error = 0;
    zip_ = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip_) {
      zip_error_t why;
      zip_error_init_with_code(&why, error);
      std::string text = zip_error_strerror(&why);
      zip_error_fini(&why);
      throw ImportError("the zip cannot be read (" + lower_ascii(text) + ").");
    }
    list();
  }
  explicit ZipSource(std::string_view bytes) {
    zip_error_t why;
    zip_error_init(&why);
    // The 0 tells libzip not to free the buffer: it stays the caller's, and libzip reads from it
    // for as long as the archive is open.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &why);
    if (source) zip_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &why);
    if (!zip_) {
      // zip_open_from_source takes over the source only when it succeeds. After a failure it is
      // still ours to free, and after a success zip_discard releases it with the archive.
      if (source) zip_source_free(source);
      std::string text = zip_error_strerror(&why);
      zip_error_fini(&why);
      throw ImportError("the zip cannot be read (" + lower_ascii(text) + ").");
    }
    zip_error_fini(&why);
    list();
  }
  // zip_discard closes the archive without writing anything back, which is all a read-only one
  // needs.
  ~ZipSource() override { zip_discard(zip_); }
  // A copy would hold the same zip_ handle, and both destructors would discard it.
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

 protected:
  std::optional<std::string> read_entry(const std::string& name, std::size_t limit) override {
    auto index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    // The unique_ptr closes the entry on each way out: the normal return, the early nullopt at the
    // limit and the throw for damaged data.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(zip_, index, 0), zip_fclose);
    if (!file)
      throw ImportError(name + " in the zip cannot be read (" + lower_ascii(zip_strerror(zip_)) + ").");
    std::string out;
    char buffer[1 << 16];
    for (;;) {
      zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
      if (got < 0)
        throw ImportError(name + " in the zip is damaged (" + lower_ascii(zip_file_strerror(file.get())) +
                          ").");
      if (got == 0) break;
      // The size the archive declares is not trusted: counting what comes
      // out is what stops a zip bomb.
      if (out.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  void list() {
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
      // A name ending in '/' is a folder's own entry, which holds no bytes to import. An entry
      // with a missing or empty name could not be asked for later, so it is left out too.
      if (!name || !*name || std::string_view(name).ends_with('/')) continue;
      add_name(name);
    }
    sort_names();
  }

  zip_t* zip_ = nullptr;
};

// Walks the folder once in the constructor and keeps names relative to root_, so the importer sees
// the same kind of names as from a zip.
class FolderSource : public Source {
 public:
  explicit FolderSource(fs::path root) : root_(std::move(root)) {
    std::error_code error;
    fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, error), end;
    if (error) throw ImportError("the folder cannot be read (" + error.message() + ").");
    for (; it != end; it.increment(error)) {
      if (error) throw ImportError("the folder cannot be read (" + error.message() + ").");
      // Depth 0 is what lies directly in the root. A folder met at depth 4 is not entered, so
      // a/b/c/d/page.md is still listed and anything one folder further down is not.
      if (it.depth() > 3) it.disable_recursion_pending();
      // generic_string gives '/' separators on each platform, which directory_of, base_name and
      // the "photos/" lookup rely on.
      if (it->is_regular_file(error)) add_name(it->path().lexically_relative(root_).generic_string());
    }
    sort_names();
  }

 protected:
  std::optional<std::string> read_entry(const std::string& name, std::size_t limit) override {
    // Only names listed from the folder itself are opened.
    if (!has(name)) return std::nullopt;
    return read_file(root_ / name, limit);
  }

 private:
  fs::path root_;
};

// Keeps the trailing slash, so directory_of plus base_name gives the name back: "trip/a.md" splits
// into "trip/" and "a.md". A name at the top has the empty directory, and joining it to a file
// name needs no special case.
std::string directory_of(const std::string& name) {
  auto slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

std::string base_name(const std::string& name) { return name.substr(directory_of(name).size()); }

// Strict UTF-8: besides stray and missing continuation bytes it refuses overlong forms, surrogates
// and points above 0x10FFFF. Empty text is valid.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow, and 9 marks a byte that cannot lead,
    // such as 0x80 or 0xFF.
    std::size_t extra = c < 0x80             ? 0
                        : (c & 0xE0) == 0xC0 ? 1
                        : (c & 0xF0) == 0xE0 ? 2
                        : (c & 0xF8) == 0xF0 ? 3
                                             : 9;
    // Lead bytes 0xC0 and 0xC1 could only write ASCII in two bytes, so they are refused here; the
    // overlong forms of three and four bytes show only once the point is known. The last test
    // keeps the loop below from reading past the end.
    if (extra == 9 || (extra == 1 && c < 0xC2) || (extra > 0 && i + extra >= text.size())) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes. For E2 82 AC the point goes 0x2, 0x82, 0x20AC, which is the euro sign.
    std::uint32_t point = extra ? c & (0x3F >> extra) : c;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    if ((extra == 2 && (point < 0x800 || (point >= 0xD800 && point < 0xE000))) ||
        (extra == 3 && (point < 0x10000 || point > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

// Looks only at the start-of-image marker FF D8, so a file that passes may still be cut short or
// broken further on.
bool is_jpeg(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// The size a JPEG's frame header declares; 0 by 0 when it has none we find.
std::pair<std::int64_t, std::int64_t> jpeg_size(std::string_view bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Starts after the two bytes is_jpeg has checked, then hops from segment to segment. Each round
  // needs four bytes, the marker and its length, and anything that does not begin with 0xFF ends
  // the search.
  std::size_t i = 2;
  while (i + 4 <= bytes.size()) {
    if (at(i) != 0xFF) break;
    unsigned marker = at(i + 1);
    if (marker == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    // These markers stand alone, with no length after them. Reading one as a length would jump to
    // a wrong place.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      i += 2;
      continue;
    }
    std::size_t length = at(i + 2) << 8 | at(i + 3);
    // C0 to CF are the frame headers, except C4, C8 and CC, which are used for other things and
    // would give a nonsense size.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // After the marker and length come one byte of sample precision, the height and then the
    // width, each of two bytes, high byte first. The pair is returned as width, height: 02 58 03
    // 20 gives 800 by 600.
    if (frame && i + 9 <= bytes.size()) return {at(i + 7) << 8 | at(i + 8), at(i + 5) << 8 | at(i + 6)};
    // The length counts its own two bytes but not the two of the marker, hence the 2 added.
    i += 2 + length;
  }
  return {0, 0};
}

// A stable entry id, shaped as the service's UUIDs are, for a page that
// comes from elsewhere: the same page imported again gets the same id.
std::string derived_entry_id(const std::string& key) {
  // Only 32 characters of the hash are used, cut into groups of 8, 4, 4, 4 and 12. The key must be
  // built the same way for good: a change to it, or to the prefixes the callers put in front,
  // gives pages already imported new ids.
  std::string hex = token_hash(key).substr(0, 32);
  hex[12] = '8';  // version 8: made by us, not random
  // A UUID's fourth group must begin with 8, 9, a or b. The character code picks one: 'c' is 99,
  // 99 % 4 is 3, so it becomes 'b'.
  hex[16] = "89ab"[hex[16] % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Takes seconds already shifted to local time. Flooring rather than truncating matters before
// 1970: -1 belongs to 1969-12-31, and truncation would put it on 1970-01-01.
std::string day_of(std::int64_t local_seconds) {
  auto days = std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds(std::chrono::seconds(local_seconds)));
  std::chrono::year_month_day date{days};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Digits at a place in a text, as a number; nullopt when any is not one.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    out = out * 10 + (text[i] - '0');
  }
  return out;
}

// Seconds since 1970 of a day key and a time of day, read as UTC.
std::optional<std::int64_t> seconds_of(std::string_view day, int hour, int minute, int second) {
  // is_day_key has to come first, because the digits below are dereferenced without a check.
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (!is_day_key(day) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*digits(day, 0, 4)),
                                   std::chrono::month(static_cast<unsigned>(*digits(day, 5, 2))),
                                   std::chrono::day(static_cast<unsigned>(*digits(day, 8, 2)))};
  auto days = std::chrono::sys_days(date).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(days).count() + std::int64_t{hour} * 3600 +
         std::int64_t{minute} * 60 + second;
}

// ISO 8601 in UTC as Day One writes it: 2024-05-01T21:30:00Z, perhaps with
// fractions of a second.
std::optional<std::int64_t> utc_instant(std::string_view text) {
  // Checks the fixed punctuation only; the digits are checked next and the date itself in
  // seconds_of. The shortest form, 2024-05-01T21:30:00Z, is 20 characters long.
  if (text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text.back() != 'Z')
    return std::nullopt;
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!hour || !minute || !second) return std::nullopt;
  // What stands between the seconds and the Z: empty, or a point with at least one digit. In
  // 2024-05-01T21:30:00.250Z it is ".250", which is checked and then dropped, as times are kept in
  // whole seconds.
  std::string_view tail = text.substr(19, text.size() - 20);
  if (!tail.empty() && (tail[0] != '.' || tail.size() < 2 || !digits(tail, 1, tail.size() - 1)))
    return std::nullopt;
  return seconds_of(text.substr(0, 10), *hour, *minute, *second);
}

// Markdown's backslash escapes undone: Day One writes its text as Markdown.
std::string markdown_text(std::string_view text) {
  // Only a backslash before ASCII punctuation is an escape. "1\. May" becomes "1. May", while
  // "C:\temp" keeps its backslash, and "\\" gives one backslash because the second is copied
  // without being looked at again.
  static constexpr std::string_view punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && punctuation.find(text[i + 1]) != std::string_view::npos)
      ++i;
    out += text[i];
  }
  return out;
}

std::string trim_end(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

// Serves one import: each run moves result_ out, so a second run on the same object would not
// start from a clean result.
class Importer {
 public:
  // The clock is read once, so the photos and the pages of an export taken in by one run share the
  // same time.
  explicit Importer(Store& store) : store_(store), now_(now_seconds()) {}

  ImportResult run(Source& source) {
    store_.in_one_transaction([&] { read(source); });
    return std::move(result_);
  }

  // A journal's JSON that is the whole file.
  ImportResult run_json(std::string_view bytes, const std::string& name) {
    store_.in_one_transaction([&] { read_journal(parse_journal(bytes, name), name, nullptr, ""); });
    return std::move(result_);
  }

 private:
  // A photo is read only once its page is in: a page already here costs
  // no reading of its photos.
  struct Photo {
    std::string entry;    // how a skip names it
    std::string file;     // its name in the source
    std::string problem;  // why it cannot come in, when there is one
  };

  void read(Source& source) {
    std::vector<std::string> page_files, journals;
    for (const auto& name : source.names()) {
      // A page file is known by its base name alone, at whatever depth the source lists it.
      if (read_page_file_name(base_name(name))) page_files.push_back(name);
      // A journal lies at the top or one folder down, as when a zip wraps its folder; JSON files
      // deeper than that are not looked at.
      if (lower_ascii(name).ends_with(".json") && std::count(name.begin(), name.end(), '/') <= 1)
        journals.push_back(name);
    }
    // Page files win: when there is even one, JSON files in the same source are not read.
    if (!page_files.empty()) return read_export(source, page_files);

    bool any = false;
    for (const auto& name : journals) {
      auto bytes = source.read(name, max_journal_bytes);
      if (!bytes) throw ImportError(name + " is larger than 256 MiB.");
      json journal = parse_journal(*bytes, name);
      // JSON without entries is passed over, but broken JSON has already ended the import in
      // parse_journal, and entries that are not an array end it in read_journal.
      if (!journal.is_object() || !journal.contains("entries")) continue;  // some other JSON
      read_journal(journal, name, &source, directory_of(name));
      any = true;
    }
    if (!any)
      throw ImportError("there are no pages here: no page files written by export and no journal json.");
  }

  // --- our own export ------------------------------------------------------

  void read_export(Source& source, const std::vector<std::string>& page_files) {
    // The index keeps the pages of a day in the order they were written;
    // files it does not list follow by name.
    std::vector<std::string> order;
    // Makes sure each page is read once, though an index may link it twice and the final pass goes
    // over all page files again.
    std::set<std::string> placed;
    std::set<std::string> folders;
    for (const auto& name : page_files) folders.insert(directory_of(name));
    for (const auto& folder : folders) {
      if (!source.has(folder + "index.md")) continue;
      auto index = source.read(folder + "index.md", max_page_file_bytes);
      if (!index) continue;
      std::string_view text = *index;
      // Looks at the target of each Markdown link, the text between "](" and the next ")". Links
      // that lead to no page file in this source are ignored, so an edited index can change the
      // order but not bring in other files.
      for (std::size_t at = text.find("]("); at != std::string_view::npos; at = text.find("](", at + 2)) {
        std::size_t end = text.find(')', at);
        if (end == std::string_view::npos) break;
        std::string name = folder + std::string(text.substr(at + 2, end - at - 2));
        if (source.has(name) && read_page_file_name(base_name(name)) && placed.insert(name).second)
          order.push_back(name);
      }
    }
    for (const auto& name : page_files)
      if (placed.insert(name).second) order.push_back(name);

    for (const auto& name : order) read_export_page(source, name);
  }

  void read_export_page(Source& source, const std::string& name) {
    auto file = read_page_file_name(base_name(name));
    auto bytes = source.read(name, max_page_file_bytes);
    if (!bytes) return skip(name, "the file is larger than 8 MiB.");
    if (!valid_utf8(*bytes)) return skip(name, "the file is not utf-8 text.");
    auto page = read_page_markdown(*bytes);
    if (!page) return skip(name, "the file is not a page as export writes it.");
    // The day is written both in the name and in the text. When they disagree there is no telling
    // which one is meant, so the page is skipped.
    if (page->day_key != file->day_key)
      return skip(name, "the day in the file is not the day in its name.");
    if (utf16_length(page->title) > max_title_units)
      return skip(name, "the title is longer than 120 characters.");

    std::vector<Photo> photos;
    for (std::size_t n = 0; n < page->photo_names.size(); ++n) {
      // A photo's link is taken relative to the page's folder and must match a listed name. A
      // missing file is noted as a problem, not a reason to refuse the page, and is reported only
      // if the page turns out to be new.
      Photo photo{name + ", photo " + std::to_string(n + 1), directory_of(name) + page->photo_names[n], ""};
      if (!source.has(photo.file)) photo.problem = "its file " + page->photo_names[n] + " is not there.";
      photos.push_back(std::move(photo));
    }
    // The page keeps the entry id from its file name, while the journal formats must derive one.
    // add_page fills in the client id and the body length left blank here.
    add_page(name, {file->entry_id, "", page->title, page->body, page->day_key, 0, now_}, &source, photos);
  }

  // --- journals in JSON: Day One and jrnl -------------------------------

  static json parse_journal(std::string_view bytes, const std::string& name) {
    json journal = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (journal.is_discarded()) throw ImportError(name + " is not valid json (it may be cut short).");
    return journal;
  }

  // source is where the photos are (none for a JSON file on its own).
  void read_journal(const json& journal, const std::string& name, Source* source,
                    const std::string& folder) {
    if (!journal.is_object() || !journal.contains("entries") || !journal["entries"].is_array())
      throw ImportError(name + " is not a day one or jrnl journal (it has no entries).");
    const json& entries = journal["entries"];
    // Metadata marks Day One, and without it tags mark jrnl. With neither, the first entry that is
    // an object decides by whether it has a creationDate, and the whole journal is then read that
    // way.
    bool day_one = journal.contains("metadata");
    if (!day_one && !journal.contains("tags"))
      for (const auto& entry : entries)
        if (entry.is_object()) {
          day_one = entry.contains("creationDate");
          break;
        }

    // Day One names its photos by their MD5 in photos/ beside the journal.
    std::map<std::string, std::string> photo_files;
    if (source)
      for (const auto& file : source->names())
        if (file.starts_with(folder + "photos/")) {
          // Keys are the file names without extension in lower case, to match md5 values lowered
          // the same way. If two files share a stem, the first by name is kept.
          std::string stem = fs::path(file).stem().string();
          photo_files.emplace(lower_ascii(stem), file);
        }

    for (std::size_t i = 0; i < entries.size(); ++i) {
      const json& entry = entries[i];
      std::string label = "entry " + std::to_string(i + 1);
      if (!entry.is_object()) {
        skip(label, "the entry is not an object.");
        continue;
      }
      if (day_one)
        read_day_one_entry(entry, label, source, photo_files);
      else
        read_jrnl_entry(entry, label);
    }
  }

  // Nullopt for a missing member and for one that is not a string. Where that difference matters,
  // the callers look at the entry again.
  static std::optional<std::string> text_member(const json& entry, const char* name) {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  void read_day_one_entry(const json& entry, std::string label, Source* source,
                          const std::map<std::string, std::string>& photo_files) {
    auto created = text_member(entry, "creationDate");
    // Skips name the entry by its date once there is one, as that is easier to find in a journal
    // than a position.
    if (created) label = *created;
    auto instant = created ? utc_instant(*created) : std::nullopt;
    if (!instant) return skip(label, "its creationDate is not a date and time in utc.");
    auto text = text_member(entry, "text").value_or("");
    if (entry.contains("text") && !entry["text"].is_string()) return skip(label, "its text is not a text.");

    // The page's day is the date where it was written.
    std::int64_t offset = 0;
    if (auto zone_name = text_member(entry, "timeZone")) {
      auto zone = zones_.find(*zone_name);
      // An unknown zone is cached as well, as nullopt, so each zone name is looked up once per
      // import.
      if (zone == zones_.end()) zone = zones_.emplace(*zone_name, TimeZone::named(*zone_name)).first;
      // A zone this system does not know: the day in UTC.
      if (zone->second) offset = zone->second->offset_at(*instant);
    }

    // Photos in the order the text places them, then any it does not place.
    std::vector<std::string> order;
    std::map<std::string, const json*> by_id;
    if (entry.contains("photos") && entry["photos"].is_array())
      for (const auto& photo : entry["photos"])
        if (photo.is_object() && photo.contains("identifier") && photo["identifier"].is_string()) {
          // The first photo with an identifier wins in by_id, though order may hold it twice; the
          // search through placed further down drops the repeat.
          by_id.emplace(photo["identifier"].get<std::string>(), &photo);
          order.push_back(photo["identifier"].get<std::string>());
        }
    std::vector<std::string> placed;
    std::string kept;
    bool drop_blank = false;
    // The <= gives the text after the last line break its turn, even when it is empty. "a\nb"
    // yields "a" and "b", and then start is one past the size and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      // ![](dayone-moment://ID) marks a photo's place; the page shows its
      // photos under the words, so the mark goes (its line too, when alone).
      bool marked = false;
      for (std::size_t at = line.find("![](dayone-moment:"); at != std::string::npos;
           at = line.find("![](dayone-moment:")) {
        std::size_t close = line.find(')', at);
        if (close == std::string::npos) break;
        std::string target = line.substr(at + 18, close - at - 18);
        std::string id = target.substr(target.find_first_not_of('/') == std::string::npos
                                           ? target.size()
                                           : target.find_first_not_of('/'));
        if (by_id.contains(id) && std::find(placed.begin(), placed.end(), id) == placed.end())
          placed.push_back(id);
        // Each mark is removed whether or not its id is known. That also moves the loop on, since
        // it searches the line from its start each time.
        line.erase(at, close + 1 - at);
        marked = true;
      }
      bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
      if (marked && blank) {
        // A mark between blank lines leaves one blank line, not two.
        drop_blank = kept.empty() || kept.ends_with("\n\n");
      } else if (blank && drop_blank) {
        // Only one blank line is swallowed after a mark. The lines "a", blank, mark, blank, "b"
        // are kept as "a", blank, "b".
        drop_blank = false;
      } else {
        kept += line + "\n";
        drop_blank = false;
      }
      start = end + 1;
    }
    // What the text did not place follows in the order of the photos list, each id once.
    for (const auto& id : order)
      if (std::find(placed.begin(), placed.end(), id) == placed.end()) placed.push_back(id);

    // A first line that is a heading is the title.
    std::string title, body = kept;
    std::size_t first_end = kept.find('\n');
    std::string first = kept.substr(0, first_end);
    // The index of the first character that is not '#' is also the number of hashes. "## Trip"
    // gives 2 with a space after it, so the title is "Trip"; "#tag" has no space and stays in the
    // body. Escapes are undone only after this, so a first line starting "\#" is not taken for a
    // heading.
    std::size_t hashes = first.find_first_not_of('#');
    if (hashes != std::string::npos && hashes >= 1 && hashes <= 6 && first[hashes] == ' ') {
      std::size_t words = first.find_first_not_of(' ', hashes);
      if (words != std::string::npos) title = markdown_text(trim_end(first.substr(words)));
      // There is a line break to cut at, because each kept line was given one. A heading with no
      // words is removed too and leaves the title empty.
      body = kept.substr(first_end + 1);
    }
    // Leading line breaks go but leading spaces stay, as they may indent the first line. The min
    // turns npos, for a body of line breaks only, into an empty substring.
    body = markdown_text(trim_end(body.substr(std::min(body.find_first_not_of("\r\n"), body.size()))));

    // Without a uuid the date and the raw text stand in, so an entry edited since the last import
    // would come in as a new page.
    std::string key = text_member(entry, "uuid").value_or(*created + "\n" + text);
    std::vector<Photo> photos;
    for (std::size_t n = 0; n < placed.size(); ++n) {
      // placed holds only ids found in by_id, so the lookup cannot insert a null pointer.
      const json& about = *by_id[placed[n]];
      Photo photo{label + ", photo " + std::to_string(n + 1), "", ""};
      std::string type = lower_ascii(text_member(about, "type").value_or("jpeg"));
      auto md5 = text_member(about, "md5");
      auto file = md5 ? photo_files.find(lower_ascii(*md5)) : photo_files.end();
      // A type is repeated in the message only when it is a short plain word, so odd text from the
      // file does not end up in the report.
      bool plain_type = !type.empty() && type.size() <= 12 &&
                        type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
      if (type != "jpeg" && type != "jpg")
        photo.problem = plain_type ? "it is a " + type + ", not a jpeg." : "it is not a jpeg.";
      else if (!source || file == photo_files.end())
        photo.problem = "its file is not in the export.";
      else
        photo.file = file->second;
      photos.push_back(std::move(photo));
    }
    // The day uses the local offset and the time stays the UTC instant. An entry at 21:30 UTC in a
    // zone three hours ahead is 00:30 there, so its page belongs to the next day.
    add_page(label,
             titled({derived_entry_id("dayone:" + key), "", title, body, day_of(*instant + offset), 0,
                     *instant}),
             source, photos);
  }

  void read_jrnl_entry(const json& entry, std::string label) {
    auto date = text_member(entry, "date");
    auto time = text_member(entry, "time").value_or("00:00");
    auto title = text_member(entry, "title").value_or("");
    auto body = text_member(entry, "body").value_or("");
    if (date) label = *date + " " + time + (title.empty() ? "" : " " + title);
    if (!date || !is_day_key(*date)) return skip(label, "its date is not a day in the form yyyy-mm-dd.");
    auto hour = digits(time, 0, 2), minute = digits(time, 3, 2);
    // The size and colon are checked along with the digits, so "9:05" and "09:05:30" are refused.
    // jrnl gives no zone, so the time is read as UTC and the page keeps the entry's own date.
    auto at = time.size() == 5 && time[2] == ':' && hour && minute ? seconds_of(*date, *hour, *minute, 0)
                                                                   : std::nullopt;
    if (!at) return skip(label, "its time is not a time in the form hh:mm.");
    // text_member turned a wrong type into empty text above; without this test such an entry would
    // come in with its words missing.
    if ((entry.contains("title") && !entry["title"].is_string()) ||
        (entry.contains("body") && !entry["body"].is_string()))
      return skip(label, "its title or body is not a text.");
    body = trim_end(body.substr(std::min(body.find_first_not_of(" \r\n"), body.size())));
    // jrnl has no id of its own: the entry's words and time make one.
    std::string key = *date + " " + time + "\n" + title + "\n" + body;
    add_page(label, titled({derived_entry_id("jrnl:" + key), "", title, body, *date, 0, *at}), nullptr, {});
  }

  // A title longer than the service's limit opens the body instead.
  static ImportedPage titled(ImportedPage page) {
    // No words are lost: the long title becomes the body's first paragraph. add_page measures the
    // body afterwards, so the joined text must still fit the body limit.
    if (utf16_length(page.title) > max_title_units) {
      page.body = page.title + (page.body.empty() ? "" : "\n\n" + page.body);
      page.title.clear();
    }
    return page;
  }

  // --- every format -------------------------------------------------------

  void add_page(const std::string& label, ImportedPage page, Source* source,
                const std::vector<Photo>& photos) {
    // Pages from an import have no client that sent them. Deriving the client id from the entry id
    // keeps it the same on each import.
    if (page.client_id.empty()) page.client_id = "import:" + page.entry_id;
    page.body_length = utf16_length(page.body);
    if (page.body_length > max_body_units) return skip(label, "the text is longer than 100000 characters.");
    // False means the store did not add the page, which counts as already present; its photos are
    // then neither read nor reported. The page goes in before its photos because they are attached
    // by its entry id.
    if (!store_.add_imported_page(page)) {
      ++result_.present;
      return;
    }
    ++result_.pages;
    for (const auto& photo : photos) {
      if (!photo.problem.empty()) {
        skip(photo.entry, photo.problem);
        continue;
      }
      // source may be null here only when there is nothing to read: jrnl entries pass no photos,
      // and a Day One journal on its own gives each photo a problem.
      auto bytes = source->read(photo.file, max_photo_bytes);
      if (!bytes) {
        skip(photo.entry, "it is larger than 9 MiB.");
        continue;
      }
      if (!is_jpeg(*bytes)) {
        skip(photo.entry, "it is not a jpeg.");
        continue;
      }
      // The size is 0 by 0 when no frame header is found, and the photo is stored all the same.
      auto [width, height] = jpeg_size(*bytes);
      store_.add_photo(page.entry_id, std::nullopt, *bytes, width, height, now_);
      ++result_.photos;
    }
  }

  // Names and types come from the file: a line break in one would make a
  // line of its own where the skips are printed.
  void skip(std::string entry, std::string reason) {
    // Both texts are copies, so the caller's strings stay as they are. The cast to unsigned
    // matters where char is signed: without it the bytes of UTF-8 letters would be negative and
    // turn into spaces.
    for (std::string* text : {&entry, &reason})
      for (char& c : *text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    result_.skipped.push_back({std::move(entry), std::move(reason)});
  }

  Store& store_;
  std::int64_t now_;
  ImportResult result_;
  // Zones by the name the journal uses, with nullopt for names the system does not know.
  std::map<std::string, std::optional<TimeZone>> zones_;
};

// The first signature opens a zip with entries. The second is the end record, which comes first in
// an empty zip; that one then fails for having no pages, not for its format.
bool looks_like_zip(std::string_view bytes) {
  return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06");
}

}  // namespace

// A symbolic link is followed, since fs::status looks at what it points to.
ImportResult import_path(Store& store, const fs::path& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  if (error || !fs::exists(status))
    throw ImportError("there is no file or folder at " + path.string() + ".");
  if (fs::is_directory(status)) {
    FolderSource folder(path);
    return Importer(store).run(folder);
  }
  // A zip is read where it lies, one entry at a time; a JSON file whole.
  std::ifstream in(path, std::ios::binary);
  // A file under four bytes, or one that cannot be opened, leaves gcount short, so only what was
  // read is compared. Opening failures are then reported by read_file.
  char magic[4] = {};
  in.read(magic, sizeof magic);
  if (looks_like_zip(std::string_view(magic, static_cast<std::size_t>(in.gcount())))) {
    ZipSource zip(path);
    return Importer(store).run(zip);
  }
  auto bytes = read_file(path, max_journal_bytes);
  if (!bytes) throw ImportError(path.filename().string() + " is larger than 256 MiB.");
  return import_bytes(store, *bytes, path.filename().string());
}

// The bytes must stay in place until this returns, as ZipSource reads from them without copying.
// The name is used only in messages.
ImportResult import_bytes(Store& store, std::string_view bytes, std::string_view name) {
  std::string label = name.empty() ? "the file" : std::string(name);
  if (looks_like_zip(bytes)) {
    ZipSource zip(bytes);
    return Importer(store).run(zip);
  }
  // Both journal formats are a JSON object, so the first character after white space must be '{'.
  // This gives other files a clearer message than a failed parse, and the npos test keeps blank
  // input from being indexed.
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos ||
      bytes[bytes.find_first_not_of(" \t\r\n")] != '{')
    throw ImportError(label + " is not a zip or a journal in json.");
  return Importer(store).run_json(bytes, label);
}
