/*
 * Follows a request from its path to the bytes and type sent back. The first tests feed resolve
 * request strings with the embedded table or a small private one, so both the matching rules and
 * their order show. The next ones check the two helpers, UTF-8 repair and type detection, on
 * literal input. The rest compare lookup with the built web files on disk. An unknown path falls
 * back to /index.html, so a successful lookup alone proves little, and the tests also compare the
 * path, body or type.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/content_table.hpp"
#include "test_files.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;
using dorvelle::content::content_type_for;
using dorvelle::content::embedded_table;
using dorvelle::content::Entry;
using dorvelle::content::lookup;
using dorvelle::content::resolve;
using dorvelle::testing::read_file;

namespace {

std::string served_path(std::string_view request) {
  const Entry* e = resolve(request, embedded_table());
  return e ? std::string(e->path) : "<none>";
}

// Finds a built file whose full name the tests don't know, taking the first match in table order.
// Returns an empty string when nothing matches, so a caller that needs a hit has to check for it.
std::string first_with(std::string_view prefix, std::string_view suffix) {
  for (const auto& e : embedded_table())
    if (e.path.starts_with(prefix) && e.path.ends_with(suffix)) return std::string(e.path);
  return {};
}

}  // namespace

TEST(ContentLookup, ResolvesRequestPaths) {
  const std::string script = first_with("/assets/", ".js");
  // With an empty script the second last row below would ask for "" and expect "", yet get
  // /index.html. Stopping here names the real cause.
  ASSERT_FALSE(script.empty());
  // Strings rather than char pointers, because the last rows are built from script at run time.
  // Traced for "/page/": one trailing slash goes, "/page" has no entry, and adding .html finds
  // /page.html.
  struct Case {
    std::string request;
    std::string expected;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/page", "/page.html"},
      {"/page/", "/page.html"},
      {"/page.html", "/page.html"},
      {"/%70age", "/page.html"},       // percent-encoded letter
      {"/%2Fpage", "/index.html"},     // decoded "//page": one slash dropped, no match
      {"/Index.html", "/index.html"},  // case-sensitive, final fallback
      {"/assets/missing-abc.js", "/index.html"},
      {"/page//", "/index.html"},   // only one slash is dropped
      {"/%ZZpage", "/index.html"},  // bad escape stays literal
      {script, script},
      {script + "/", script},
  };
  for (const auto& c : cases) EXPECT_EQ(served_path(c.request), c.expected) << c.request;
}

TEST(ContentLookup, FallbacksFollowTheOrder) {
  // A private table shows the .html and /index.html fallbacks and their order.
  static const Entry table[] = {
      {"/docs.html", "", 0},  {"/docs/index.html", "", 0},   {"/guide/index.html", "", 0},
      {"/index.html", "", 0}, {"/\xEF\xBF\xBD.html", "", 0},
  };
  // "/docs" has both candidates in the table, so its answer shows which is tried first. "/guide"
  // has only the index form, which proves the second step is reached, and "/nothing" has neither.
  struct Case {
    const char* request;
    const char* expected;
  } cases[] = {
      {"/docs", "/docs.html"},  // .html before /index.html
      {"/guide", "/guide/index.html"}, {"/guide/", "/guide/index.html"},
      {"/%FF", "/\xEF\xBF\xBD.html"},  // invalid UTF-8 becomes U+FFFD
      {"/nothing", "/index.html"},
  };
  for (const auto& c : cases) {
    const Entry* e = resolve(c.request, table);
    // Must stop the test on null, since the next line reads through the pointer.
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_EQ(e->path, c.expected) << c.request;
  }
  // Without /index.html the last fallback has nothing to give, and the result is null rather than
  // some other entry.
  static const Entry no_index[] = {{"/a.html", "", 0}};
  EXPECT_EQ(resolve("/b", no_index), nullptr);
}

TEST(ContentLookup, RepairsInvalidUtf8) {
  using dorvelle::text::repair_utf8;
  // In E2 82 78, the first two bytes begin a three-byte character that the x cuts off: together
  // they become one U+FFFD and the x stays. In ED A0 80, A0 may not follow ED, so no two bytes
  // belong together and each is replaced separately.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                                // cut short at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // one U+FFFD per maximal subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF0\x9F\x8D\x8C", "\xF0\x9F\x8D\x8C"},                  // a banana
  };
  for (const auto& c : cases) EXPECT_EQ(repair_utf8(c.in), c.out);
}

TEST(ContentLookup, TypesBySignatureThenEnding) {
  using namespace std::literals;
  struct Case {
    // A std::string because the TrueType signature starts with a zero byte: the s suffix keeps the
    // length, where a plain literal would end at once and leave an empty body.
    std::string body;
    std::string path;
    std::string type;
  } cases[] = {
      {"\x89PNG\r\n\x1a\nrest"s, "/banana/ned.png", "image/png"},
      {"\x00\x01\x00\x00rest"s, "/fonts/Lora_400Regular.ttf", "application/font-sfnt"},
      {"OTTOrest", "/fonts/DepartureMono-Regular.otf", "application/font-sfnt"},
      {"<!doctype html><html>", "/page.html", "text/html"},
      {"<!doctype html><html>", "/assets/x.js", "text/html"},  // bytes decide first
      {"export const a = 1;", "/assets/main-abc.js", "text/javascript"},
      {"export {}", "/x.mjs", "text/javascript"},
      {"body{}", "/assets/style.css", "text/css"},
      {"{}", "/a.json", "application/json"},
      {"<svg/>", "/a.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1a\n"s, "/looks-like.svg", "image/svg+xml"},  // .svg skips sniffing
      {"hello", "/notes.txt", "text/plain"},
      {"hello", "/README", "text/html"},  // no dot: the whole path is the ending
      {"data", "/a.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.body, c.path), c.type) << c.path;
}

// Checks both directions: each file on disk is served under its own path, and the table holds no
// more entries than there are files.
TEST(ContentLookup, ServesEveryBuiltFileByteForByte) {
  const fs::path dist = WEB_DIST;
  std::size_t files = 0;
  for (const auto& file : fs::recursive_directory_iterator(dist)) {
    if (!file.is_regular_file()) continue;
    ++files;
    // Table paths start with a slash and use forward slashes, so dist/assets/x.js has to be asked
    // for as /assets/x.js.
    const std::string path = "/" + fs::relative(file.path(), dist).generic_string();
    auto served = lookup(path);
    ASSERT_TRUE(served) << path;
    // A file left out of the table would still be answered, with /index.html. Only the path tells
    // the two apart.
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(served->body, read_file(file.path())) << path;
  }
  // The loop can't notice an entry that has no file behind it, but such an entry makes the table
  // larger than the count.
  EXPECT_EQ(files, embedded_table().size());

  const auto root = lookup("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->content_type, "text/html");
  EXPECT_NE(root->body.find("<div id=\"app\"></div>"), std::string::npos);
  const auto script = lookup(first_with("/assets/", ".js"));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  const auto css = lookup(first_with("/assets/", ".css"));
  ASSERT_TRUE(css);
  EXPECT_EQ(css->content_type, "text/css");
}

TEST(ContentLookup, ImagesAndFontsAreThereAndTypedByTheirBytes) {
  // Portraits, sprite atlases and both kinds of font: a build that lost any of
  // them must fail here, not skip the check.
  struct Kind {
    std::string_view prefix;
    std::string_view suffix;
    std::string_view type;
  } kinds[] = {
      {"/banana/", ".png", "image/png"},
      {"/assets/", ".png", "image/png"},
      {"/fonts/", ".ttf", "application/font-sfnt"},
      {"/fonts/", ".otf", "application/font-sfnt"},
  };
  for (const auto& kind : kinds) {
    bool any = false;
    for (const auto& e : embedded_table()) {
      if (!e.path.starts_with(kind.prefix) || !e.path.ends_with(kind.suffix)) continue;
      any = true;
      // Asks by path instead of reading the entry, so the type comes from the same route a request
      // takes.
      const auto served = lookup(e.path);
      ASSERT_TRUE(served) << e.path;
      EXPECT_EQ(served->content_type, kind.type) << e.path;
    }
    EXPECT_TRUE(any) << "no " << kind.prefix << "*" << kind.suffix;
  }
  // Named files the kinds above can't pin down: another portrait or font would satisfy those. A
  // missing one resolves to /index.html and fails the comparison.
  for (const char* path :
       {"/banana/ned.png", "/fonts/Lora_400Regular.ttf", "/fonts/DepartureMono-Regular.otf"})
    EXPECT_EQ(served_path(path), path);
}

TEST(ContentLookup, StartDocumentsAreAsDeclared) {
  const auto desk = lookup("/index.html");
  const auto page = lookup("/page.html");
  ASSERT_TRUE(desk && page);
  // Pointers avoid copying the bodies, and stay valid because desk and page live until the end of
  // the test.
  for (const auto* doc : {&desk->body, &page->body}) {
    EXPECT_NE(doc->find("<html lang=\"en\""), std::string::npos);
    EXPECT_NE(doc->find("<meta charset=\"UTF-8\""), std::string::npos);
    EXPECT_NE(doc->find("name=\"viewport\""), std::string::npos);
    EXPECT_NE(doc->find("<title>dorvelle</title>"), std::string::npos);
    EXPECT_NE(doc->find("<script type=\"module\""), std::string::npos);
    EXPECT_NE(doc->find("rel=\"modulepreload\""), std::string::npos);
    EXPECT_NE(doc->find("rel=\"stylesheet\""), std::string::npos);
    // "/page/" also serves page.html. From there a relative assets/x.js would mean
    // /page/assets/x.js, which falls back to /index.html and hands the browser HTML instead of a
    // script.
    EXPECT_EQ(doc->find("src=\"assets/"), std::string::npos);  // absolute references only
  }
  EXPECT_NE(page->body.find("spellcheck=\"false\""), std::string::npos);
  EXPECT_NE(page->body.find("<body class=\"page\">"), std::string::npos);
}
