/*
 * Writes the journal into a folder as Markdown pages, JPEG photos and an index, and reads such
 * pages and file names back. export_journal walks the store's pages and puts each file through one
 * FileWriter, which leaves a file alone when it already holds the same bytes. Text is escaped line
 * by line on the way out and unescaped the same way on the way in, so page_markdown and
 * read_page_markdown must change together. The index is written last, and then the folder is
 * synced.
 */
#include "export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "day_keys.h"

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string reference(unsigned char c) { return "&#" + std::to_string(c) + ";"; }

// Punctuation that means something anywhere in a line.
bool special_anywhere(char c) {
  static constexpr std::string_view set = "\\`*_[]<>#!|~&";
  return set.find(c) != std::string_view::npos;
}

// Entry ids are the service's UUIDs; a file name is made of nothing else.
bool safe_entry_id(const std::string& id) {
  // With no '/' or '.' allowed, an id cannot point outside the export folder. Upper-case hex is
  // refused too.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

// read_page_file_name takes this apart by position, so day, hyphen and id must keep their places.
std::string page_file(const JournalPage& page) { return page.day_key + "-" + page.entry_id + ".md"; }

std::string photo_file(const JournalPage& page, std::size_t n) {
  return page.day_key + "-" + page.entry_id + "-" + std::to_string(n) + ".jpg";
}

// Writes whole files or none. DORVELLE_PAIRING_WRITE_LIMIT (bytes) makes the
// writes fail as a full disk would once that much has gone out: how the tests
// cut an export part-way.
class FileWriter {
 public:
  explicit FileWriter(fs::path dir) : dir_(std::move(dir)) {
    if (const char* limit = std::getenv("DORVELLE_PAIRING_WRITE_LIMIT")) {
      std::size_t value = 0;
      auto [end, error] = std::from_chars(limit, limit + std::strlen(limit), value);
      // The limit counts only when the whole text is a number; "12k" or an empty value leaves it
      // unset.
      if (error == std::errc() && *end == '\0') limit_ = value;
    }
  }

  // True when the file was written, false when it held these bytes already.
  bool put(const std::string& name, const std::string& bytes) {
    fs::path target = dir_ / name;
    if (holds(target, bytes)) return false;
    // The temporary file lies in the target's own folder, so the rename stays on one file system
    // and replaces the old file in a single step.
    std::string temp = (dir_ / ("." + name + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) fail(name, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1 << 16);
      if (limit_) {
        // used_ runs on across all files of this writer. With a limit of 100 and two files of 60
        // bytes, the second gets 40 bytes out and then fails here.
        if (used_ >= *limit_) abandon(fd, temp, name, ENOSPC);
        chunk = std::min(chunk, *limit_ - used_);
      }
      ssize_t wrote = ::write(fd, bytes.data() + done, chunk);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        abandon(fd, temp, name, errno);
      }
      // A write may take fewer bytes than asked, so the loop goes on from what really went out.
      done += static_cast<std::size_t>(wrote);
      used_ += static_cast<std::size_t>(wrote);
    }
    // Synced before the rename, so that after a crash the final name does not stand for contents
    // that never reached the disk.
    if (::fsync(fd) != 0) abandon(fd, temp, name, errno);
    if (::close(fd) != 0) {
      // Kept aside because unlink may overwrite errno. The descriptor is not closed a second time
      // after a failed close.
      int error = errno;
      ::unlink(temp.c_str());
      fail(name, error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      int error = errno;
      ::unlink(temp.c_str());
      fail(name, error);
    }
    return true;
  }

  // The renames are only durable once the folder itself is on disk.
  void sync_folder() {
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    // The files are already in place, so a folder that cannot be opened is no reason to fail the
    // export.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

 private:
  static bool holds(const fs::path& file, const std::string& bytes) {
    std::error_code error;
    // Comparing sizes first spares reading a file that cannot match.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) != bytes.size() || error)
      return false;
    std::ifstream in(file, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.good() || in.eof() ? old == bytes : false;
  }

  // The error arrives by value, so close and unlink cannot disturb it before it is reported.
  [[noreturn]] static void abandon(int fd, const std::string& temp, const std::string& name, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    fail(name, error);
  }

  [[noreturn]] static void fail(const std::string& name, int error) {
    throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
  }

  fs::path dir_;
  std::optional<std::size_t> limit_;
  std::size_t used_ = 0;
};

std::string index_markdown(const std::vector<JournalPage>& pages) {
  std::string out = "# Journal\n";
  std::string day;
  for (const auto& page : pages) {
    // A heading starts whenever the day differs from the page before, so pages of one day must
    // come in a row or the day gets two headings.
    if (page.day_key != day) {
      day = page.day_key;
      out += "\n## " + day + "\n\n";
    }
    std::string title = page.title.empty() ? "*untitled*" : markdown_escape_line(page.title);
    out += "- [" + title + "](" + page_file(page) + ")\n";
  }
  return out;
}

}  // namespace

std::string markdown_escape_line(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && is_blank(line[first])) ++first;
  // Stopping at first keeps a line of only blanks from being written twice: for two spaces both
  // marks are 2, and the last loop adds nothing.
  std::size_t last = line.size();
  while (last > first && is_blank(line[last - 1])) --last;

  std::string out;
  // Blanks at either end would be dropped or read as indentation or a line
  // break, so they are written as character references.
  for (std::size_t i = 0; i < first; ++i) out += reference(static_cast<unsigned char>(line[i]));
  // A digit run then `.` or `)` at the start would begin a numbered list.
  std::size_t digits = first;
  while (digits < last && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // In "12. eggs" digits is 2, so the point there gets a backslash. The point in "3 eggs." stays
  // plain, since only the character right after the leading digits can begin a list.
  for (std::size_t i = first; i < last; ++i) {
    char c = line[i];
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += reference(byte);
    } else if (special_anywhere(c) || (i == first && (c == '-' || c == '+' || c == '=')) ||
               (i == digits && digits > first && (c == '.' || c == ')'))) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  for (std::size_t i = last; i < line.size(); ++i) out += reference(static_cast<unsigned char>(line[i]));
  return out;
}

std::string page_markdown(const JournalPage& page, const std::vector<std::string>& photo_names) {
  // An empty title leaves a bare "#", which read_page_markdown turns back into an empty title.
  std::string out = page.title.empty() ? "#" : "# " + markdown_escape_line(page.title);
  out += "\n\n*" + page.day_key + "*\n\n";
  // Lines keep their breaks: every line followed by another that is not
  // empty ends in a backslash, Markdown's hard line break.
  std::vector<std::string_view> lines;
  std::string_view body = page.body;
  // An empty body gives one empty line, and a trailing newline gives an empty last line, so the
  // reader can rebuild the body exactly.
  for (std::size_t start = 0;;) {
    std::size_t end = body.find('\n', start);
    lines.push_back(
        body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += markdown_escape_line(lines[i]);
    // No backslash is needed before an empty line, which already ends the paragraph. The unescape
    // drops this one, as it stands alone at the end of its line.
    if (!lines[i].empty() && i + 1 < lines.size() && !lines[i + 1].empty()) out += '\\';
  }
  for (std::size_t n = 0; n < photo_names.size(); ++n)
    out += "\n\n![photo " + std::to_string(n + 1) + "](" + photo_names[n] + ")";
  out += '\n';
  return out;
}

std::string markdown_unescape_line(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      // Every backslash the escape wrote starts a pair; one left alone at
      // the end is the hard line break.
      if (i + 1 < line.size()) out += line[++i];
      continue;
    }
    // An '&' from the text itself was written with a backslash and is consumed above, so a bare
    // "&#" can be a reference.
    if (c == '&' && line.substr(i).starts_with("&#")) {
      std::size_t end = line.find(';', i);
      unsigned value = 0;
      // Allows one to three digits. "&#32;" becomes a space, while "&#200;" is not below 0x80 and
      // is copied as it stands.
      if (end != std::string_view::npos && end > i + 2 && end - i <= 5) {
        auto [stop, error] = std::from_chars(line.data() + i + 2, line.data() + end, value);
        if (error == std::errc() && stop == line.data() + end && value < 0x80) {
          out += static_cast<char>(value);
          i = end;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

std::optional<ExportedPage> read_page_markdown(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  ExportedPage page;
  std::size_t heading_end = text.find('\n');
  if (heading_end == std::string_view::npos) return std::nullopt;
  std::string_view heading = text.substr(0, heading_end);
  if (heading != "#" && !heading.starts_with("# ")) return std::nullopt;
  if (heading != "#") page.title = markdown_unescape_line(heading.substr(2));

  std::string_view rest = text.substr(heading_end);
  // "\n\n*YYYY-MM-DD*\n\n"
  if (rest.size() < 16 || !rest.starts_with("\n\n*") || rest.substr(13, 3) != "*\n\n") return std::nullopt;
  page.day_key = rest.substr(3, 10);
  if (!is_day_key(page.day_key)) return std::nullopt;
  // Three characters before the day, ten for the day and three after it make 16.
  rest.remove_prefix(16);

  // Photo links close the page; the body cannot hold one, as its `!`, `[`
  // and `]` are escaped.
  for (;;) {
    // Links are taken off from the last to the first, and each name goes in at the front, so
    // photo_names ends up in page order.
    std::size_t at = rest.rfind("\n\n![photo ");
    if (at == std::string_view::npos || !rest.ends_with(')')) break;
    std::string_view link = rest.substr(at + 10);  // after "\n\n![photo "
    std::size_t close = link.find("](");
    if (close == std::string_view::npos || close == 0) break;
    std::string_view number = link.substr(0, close), name = link.substr(close + 2);
    name.remove_suffix(1);
    // A link that does not fit this form ends the search and stays in the body; it does not make
    // the page unreadable.
    if (number.find_first_not_of("0123456789") != std::string_view::npos || name.empty() ||
        name.find_first_of(") \t\n/") != std::string_view::npos)
      break;
    page.photo_names.insert(page.photo_names.begin(), std::string(name));
    rest = rest.substr(0, at);
  }

  for (std::size_t start = 0;;) {
    std::size_t end = rest.find('\n', start);
    page.body += markdown_unescape_line(
        rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    page.body += '\n';
    start = end + 1;
  }
  return page;
}

std::optional<PageFileName> read_page_file_name(std::string_view name) {
  // The least is 15: ten for the day, a hyphen, one character of id and ".md". The id is therefore
  // the size less 14.
  if (name.size() < 15 || !name.ends_with(".md") || name[10] != '-') return std::nullopt;
  PageFileName out{std::string(name.substr(0, 10)), std::string(name.substr(11, name.size() - 14))};
  if (!is_day_key(out.day_key) || !safe_entry_id(out.entry_id)) return std::nullopt;
  return out;
}

ExportSummary export_journal(Store& store, const fs::path& dir, const std::string& since_day) {
  fs::create_directories(dir);
  FileWriter writer(dir);
  ExportSummary summary;
  auto count = [&summary](bool written) { ++(written ? summary.written : summary.unchanged); };

  std::vector<JournalPage> listed;
  for (const JournalPage& page : store.journal("")) {
    if (!is_day_key(page.day_key) || !safe_entry_id(page.entry_id)) {
      std::cerr << "dorvelle-pairing-service: skipped a page with an unexpected id or day\n";
      continue;
    }
    // Day keys sort as text in date order. An empty since_day is less than any key, so every page
    // is then written.
    if (page.day_key < since_day) {
      // Written by an earlier export into this folder: it stays in the index.
      if (fs::exists(dir / page_file(page))) listed.push_back(page);
      continue;
    }
    std::vector<std::string> names;
    // Photos first, so a page's file never links to one not there yet.
    for (std::int64_t id : page.photo_ids) {
      // The size is read before the name is added, so photos are numbered from 1, as the links in
      // the page are.
      names.push_back(photo_file(page, names.size() + 1));
      auto jpeg = store.photo(id);
      // Throwing here leaves the files written so far in place and the index untouched.
      if (!jpeg) throw std::runtime_error("a photo vanished while exporting");
      count(writer.put(names.back(), *jpeg));
    }
    count(writer.put(page_file(page), page_markdown(page, names)));
    listed.push_back(page);
    ++summary.pages;
  }
  // Coming last, the index lists only pages whose files are already there.
  count(writer.put("index.md", index_markdown(listed)));
  writer.sync_folder();
  return summary;
}
