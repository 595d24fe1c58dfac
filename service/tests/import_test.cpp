// Import of other journals' exports: Day One's zip and jrnl's JSON, made
// here from the formats' public descriptions, read from real files; a
// damaged file leaves nothing behind and a bad entry is skipped with why.
#include "import.h"

#include <fstream>

#include "service_harness.h"
#include "store.h"

namespace {

using nlohmann::json;

// A JPEG whose frame header declares a size, marked so each is its own.
std::string jpeg(const std::string& mark) {
  std::string out = "\xFF\xD8\xFF\xC0";
  out += std::string("\x00\x0B\x08\x01\xE0\x02\x80\x01\x01\x11\x00", 11);
  return out + mark + "\xFF\xD9";
}

struct Expected {
  std::string day, title, body;
  std::vector<std::string> photos;
};

void expect_pages(Store& store, const std::vector<Expected>& expected) {
  auto pages = store.journal("");
  ASSERT_EQ(pages.size(), expected.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(expected[i].title + " / " + expected[i].day);
    EXPECT_EQ(pages[i].day_key, expected[i].day);
    EXPECT_EQ(pages[i].title, expected[i].title);
    EXPECT_EQ(pages[i].body, expected[i].body);
    std::vector<std::string> photos;
    for (auto id : pages[i].photo_ids) photos.push_back(*store.photo(id));
    EXPECT_EQ(photos, expected[i].photos);
  }
}

const json day_one_journal = {
    {"metadata", {{"version", "1.0"}}},
    {"entries",
     {
         // Winter on the Pacific coast (UTC-8): the evening before in UTC's terms.
         {{"uuid", "6E1F0B34A0C94B3D8F1D2C3B4A596877"},
          {"creationDate", "2024-03-09T07:30:00Z"},
          {"timeZone", "America/Los_Angeles"},
          {"text",
           "# Tide pools\n\nSaw a starfish\\. Then lunch\\!\n\n![](dayone-moment://P1)\n\nBack home."},
          {"photos", {{{"identifier", "P1"}, {"md5", "aa11"}, {"type", "jpeg"}}}}},
         // Paris in winter (UTC+1): already the new year there. Photos in the
         // text's order, then the one it does not place; a HEIC and one too
         // large are skipped, the page comes in.
         {{"uuid", "0C3D5E7F9A1B4C2D8E6F0A1B2C3D4E5F"},
          {"creationDate", "2023-12-31T23:30:00.000Z"},
          {"timeZone", "Europe/Paris"},
          {"text",
           "New year in Paris\n![](dayone-moment://P3)\nfireworks ![](dayone-moment://P2) at midnight\n"},
          {"photos",
           {{{"identifier", "P2"}, {"md5", "bb22"}, {"type", "jpeg"}},
            {{"identifier", "P3"}, {"md5", "cc33"}, {"type", "heic"}},
            {{"identifier", "P4"}, {"md5", "dd44"}, {"type", "jpeg"}}}}},
         {{"uuid", "11112222333344445555666677778888"}, {"creationDate", "yesterday"}, {"text", "lost"}},
         // A zone this system does not know: the day in UTC.
         {{"uuid", "99990000AAAABBBBCCCCDDDDEEEEFFFF"},
          {"creationDate", "2022-06-01T12:00:00Z"},
          {"timeZone", "Mars/Olympus"},
          {"text", "# \n\nno zone known"}},
         // Summer time (UTC-7): past midnight there.
         {{"uuid", "ABCDEF0123456789ABCDEF0123456789"},
          {"creationDate", "2024-07-01T07:30:00Z"},
          {"timeZone", "America/Los_Angeles"},
          {"text", "## July\nfourth soon"}},
     }},
};

std::vector<std::pair<std::string, std::string>> day_one_files(const std::string& journal) {
  return {{"Journal.json", journal},
          {"photos/aa11.jpeg", jpeg("starfish")},
          {"photos/bb22.jpeg", jpeg("fireworks")},
          {"photos/cc33.heic", "not a jpeg at all"},
          // Inflates from a few kilobytes to past the photo limit.
          {"photos/dd44.jpeg", "\xFF\xD8" + std::string(10u << 20, '\0')}};
}

const std::vector<Expected> day_one_pages = {
    {"2022-06-01", "", "no zone known", {}},
    {"2024-01-01", "", "New year in Paris\nfireworks  at midnight", {jpeg("fireworks")}},
    {"2024-03-08", "Tide pools", "Saw a starfish. Then lunch!\n\nBack home.", {jpeg("starfish")}},
    {"2024-07-01", "July", "fourth soon", {}},
};

class ImportTest : public ::testing::Test {
 protected:
  ToolResult import(const fs::path& path) {
    return run_tool({"import", path.string(), "--db", db_.string()});
  }
  TempDir dir_;
  fs::path db_ = dir_.path() / "db.sqlite";
};

TEST_F(ImportTest, DayOneZipBringsItsEntriesOnTheirLocalDaysWithTheirPhotos) {
  fs::path zip = dir_.path() / "Export.zip";
  write_zip(zip, day_one_files(day_one_journal.dump()));

  ToolResult first = import(zip);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "imported 4 pages and 2 photos from " + zip.string() +
                           "\n"
                           "skipped 2023-12-31T23:30:00.000Z, photo 1: it is a heic, not a jpeg.\n"
                           "skipped 2023-12-31T23:30:00.000Z, photo 3: it is larger than 9 MiB.\n"
                           "skipped yesterday: its creationDate is not a date and time in utc.\n");
  {
    Store store(db_);
    expect_pages(store, day_one_pages);
    // They count for their days: the streak and "on this day" see them.
    EXPECT_EQ(store.day_tally().day_count, 4);
    EXPECT_EQ(store.day_tally().last_day, "2024-07-01");
    EXPECT_EQ(store.pages_on_this_day("2025-01-01", 10).size(), 3u);
  }

