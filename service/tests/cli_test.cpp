// The command line: what a person or a test script types.
#include <functional>
#include <map>
#include <set>

#include "service_harness.h"
#include "sqlite_db.h"
#include "store.h"

// Runs the command line on throwaway databases and checks exit codes, output and stored rows. The
// later tests work backwards: a file with the current schema is cut down by SQL to what an earlier
// version left, rows are inserted directly, and then the tool or the service opens it and must
// bring it up to date. The downgrade scripts are built on one another, newest change first, so a
// new schema version needs its own undoing at the front of that chain.
TEST(ServiceCommandLineTest, MistakesAreUsageErrors) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  // Some rows look right but hold a bad value: 2025-02-30 has the shape of a date but is no day,
  // and 70000 is above the highest port, 65535. Others combine options that exclude each other,
  // such as --reset with --delay. The line breaks in --redirect and --type would end an HTTP
  // header early.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"launch"},
      {"code", "--port", "1"},
      {"today", "2025-02-30"},
      {"today", "25-02-03"},
      {"wrote", "yesterday"},
      {"wrote"},
      {"phone", "--away", "--present"},
      {"phone", "--name"},
      {"fault", "--next", "1"},
      {"fault", "--next", "1", "--reset", "--delay", "5"},
      {"fault", "--next", "1", "--reset", "--html"},
      {"fault", "--next", "x", "--reset"},
      {"fault", "--next", "1", "--status", "42"},
      {"fault", "--next", "1", "--action", "Photo", "--status", "500"},
      {"fault", "--next", "1", "--action"},
      {"fault", "--next", "1", "--body-file", "/dev/null"},
      {"fault", "--next", "1", "--status", "200", "--html", "--body-file", "/dev/null"},
      {"fault", "--next", "1", "--reset", "--type", "text/plain"},
      {"fault", "--next", "1", "--size", "-5"},
      {"fault", "--next", "1", "--cut", "10", "--size", "10"},
      {"fault", "--next", "1", "--redirect", "http://a/\r\nSet-Cookie: x=1"},
      {"fault", "--next", "1", "--read-rate", "0"},
      {"fault", "--next", "1", "--read-rate", "100", "--delay", "5"},
      {"fault", "--next", "1", "--status", "200", "--type", "text/html\nX: y"},
      {"serve", "--port", "70000"},
      {"serve", "--api-key", ""},
  };
  // Each row is copied, since the loop appends to it.
  for (auto args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    // With --db added, a mistake that is accepted after all touches the temporary file and not the
    // user's own. The empty row stays empty, or it would no longer test a bare command. A row that
    // ends in an option without its value, such as --name, is then followed by --db rather than by
    // the end of the line.
    if (!args.empty()) {
      args.push_back("--db");
      args.push_back(db);
    }
    ToolResult result = run_tool(args);
    EXPECT_EQ(result.exit_code, 2);
    // The usage text is checked along with exit code 2, so a run that failed for another reason
    // does not pass as a usage error.
    EXPECT_NE(result.err.find("usage: dorvelle-pairing-service"), std::string::npos) << result.err;
  }
}

