// The command line: what a person or a test script types.
#include <set>

#include "service_harness.h"
#include "sqlite_db.h"

TEST(ServiceCommandLineTest, MistakesAreUsageErrors) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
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
      {"serve", "--port", "70000"},
      {"serve", "--api-key", ""},
  };
  // Each case is copied because the loop appends to it.
  for (auto args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    // The empty case stays empty, so it tests a bare call. The others get a database in the
    // temporary directory; after a trailing option such as --name, the next word the tool sees is
    // therefore --db, not the end of the line.
    if (!args.empty()) {
      args.push_back("--db");
      args.push_back(db);
    }
    ToolResult result = run_tool(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: dorvelle-pairing-service"), std::string::npos) << result.err;
  }
}

TEST(ServiceCommandLineTest, DefaultDatabaseLivesInTheUsersDataDirectory) {
  TempDir home;
  const fs::path data = home.path() / "data";
  ToolResult result = run_tool({"code"}, {{"XDG_DATA_HOME", data.string()}, {"HOME", home.path().string()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::exists(data / "com.quentaro.dorvelle.desktop" / "pairing-service.sqlite"));

  // An empty XDG_DATA_HOME must act as if unset and fall back to HOME. The two runs share a home
  // but expect different paths, so the first run's file cannot satisfy the second check.
  result = run_tool({"code"}, {{"XDG_DATA_HOME", ""}, {"HOME", home.path().string()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/com.quentaro.dorvelle.desktop/pairing-service.sqlite"));
}

TEST(ServiceCommandLineTest, CodesAreFreshEachTime) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  std::set<std::string> codes;
  // The set drops repeats, so 20 entries mean that no two runs on this database printed the same
  // text.
  for (int i = 0; i < 20; ++i) codes.insert(run_tool({"code", "--db", db}).out);
  EXPECT_EQ(codes.size(), 20u);
}

TEST(ServiceCommandLineTest, TodayReportsTheDayItUses) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  EXPECT_EQ(run_tool({"today", "2024-02-29", "--db", db}).out, "2024-02-29 (fixed)\n");
  // With no date given, the command must report the day stored by the previous run, which shows
  // that it persists in the database.
  EXPECT_EQ(run_tool({"today", "--db", db}).out, "2024-02-29 (fixed)\n");
  // Only the label is checked, since the date printed here depends on when the test runs.
  EXPECT_NE(run_tool({"today", "--clear", "--db", db}).out.find("(local date)"), std::string::npos);
}

TEST(ServiceCommandLineTest, AFileFromBeforeActionFaultsIsCarriedForward) {
  TempDir dir;
  const std::string db = (dir.path() / "db.sqlite").string();
  // This run creates a database with the current tables, which the block below then turns back
  // into the older layout.
  ASSERT_EQ(run_tool({"code", "--db", db}).exit_code, 0);
  {
    // The file as the first version left it: faults without an action.
    Database old(db);
    // The column and the version number go back together, so the file is consistent with version
    // 1. The enclosing block ends the life of this handle before the tool opens the file.
    old.exec("ALTER TABLE faults DROP COLUMN action; PRAGMA user_version = 1;");
  }
  // Storing an action needs the dropped column, so this succeeds only if the tool upgrades the
  // file first.
  ToolResult result = run_tool({"fault", "--next", "1", "--action", "save", "--status", "500", "--db", db});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Database now(db);
  auto version = now.prepare("PRAGMA user_version");
  ASSERT_TRUE(version.step());
  EXPECT_EQ(version.integer(0), 2);
  auto fault = now.prepare("SELECT action, remaining FROM faults");
  ASSERT_TRUE(fault.step());
  EXPECT_EQ(fault.text(0), "save");
  EXPECT_EQ(fault.integer(1), 1);
}