  // The same export again, here as an upload's bytes: nothing new.
  Store store(db_);
  ImportResult again = import_bytes(store, read_bytes(zip), "Export.zip");
  EXPECT_EQ(again.pages, 0);
  EXPECT_EQ(again.photos, 0);
  EXPECT_EQ(again.present, 4);
  expect_pages(store, day_one_pages);
}

TEST_F(ImportTest, JrnlJsonBringsTitlesBodiesAndDays) {
  json journal = {
      {"tags", {{"@work", 1}}},
      {"entries",
       {{{"date", "2021-05-04"},
         {"time", "18:00"},
         {"title", std::string(130, 't')},
         {"body", "rest"},
         {"tags", json::array()},
         {"starred", true}},
        {{"date", "2021-05-04"},
         {"time", "09:15"},
         {"title", "Standup ran long."},
         {"body", " Talked about the @work plan. Ünïcödé 🍌\n"},
         {"tags", {"@work"}},
         {"starred", false}},
        {{"date", "2021-02-30"}, {"time", "10:00"}, {"title", "No such day"}, {"body", ""}},
        {{"date", "2021-05-05"},
         {"time", "7 pm"},
         {"title", "When?\nskipped nothing: a line of its own."},
         {"body", ""}}}},
  };
  const std::vector<Expected> expected = {
      {"2021-05-04", "Standup ran long.", "Talked about the @work plan. Ünïcödé 🍌", {}},
      // A title longer than a page's opens its body.
      {"2021-05-04", "", std::string(130, 't') + "\n\nrest", {}},
  };
  fs::path file = dir_.path() / "jrnl.json";
  std::ofstream(file) << journal.dump(2);

  ToolResult first = import(file);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(
      first.out,
      "imported 2 pages and 0 photos from " + file.string() +
          "\n"
          "skipped 2021-02-30 10:00 No such day: its date is not a day in the form yyyy-mm-dd.\n"
          "skipped 2021-05-05 7 pm When? skipped nothing: a line of its own.: its time is not a time in "
          "the form hh:mm.\n");
  Store store(db_);
  expect_pages(store, expected);
  ImportResult again = import_bytes(store, journal.dump(), "jrnl.json");
  EXPECT_EQ(again.pages, 0);
  EXPECT_EQ(again.present, 2);
  expect_pages(store, expected);
}

// One transaction: a file damaged anywhere, even after pages were read from
// it, leaves the service as it was.
TEST_F(ImportTest, ADamagedFileWritesNothing) {
  std::string whole = day_one_journal.dump();
  std::string jrnl =
      R"({"tags": {}, "entries": [{"date": "2021-05-04", "time": "09:15", "title": "a", "body": "b"}, )";

  fs::path stored = dir_.path() / "stored.zip";
  write_zip(stored, day_one_files(whole), ZipEntries::stored);
  std::string zip = read_bytes(stored);
  // The last photo's bytes changed in the archive: its check fails once
  // every page before it is in.
  std::string damaged_photo = zip;
  damaged_photo[damaged_photo.rfind("fireworks")] = 'F';

  struct Case {
    std::string name, bytes, error;
  };
  const std::vector<Case> cases = {
      {"cut.zip", zip.substr(0, zip.size() / 2), "the zip cannot be read"},
      {"crc.zip", damaged_photo, "photos/bb22.jpeg in the zip is damaged (crc error)."},
      {"cut-json.zip", "", "Journal.json is not valid json (it may be cut short)."},
      {"jrnl.json", jrnl, "jrnl.json is not valid json (it may be cut short)."},
      {"empty.zip", "", "there are no pages here"},
      {"notes.txt", "just some words", "notes.txt is not a zip or a journal in json."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path file = dir_.path() / test.name;
    if (test.name == "cut-json.zip")
      write_zip(file, day_one_files(whole.substr(0, whole.size() - 40)));
    else if (test.name == "empty.zip")
      write_zip(file, {{"readme.txt", "nothing"}});
    else
      std::ofstream(file, std::ios::binary) << test.bytes;

    ToolResult result = import(file);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("nothing imported from " + file.string() + ": " + test.error),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(Store(db_).pages().empty());
  }
  ToolResult missing = import(dir_.path() / "nowhere");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(run_tool({"import", "--db", db_.string()}).exit_code, 2);
}

}  // namespace