TEST(ServiceCommandLineTest, DefaultDatabaseLivesInTheUsersDataDirectory) {
  TempDir home;
  const fs::path data = home.path() / "data";
  // HOME points into the temporary directory in both runs, so neither creates a database in the
  // real home.
  ToolResult result = run_tool({"code"},
                               {{"XDG_DATA_HOME", data.string()}, {"HOME", home.path().string()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::exists(data / "com.quentaro.dorvelle.desktop" / "pairing-service.sqlite"));

  result = run_tool({"code"}, {{"XDG_DATA_HOME", ""}, {"HOME", home.path().string()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(
      fs::exists(home.path() / ".local/share/com.quentaro.dorvelle.desktop/pairing-service.sqlite"));
}

TEST(ServiceCommandLineTest, CodesAreFreshEachTime) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  std::set<std::string> codes;
  // The set drops repeats, so it reaches 20 only if all outputs differ. A run that kept failing
  // with the same output would also leave it short.
  for (int i = 0; i < 20; ++i) codes.insert(run_tool({"code", "--db", db}).out);
  EXPECT_EQ(codes.size(), 20u);
}

TEST(ServiceCommandLineTest, TodayReportsTheDayItUses) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  EXPECT_EQ(run_tool({"today", "2024-02-29", "--db", db}).out, "2024-02-29 (fixed)\n");
  // No date is given here, so the fixed day must come from the database, where the run before
  // stored it.
  EXPECT_EQ(run_tool({"today", "--db", db}).out, "2024-02-29 (fixed)\n");
  // Only the suffix is compared, because the local date changes from day to day.
  EXPECT_NE(run_tool({"today", "--clear", "--db", db}).out.find("(local date)"), std::string::npos);
}

namespace {

// Takes away what the words' version added, and puts back the full-text
// update as it was before it.
const std::string unworded =
    "DROP TRIGGER day_words_page; DROP TRIGGER day_words_page_gone; DROP TABLE day_words; "
    "DROP INDEX pages_by_day_of_month; ALTER TABLE pages DROP COLUMN words; DROP TRIGGER "
    "pages_text_update; "
    "CREATE TRIGGER pages_text_update AFTER UPDATE ON pages BEGIN "
    "INSERT INTO pages_text (pages_text, rowid, title, body) VALUES ('delete', old.rowid, old.title, "
    "old.body); "
    "INSERT INTO pages_text (rowid, title, body) VALUES (new.rowid, new.title, new.body); END; ";

// Takes away what the day tally's version added (and what came after it).
const std::string untallied =
    unworded +
    "DROP TRIGGER written_days_page; DROP TRIGGER written_days_phone; DROP TRIGGER written_days_page_gone; "
    "DROP TRIGGER written_days_phone_gone; DROP TRIGGER day_tally_up; DROP TRIGGER day_tally_down; "
    "DROP TABLE day_tally; DROP TABLE written_days; DROP INDEX pages_by_day; ";

}  // namespace

TEST(ServiceCommandLineTest, FilesFromEarlierVersionsAreCarriedForward) {
  // The script in untallied ends with pages_text_update put back in its older form, so that
  // trigger has to be dropped again here with the rest of the word index.
  const std::string unsearchable =
      untallied +
      "DROP TRIGGER pages_text_insert; DROP TRIGGER pages_text_delete; DROP TRIGGER pages_text_update; "
      "DROP TABLE pages_text; ";
  // The index goes first, since SQLite refuses to drop a column that an index still uses.
  const std::string unkeyed_photos = unsearchable +
                                     "DROP INDEX photos_by_key; ALTER TABLE photos DROP COLUMN photo_key; ";
  const std::string later_columns =
      unkeyed_photos +
      "ALTER TABLE faults DROP COLUMN body; ALTER TABLE faults DROP COLUMN content_type; "
      "ALTER TABLE faults DROP COLUMN location; ALTER TABLE faults DROP COLUMN size; ";
  // The file as each earlier version left it, holding a photo sent without a key.
  const std::pair<const char*, std::string> versions[] = {
      {"faults without an action",
       later_columns + "ALTER TABLE faults DROP COLUMN action; PRAGMA user_version = 1;"},
      {"faults without bodies, sizes or redirects", later_columns + "PRAGMA user_version = 2;"},
      {"photos without keys", unkeyed_photos + "PRAGMA user_version = 3;"},
      {"pages without a word index", unsearchable + "PRAGMA user_version = 4;"},
      {"pages without the index by day", unworded + "DROP INDEX pages_by_day; PRAGMA user_version = 5;"},
      {"days without a tally", untallied + "PRAGMA user_version = 5;"},
      {"pages without their words counted", unworded + "PRAGMA user_version = 6;"},
  };
  // Two of these versions carry user_version 5 with different schemas: one still has the day
  // tally, the other does not. The number alone does not say what a file holds, so carrying it
  // forward has to work for both.
  for (const auto& [name, downgrade] : versions) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string db = (dir.path() / "db.sqlite").string();
    // Any command that opens the database would do; this one creates the file with the current
    // schema for the downgrade to cut back.
    ASSERT_EQ(run_tool({"code", "--db", db}).exit_code, 0);
    {
      Database old(db);
      old.exec(downgrade);
      // The rows go in after the downgrade, so the newer triggers never see them. Whatever those
      // triggers would have recorded must be filled in when the file is carried forward.
      old.exec(
          "INSERT INTO pages (entry_id, client_id, pairing_id, title, body, body_length, day_key, "
          "created_at) "
          "VALUES ('e1', 'c1', 1, '', 'b', 1, '2025-01-01', 0);"
          "INSERT INTO photos (entry_id, jpeg, width, height, created_at) VALUES ('e1', x'FFD8', 1, 1, "
          "0);");
    }
    // This run both carries the file forward and writes to the action and location columns, which
    // the oldest files lack, so it succeeds only if they were added.
    ToolResult result = run_tool(
        {"fault", "--next", "1", "--action", "save", "--redirect", "http://127.0.0.1:9/", "--db", db});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    {
      Database now(db);
      auto version = now.prepare("PRAGMA user_version");
      ASSERT_TRUE(version.step());
      EXPECT_EQ(version.integer(0), 7);
      auto by_day = now.prepare("SELECT 1 FROM sqlite_master WHERE name = 'pages_by_day'");
      EXPECT_TRUE(by_day.step());
      auto fault = now.prepare("SELECT action, remaining, kind, location FROM faults");
      ASSERT_TRUE(fault.step());
      EXPECT_EQ(fault.text(0), "save");
      EXPECT_EQ(fault.integer(1), 1);
      EXPECT_EQ(fault.text(2), "redirect");
      EXPECT_EQ(fault.text(3), "http://127.0.0.1:9/");
    }
    // The old photo is kept, and keys now hold a repeat back.
    Store store(db);
    // The old photo has no key and so does not clash with c1/1. The first call adds a photo and
    // the second is held back, which makes the count below 1 + 1 = 2.
    EXPECT_TRUE(store.add_photo("e1", std::string("c1/1"), "\xFF\xD8", 1, 1, 0));
    EXPECT_FALSE(store.add_photo("e1", std::string("c1/1"), "\xFF\xD8", 1, 1, 0));
    ASSERT_EQ(store.pages().size(), 1u);
    EXPECT_EQ(store.pages()[0].photo_count, 2);
    // Pages written before the word index are found by their words.
    EXPECT_EQ(store.search_pages("b", 10).size(), 1u);
  }
}

class DayTallyTest : public ServiceTest {};

// A file from before the tally holds pages on some days (two on one) and
// days recorded from the phone (one of them a page's day too): it keeps its
// count, and the count moves on as pages and days come.
TEST_F(DayTallyTest, AnOlderFileKeepsItsDayCount) {
  // The service is stopped before the schema is changed beneath it, and restart then has to open
  // the file in its older form.
  service_.reset();
  {
    Database old(db_);
    old.exec(untallied + "PRAGMA user_version = 5;");
    old.exec(
        "INSERT INTO pages (entry_id, client_id, pairing_id, title, body, body_length, day_key, "
        "created_at) "
        "VALUES ('e1', 'c1', 1, '', 'b', 1, '2025-01-01', 0), ('e2', 'c2', 1, '', 'b', 1, '2025-01-01', "
        "1), "
        "('e3', 'c3', 1, '', 'b', 1, '2025-03-05', 2);"
        "INSERT INTO phone_days (day_key) VALUES ('2025-03-05'), ('2025-02-10');");
  }
  restart();
  std::string token = pair();
  // The state is read over HTTP, so this checks what the service reports and not the tables behind
  // it.
  auto expect_tally = [&](std::int64_t days, const std::string& last) {
    Reply state = call({{"action", "state"}, {"token", token}});
    ASSERT_EQ(state.status, 200) << state.raw;
    EXPECT_EQ(state.body["day_count"], days);
    EXPECT_EQ(state.body["last_saved_day_key"], last);
  };
  // Three pages and two phone days make three distinct days: 2025-01-01, 2025-02-10 and
  // 2025-03-05.
  expect_tally(3, "2025-03-05");

  int saved = 0;
  // The save request carries no day, so the service's fixed day is moved first. The counter gives
  // each page a new client id: new-0, new-1 and so on.
  auto save_on = [&](const std::string& day) {
    tool({"today", day});
    Reply reply = call({{"action", "save"},
                        {"token", token},
                        {"client_id", "new-" + std::to_string(saved++)},
                        {"title", ""},
                        {"body", "b"}});
    ASSERT_EQ(reply.status, 200) << reply.raw;
  };
  // The days and last values are running totals after the step, so the steps depend on their order
  // and one added in the middle shifts those after it.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::int64_t days;
    const char* last;
  };
  const Step steps[] = {
      {"a page on a day with pages", [&] { save_on("2025-01-01"); }, 3, "2025-03-05"},
      {"a page on a phone's day", [&] { save_on("2025-02-10"); }, 3, "2025-03-05"},
      {"a phone's day that has a page",
       [&] {
         tool({"wrote", "2025-01-01"});
       },
       3, "2025-03-05"},
      {"a page on a new, earlier day", [&] { save_on("2024-12-31"); }, 4, "2025-03-05"},
      {"a phone's new day",
       [&] {
         tool({"wrote", "2025-04-01"});
       },
       5, "2025-04-01"},
      {"the same phone's day again",
       [&] {
         tool({"wrote", "2025-04-01"});
       },
       5, "2025-04-01"},
      {"a page on a new, later day", [&] { save_on("2025-04-02"); }, 6, "2025-04-02"},
      {"the same page again",
       [&] {
         // Four saves have used new-0 to new-3 and left the counter at 4. Stepping back to 3 sends
         // new-3 again, now on 2025-04-03: the reply is still 200, but no page is added and that
         // day does not count.
         --saved;
         save_on("2025-04-03");
       },
       6, "2025-04-02"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    expect_tally(step.days, step.last);
  }
  // The tally says what the days themselves say.
  Database now(db_);
  // UNION removes repeated days, so this counts them from the pages and phone days themselves,
  // without using the tally.
  auto days = now.prepare(
      "SELECT COUNT(*), MAX(day_key) FROM (SELECT day_key FROM pages UNION SELECT day_key FROM "
      "phone_days)");
  ASSERT_TRUE(days.step());
  EXPECT_EQ(days.integer(0), 6);
  EXPECT_EQ(days.text(1), "2025-04-02");
}

// A file from before the words were counted: the reading page's words per
// day, "on this day" and the strip read as they did, and move on with new pages.
TEST_F(DayTallyTest, AnOlderFileKeepsItsWordsPerDay) {
  service_.reset();
  {
    Database old(db_);
    // Only the word counts are taken away here; the day tally stays, as a version 6 file has it.
    old.exec(unworded + "PRAGMA user_version = 6;");
    old.exec(
        "INSERT INTO pages (entry_id, client_id, pairing_id, title, body, body_length, day_key, "
        "created_at) VALUES "
        "('e1', 'c1', 1, 'a', 'one two three', 13, '2026-12-01', 0), "
        "('e2', 'c2', 1, 'b', '  four\n\tfive  ', 14, '2026-12-01', 1), "
        "('e3', 'c3', 1, 'c', '', 0, '2026-12-03', 2), "
        "('e4', 'c4', 1, 'd', 'six', 3, '2026-11-03', 3), "
        "('e5', 'c5', 1, 'e', 'seven eight nine', 16, '2026-10-03', 4);");
  }
  restart();
  // The day is fixed before the journal is read, because both "on this day" and the strip are
  // reckoned from it.
  tool({"today", "2026-12-03"});
  std::string address = tool({"journal", "--port", std::to_string(service_->port())});
  // The tool prints a full address among its output; only the path from /journal/ to the end of
  // that line is kept, for the test's client to request.
  address = address.substr(address.find("/journal/"));
  address = address.substr(0, address.find('\n'));
  auto screen = [&] {
    auto reply = client_->Get(address + "pages.json");
    EXPECT_TRUE(reply && reply->status == 200);
    // With no reply, the text null is parsed instead, so a missing reply is not dereferenced.
    return nlohmann::json::parse(reply ? reply->body : "null");
  };
  using Words = std::map<std::string, int>;
  auto first = screen();
  // 2026-12-01 adds up two pages, 3 + 2 = 5: runs of spaces, tabs and line breaks separate words
  // without counting as any, and titles are not counted. The empty page still gives its day an
  // entry, with 0.
  EXPECT_EQ(first["words"].get<Words>(),
            (Words{{"2026-10-03", 3}, {"2026-11-03", 1}, {"2026-12-01", 5}, {"2026-12-03", 0}}));
  EXPECT_EQ(first["day_count"], 4);
  // The strip is the eight weeks up to today; October's page is before it.
  EXPECT_EQ(first["days"], (nlohmann::json{"2026-11-03", "2026-12-01", "2026-12-03"}));
  std::vector<std::string> on_this_day;
  for (const auto& page : first["on_this_day"]) on_this_day.push_back(page["title"]);
  // Both pages fall on the 3rd of an earlier month, like today, and the newer comes first. Today's
  // own page, c, is not among them.
  EXPECT_EQ(on_this_day, (std::vector<std::string>{"d", "e"}));

  std::string token = pair();
  Reply saved = call(
      {{"action", "save"}, {"token", token}, {"client_id", "new"}, {"title", "f"}, {"body", "ten eleven"}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  // The day stood at 0 from its empty page, so the two new words make 2.
  EXPECT_EQ(screen()["words"]["2026-12-03"], 2);
  EXPECT_EQ(screen()["pages"][0]["title"], "f");
}
