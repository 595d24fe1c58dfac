// Export: pages saved over HTTP come out as Markdown files and JPEG files a
// person keeps, and the Markdown reads back as the very words written.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "export.h"
#include "service_harness.h"

namespace {

// Every file in a folder with its bytes and modification time.
struct Snapshot {
  std::map<std::string, std::string> bytes;
  std::map<std::string, fs::file_time_type> times;
};

Snapshot snapshot(const fs::path& dir) {
  Snapshot out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    out.bytes[name] = read_bytes(entry.path());
    out.times[name] = entry.last_write_time();
  }
  return out;
}

// Reads Markdown text back as CommonMark renders it, for the constructs an
// export writes: backslash escapes, numeric character references and a
// backslash at the end of a line (a hard line break, which ends the line).
std::string unescape_line(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      if (i + 1 == line.size()) break;  // hard line break
      char next = line[i + 1];
      if (std::ispunct(static_cast<unsigned char>(next))) {
        out += next;
        ++i;
        continue;
      }
    }
    if (c == '&' && i + 1 < line.size() && line[i + 1] == '#') {
      auto end = line.find(';', i);
      if (end != std::string::npos) {
        out += static_cast<char>(std::stoi(line.substr(i + 2, end - i - 2)));
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

struct ReadBack {
  std::string title, day, body;
  std::vector<std::string> photos;  // file names, in order
};

ReadBack read_page(std::string text) {
  ReadBack out;
  EXPECT_TRUE(text.ends_with("\n"));
  text.pop_back();
  std::size_t heading_end = text.find('\n');
  std::string heading = text.substr(0, heading_end);
  EXPECT_TRUE(heading == "#" || heading.starts_with("# ")) << heading;
  out.title = heading == "#" ? "" : unescape_line(heading.substr(2));
  std::smatch day;
  std::string rest = text.substr(heading_end);
  static const std::regex day_line(R"(^\n\n\*(\d{4}-\d{2}-\d{2})\*\n\n)");
  EXPECT_TRUE(std::regex_search(rest, day, day_line)) << rest;
  out.day = day[1];
  rest = day.suffix();
  static const std::regex photo_line(R"(\n\n!\[photo (\d+)\]\(([^)\s]+)\)$)");
  std::smatch photo;
  while (std::regex_search(rest, photo, photo_line)) {
    out.photos.insert(out.photos.begin(), photo[2]);
    rest = photo.prefix();
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = rest.find('\n', start);
    out.body += unescape_line(rest.substr(start, end - start));
    if (end == std::string::npos) break;
    out.body += '\n';
    start = end + 1;
  }
  return out;
}

// A JPEG of its own for every photo, so a mixed-up order shows.
std::string numbered_jpeg(int n) {
  return sample_jpeg() + std::string(static_cast<std::size_t>(n) * 7 + 1, 'A' + n);
}

struct PageCase {
  std::string name, day, title, body;
  int photos;
};

const std::vector<PageCase> page_cases = {
    {"unicode", "2026-03-02", "Été à Kyōto 🍌 — 日記",
     "Ünïcödé bödy: 東京, Ελληνικά, emoji 👩‍👩‍👧.\nSecond line.", 1},
    {"empty title", "2026-03-02", "", "a page without a title", 0},
    {"six photos", "2026-03-05", "six", "photos below", 6},
    {"one line", "2026-04-01", "one line", "just this", 0},
    {"markdown in the words", "2026-04-01", "# not *a* [link](x) <b>bold</b> & `code` \\ 1. _x_",
     "# heading?\n- not a list\n+ nor this\n1. nor this\n2) nor this\n\n\n    four spaces\n\ttab\n"
     "trailing spaces   \n> quote\n***\n---\n===\n| a | b |\n<script>alert(1)</script>\n&amp; &#65; \\* "
     "\\\n"
     "![img](x.png) [l](y) ~~s~~ __u__\r\nend\n",
     0},
    {"empty body", "2026-04-02", "only a title", "", 0},
};

class ExportTest : public ServiceTest {
 protected:
  // Saves every case over HTTP, each on its day; returns entry id by name.
  std::map<std::string, std::string> save_cases(const std::vector<PageCase>& cases) {
    std::string token = pair();
    std::map<std::string, std::string> ids;
    for (const auto& page : cases) {
      tool({"today", page.day});
      Reply saved = call({{"action", "save"},
                          {"token", token},
                          {"client_id", "client-" + page.name},
                          {"title", page.title},
                          {"body", page.body}});
      EXPECT_EQ(saved.status, 200) << saved.raw;
      std::string entry = saved.body.value("entry_id", "");
      for (int n = 0; n < page.photos; ++n) {
        Reply sent = call({{"action", "photo"},
                           {"token", token},
                           {"entry_id", entry},
                           {"jpeg", to_base64(numbered_jpeg(n))},
                           {"width", 640},
                           {"height", 480},
                           {"photo_key", "client-" + page.name + "/" + std::to_string(n)}});
        EXPECT_EQ(sent.status, 200) << sent.raw;
      }
      ids[page.name] = entry;
    }
    return ids;
  }

  ToolResult run_export(const fs::path& out, std::vector<std::string> extra = {},
                        const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> args = {"export", out.string(), "--db", db_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tool(args, env);
  }
};

TEST_F(ExportTest, MarkdownReadsBackAsTheWordsWrittenAndPhotosAreTheSameBytes) {
  auto ids = save_cases(page_cases);
  fs::path out = dir_.path() / "export";
  ToolResult result = run_export(out);
  ASSERT_EQ(result.exit_code, 0) << result.err;

  for (const auto& page : page_cases) {
    SCOPED_TRACE(page.name);
    fs::path file = out / (page.day + "-" + ids[page.name] + ".md");
    ASSERT_TRUE(fs::exists(file));
    ReadBack back = read_page(read_bytes(file));
    EXPECT_EQ(back.title, page.title);
    EXPECT_EQ(back.day, page.day);
    EXPECT_EQ(back.body, page.body);
    ASSERT_EQ(back.photos.size(), static_cast<std::size_t>(page.photos));
    for (int n = 0; n < page.photos; ++n)
      EXPECT_EQ(read_bytes(out / back.photos[n]), numbered_jpeg(n)) << n;
  }

  // The index lists every page by day, each linking to its file.
  std::string index = read_bytes(out / "index.md");
  std::size_t last = 0;
  for (const auto& page : page_cases) {
    auto at = index.find("](" + page.day + "-" + ids[page.name] + ".md)");
    EXPECT_NE(at, std::string::npos) << page.name;
    if (page.day != page_cases.front().day) {
      EXPECT_GT(at, last) << "by day";
    }
    last = std::max(last, at);
  }
  EXPECT_NE(index.find("## 2026-03-02"), std::string::npos);
  EXPECT_NE(index.find("\\# not \\*a\\* \\[link\\](x) \\<b\\>"), std::string::npos) << "titles escaped";
}

TEST_F(ExportTest, ExportingAgainChangesNothingAndSinceAddsWithoutLosingTheIndex) {
  auto ids = save_cases(page_cases);
  fs::path out = dir_.path() / "export";
  ASSERT_EQ(run_export(out).exit_code, 0);
  Snapshot first = snapshot(out);
  ASSERT_EQ(run_export(out).exit_code, 0);
  Snapshot second = snapshot(out);
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_EQ(second.times, first.times);

  // A later page exported on its own joins the others in the same index.
  auto later = save_cases({{"later", "2026-05-01", "later", "the newest page", 1}});
  ToolResult since = run_export(out, {"--since", "2026-05-01"});
  ASSERT_EQ(since.exit_code, 0) << since.err;
  Snapshot third = snapshot(out);
  EXPECT_EQ(third.bytes.size(), first.bytes.size() + 2);  // the page and its photo
  for (const auto& [name, bytes] : first.bytes)
    if (name != "index.md") {
      EXPECT_EQ(third.times[name], first.times[name]) << name;
    }
  std::string index = third.bytes["index.md"];
  for (const auto& [name, id] : ids) EXPECT_NE(index.find(id), std::string::npos) << name;
  EXPECT_NE(index.find(later["later"]), std::string::npos);

  // --since leaves out the earlier pages in a fresh folder.
  fs::path fresh = dir_.path() / "fresh";
  ASSERT_EQ(run_export(fresh, {"--since", "2026-04-02"}).exit_code, 0);
  Snapshot only_late = snapshot(fresh);
  EXPECT_EQ(only_late.bytes.size(), 4u);  // two pages, one photo, the index
  EXPECT_FALSE(fs::exists(fresh / ("2026-03-05-" + ids["six photos"] + ".md")));
}

// An export cut part-way (the disk full after so many bytes) leaves every
// file as it was or as the finished export writes it, never half of one, and
// no temporaries behind.
TEST_F(ExportTest, ACutExportLeavesEveryFileWhole) {
  save_cases({page_cases[0], page_cases[2]});
  fs::path old_export = dir_.path() / "old";
  ASSERT_EQ(run_export(old_export).exit_code, 0);
  Snapshot before = snapshot(old_export);

  save_cases({{"new", "2026-06-01", "new", std::string(5000, 'w'), 3}});
  fs::path finished = dir_.path() / "finished";
  fs::copy(old_export, finished);
  ASSERT_EQ(run_export(finished).exit_code, 0);
  Snapshot after = snapshot(finished);

  std::size_t total = 0;
  for (const auto& [name, bytes] : after.bytes)
    if (before.bytes[name] != bytes) total += bytes.size();
  for (std::size_t limit :
       {std::size_t{0}, std::size_t{10}, std::size_t{30}, std::size_t{40}, std::size_t{2000}, total - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::path cut = dir_.path() / ("cut-" + std::to_string(limit));
    fs::copy(old_export, cut);
    ToolResult result = run_export(cut, {}, {{"DORVELLE_PAIRING_WRITE_LIMIT", std::to_string(limit)}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    Snapshot now = snapshot(cut);
    for (const auto& [name, bytes] : now.bytes) {
      EXPECT_FALSE(name.starts_with(".")) << "a temporary was left: " << name;
      bool old_whole = before.bytes.contains(name) && before.bytes[name] == bytes;
      bool new_whole = after.bytes.contains(name) && after.bytes[name] == bytes;
      EXPECT_TRUE(old_whole || new_whole) << name << " is neither the old nor the new file";
    }
    EXPECT_EQ(now.bytes["index.md"], before.bytes["index.md"]) << "the index is written last";

    // Exported again in full, it ends as the finished export.
    ASSERT_EQ(run_export(cut).exit_code, 0);
    EXPECT_EQ(snapshot(cut).bytes, after.bytes);
  }
}

// What a reader of the journal sees of a service's pages, the client ids
// (the desk's own names) left out: an imported page gets one of its own.
std::vector<std::string> page_lines(const fs::path& db) {
  std::vector<std::string> out;
  ToolResult listed = run_tool({"pages", "--db", db.string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) out.push_back(line.substr(line.find('\t')));
  return out;
}

TEST_F(ExportTest, AnExportImportsAsTheSamePagesAndImportingAgainAddsNothing) {
  save_cases(page_cases);
  fs::path out = dir_.path() / "export";
  ASSERT_EQ(run_export(out).exit_code, 0);
  Snapshot exported = snapshot(out);
  // The zipped folder, as a person would zip it: the folder's name inside.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, bytes] : exported.bytes) files.emplace_back("journal/" + name, bytes);
  write_zip(dir_.path() / "journal.zip", files);

  for (const fs::path& source : {out, dir_.path() / "journal.zip"}) {
    SCOPED_TRACE(source.filename().string());
    fs::path db = dir_.path() / (source.filename().string() + ".sqlite");
    for (int round = 0; round < 2; ++round) {
      ToolResult imported = run_tool({"import", source.string(), "--db", db.string()});
      ASSERT_EQ(imported.exit_code, 0) << imported.err;
      EXPECT_EQ(imported.out, round == 0 ? "imported 6 pages and 7 photos from " + source.string() + "\n"
                                         : "imported 0 pages and 0 photos from " + source.string() +
                                               "; 6 already here\n");

      // Exported again, the imported service writes the very same files:
      // every page, day, title, body and photo, byte for byte.
      fs::path again = dir_.path() / ("again-" + source.filename().string() + std::to_string(round));
      ASSERT_EQ(run_tool({"export", again.string(), "--db", db.string()}).exit_code, 0);
      EXPECT_EQ(snapshot(again).bytes, exported.bytes);
      EXPECT_EQ(page_lines(db), page_lines(db_));

      // The days count as the desk's saves do.
      Store original(db_), copy(db);
      EXPECT_EQ(copy.written_days(), original.written_days());
      EXPECT_EQ(copy.day_tally().day_count, original.day_tally().day_count);
      EXPECT_EQ(copy.pages_on_this_day("2026-04-02", 10).size(), 2u);
    }
  }

  // Into the service it came from, nothing is new.
  ToolResult home = run_tool({"import", out.string(), "--db", db_.string()});
  EXPECT_EQ(home.out, "imported 0 pages and 0 photos from " + out.string() + "; 6 already here\n");
}

// A folder a person has been at: what still reads as a page comes in.
TEST_F(ExportTest, APageThatNoLongerReadsAsOneIsSkippedAndTheRestComeIn) {
  auto ids = save_cases({page_cases[0], page_cases[2], page_cases[3]});
  fs::path out = dir_.path() / "export";
  ASSERT_EQ(run_export(out).exit_code, 0);
  std::string unicode = page_cases[0].day + "-" + ids["unicode"];
  std::string six = page_cases[2].day + "-" + ids["six photos"];
  std::string line = page_cases[3].day + "-" + ids["one line"];
  std::ofstream(out / (unicode + ".md"), std::ios::binary | std::ios::app) << "\xC3(";  // not UTF-8
  fs::remove(out / (six + "-4.jpg"));
  std::string text = read_bytes(out / (line + ".md"));
  std::ofstream(out / (line + ".md"), std::ios::binary) << text.substr(text.find('\n') + 1);  // no heading

  fs::path db = dir_.path() / "copy.sqlite";
  ToolResult imported = run_tool({"import", out.string(), "--db", db.string()});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported 1 page and 5 photos from " + out.string() + "\n" + "skipped " +
                              unicode + ".md: the file is not utf-8 text.\n" + "skipped " + six +
                              ".md, photo 4: its file " + six + "-4.jpg is not there.\n" + "skipped " +
                              line + ".md: the file is not a page as export writes it.\n");
}

TEST(ExportCommandLineTest, MistakesAreUsageErrors) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"export"},
                                             {"export", "a", "b"},
                                             {"export", "a", "--since", "2026-13-01"},
                                             {"export", "a", "--since"}}) {
    args.push_back("--db");
    args.push_back(db);
    EXPECT_EQ(run_tool(args).exit_code, 2) << args[1];
  }
}

}  // namespace
