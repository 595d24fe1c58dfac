/*
 * Checks how window places are recorded, written and restored, from the text format up to the
 * whole app, on an in-memory platform. The first tests cover formatting, parsing and the restore
 * calculation alone. ProgramRun then ties a platform to a WindowPositionMemory, so a test can open
 * windows, move them, exit and start again on the same file. Move reports come through the
 * platform's loop, so tests drain it or advance its clock before looking at a record. The record
 * reaches the file when a move has settled, at exit, or when the display is lost.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory/memory_platform.hpp"
#include "services/paths.hpp"
#include "services/settings_store.hpp"
#include "services/window_geometry.hpp"
#include "services/window_memory.hpp"
#include "shell/app.hpp"
#include "test_files.hpp"

using dorvelle::platform::LogicalSize;
using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::platform::Position;
using dorvelle::platform::Size;
using dorvelle::platform::WindowDefinition;
using namespace dorvelle::services;
namespace fs = std::filesystem;

namespace {

using dorvelle::testing::read_file;
using dorvelle::testing::TempDir;

// Two displays side by side, the second to the left of the main one.
const std::vector<Monitor> kTwoDisplays = {
    Monitor{"main", {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1040}}, 1.0},
    Monitor{"left", {-1280, 0}, {1280, 1024}, {{-1280, 0}, {1280, 1024}}, 1.0},
};

WindowDefinition desk_definition() {
  WindowDefinition d;
  d.label = "main";
  d.size = {376, 154};
  d.resizable = false;
  return d;
}

// Its label is the one that ProgramRun tells the memory to leave out.
WindowDefinition page_definition() {
  WindowDefinition d;
  d.label = "page";
  d.size = {640, 720};
  return d;
}

// What the desk view does when it lays itself out: a new size around the
// window's bottom-right corner.
void resize_keeping_bottom_right(MemoryWindow& w, LogicalSize to) {
  // Size and position must both be read before the resize. Going from 376 x 154 at (1200, 700) to
  // 376 x 248 gives y = 700 + 154 - 248 = 606, so the corner stays at (1576, 854).
  const Size before = *w.outer_size();
  const Position at = w.position;
  ASSERT_TRUE(w.set_size(to).ok());
  // Read back from the window, because the position is counted in outer size while the request is
  // a logical one.
  const Size after = *w.outer_size();
  ASSERT_TRUE(
      w.set_position({at.x + before.width - after.width, at.y + before.height - after.height}).ok());
}

// The point just past the window's last pixel on both axes, not the last pixel itself.
Position bottom_right(const MemoryWindow& w) {
  const Size s = *w.outer_size();
  return {w.position.x + s.width, w.position.y + s.height};
}

// One run of the program, as far as the position memory sees it.
struct ProgramRun {
  // The platform is declared before the memory that is built on it, so it is constructed first and
  // destroyed last.
  explicit ProgramRun(const fs::path& file) : memory(platform, file, {"page"}) {
    platform.monitor_list = kTwoDisplays;
    // Where a window lands when nothing is restored; a desk found at (300, 200) was left alone.
    platform.new_window_position = {300, 200};
    // Must be in place before open(), or the memory would not hear of the new window and could not
    // restore it.
    platform.add_window_observer(&memory);
    // Runs on platform.exit(), which makes that call the end of an orderly run. The result of the
    // write is dropped.
    platform.add_exit_hook([this] { static_cast<void>(memory.write()); });
  }
  MemoryWindow& open(const WindowDefinition& d) {
    return *static_cast<MemoryWindow*>(*platform.create_window(d));
  }
  MemoryPlatform platform;
  WindowPositionMemory memory;
};

}  // namespace

TEST(WindowStateFile, RecordsKeepTheirMembersInOrderAndUnknownLabelsSurvive) {
  WindowRecords records;
  records["main"] = WindowRecord{376, 248, 1500, 800, 1400, 700};
  // Each flag is the opposite of its value in the default record, so a flag that was lost or
  // swapped would show.
  records["gone-window"] = WindowRecord{0, 0, -5, 7, 1, 2, true, false, false, true};
  const std::string text = format_window_state(records);
  // "gone-window" is written ahead of "main" although it was added second, so the text up to
  // "main" is exactly its record.
  EXPECT_EQ(text.substr(0, text.find("\"main\"")),
            "{\n  \"gone-window\": {\n    \"width\": 0,\n    \"height\": 0,\n    \"x\": -5,\n"
            "    \"y\": 7,\n    \"prev_x\": 1,\n    \"prev_y\": 2,\n    \"maximized\": true,\n"
            "    \"visible\": false,\n    \"decorated\": false,\n    \"fullscreen\": true\n  },\n  ");
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(parse_window_state(text), records);
}

TEST(WindowStateFile, AnythingButAnObjectOfRecordsIsAnEmptyMemory) {
  // Covers a wrong outer type, wrong member types, an x beyond the signed 32-bit range (3000000000
  // against 2147483647), a negative width and text after the object.
  const char* damaged[] = {
      "[]",
      "{\"main\": 3}",
      "{\"main\": {\"x\": \"10\"}}",
      "{\"main\": {\"x\": 3000000000}}",
      "{\"main\": {\"width\": -1}}",
      "{\"main\": {\"visible\": 1}}",
      "{\"main\": {\"x\": 1}} trailing",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_window_state(text).empty());
  }
  // Missing members keep their defaults.
  auto partial = parse_window_state(R"({"main": {"x": 10, "y": 20}})");
  EXPECT_EQ(partial.at("main"), (WindowRecord{0, 0, 10, 20}));
}

TEST(WindowRestore, ACornerOfTheRecordMustLieOnAMonitor) {
  struct Case {
    const char* name;
    WindowRecord record;
    // Empty when the window's present size cannot be read; an empty expected position means that
    // the window is not moved.
    std::optional<Size> current;
    std::optional<Position> expected;
  };
  // With both sizes known, the result is the recorded place plus the recorded size minus the
  // present size on each axis. A record at (1400, 700) of 424 x 202 and a window of 376 x 154 give
  // 1400 + 424 - 376 = 1448 and 700 + 202 - 154 = 748. At y = -154 a height of 154 ends on row -1,
  // off the main display; at -153 its last row is 0, which counts.
  const Case cases[] = {
      {"top-left on the main display", {0, 0, 100, 100}, Size{376, 154}, Position{100, 100}},
      {"on the display to the left", {0, 0, -900, 40}, Size{376, 154}, Position{-900, 40}},
      {"on a display since removed", {0, 0, 5000, 100}, Size{376, 154}, std::nullopt},
      {"above every display", {0, 0, 100, -500}, Size{376, 154}, std::nullopt},
      {"the right and bottom edges are outside", {0, 0, 1920, 1080}, Size{376, 154}, std::nullopt},
      // A window whose edge only touches a monitor has no pixel on it.
      {"ending where the main display's top begins", {376, 154, 100, -154}, Size{376, 154}, std::nullopt},
      {"ending where the left display begins", {376, 154, -1656, 100}, Size{376, 154}, std::nullopt},
      {"its last pixel row on the main display",
       {376, 154, 100, -153},
       Size{376, 154},
       Position{100, -153}},
      {"only the bottom-right corner on screen",
       {376, 248, -300, -200},
       Size{376, 154},
       Position{-300, -106}},
      {"the bottom-right corner goes back where it was",
       {376, 248, 1500, 800},
       Size{376, 154},
       Position{1500, 894}},
      {"a larger banana", {424, 202, 1400, 700}, Size{376, 154}, Position{1448, 748}},
      {"a record without a size keeps its top-left",
       {0, 0, 1500, 800},
       Size{376, 154},
       Position{1500, 800}},
      {"the size cannot be read", {376, 248, 1500, 800}, std::nullopt, Position{1500, 800}},
      {"a maximized record goes to its previous place",
       {0, 0, 10, 10, 50, 60, true},
       Size{376, 154},
       Position{50, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restore_position(c.record, kTwoDisplays, c.current), c.expected);
  }
}

TEST(WindowPositionMemory, TheBottomRightCornerComesBackAfterARestart) {
  TempDir temp;
  const fs::path file = temp.path / kWindowStateFileName;
  Position corner_at_exit;
  {
    ProgramRun first(file);
    auto& desk = first.open(desk_definition());
    desk.user_move({1200, 700});
    resize_keeping_bottom_right(desk, {376, 248});  // the panel opened
    // The exit follows without a drain, so the record written must already match this corner, or
    // be brought up to date by the write.
    corner_at_exit = bottom_right(desk);
    first.platform.exit(0);
  }
  // Several starts in a row, since an error of the panel's 94 extra rows would add up from run to
  // run. The file holds y = 606 with height 248, and a desk of height 154 goes back to 606 + 248 -
  // 154 = 700.
  for (int start = 0; start < 3; ++start) {
    ProgramRun next(file);
    auto& desk = next.open(desk_definition());  // at its defined 376 x 154
    EXPECT_EQ(bottom_right(desk), corner_at_exit) << "start " << start;
    resize_keeping_bottom_right(desk, {376, 248});
    EXPECT_EQ(bottom_right(desk), corner_at_exit) << "start " << start;
    next.platform.exit(0);
  }
}

TEST(WindowPositionMemory, RecordsMovesButNotTheRestoreNorWhileMinimized) {
  TempDir temp;
  const fs::path file = temp.path / kWindowStateFileName;
  {
    std::ofstream(file) << R"({"main": {"width": 376, "height": 154, "x": 500, "y": 400,
                                 "prev_x": 1, "prev_y": 2}})";
  }
  ProgramRun run(file);
  auto& desk = run.open(desk_definition());
  // The restore is done by the time the window has been created, with no turn of the loop needed.
  EXPECT_EQ(desk.position, (Position{500, 400}));
  // The platform reports the restore on a later turn, after the move is made.
  run.platform.drain();
  // A copy of the record, so it has to be fetched again after each move.
  auto r = *run.memory.record("main");
  EXPECT_EQ((Position{r.x, r.y}), (Position{500, 400}));
  EXPECT_EQ((Position{r.prev_x, r.prev_y}), (Position{1, 2})) << "the restore is not a move";

  desk.user_move({600, 450});
  run.platform.drain();
  r = *run.memory.record("main");
  EXPECT_EQ((Position{r.x, r.y}), (Position{600, 450}));
  // A move shifts the former place into prev: (500, 400) goes there as (600, 450) comes in.
  EXPECT_EQ((Position{r.prev_x, r.prev_y}), (Position{500, 400}));

  // Back to where it was restored: a move like any other.
  desk.user_move({500, 400});
  run.platform.drain();
  r = *run.memory.record("main");
  // Shows that the restore is not recognised by its position alone; such a test would have dropped
  // this move too.
  EXPECT_EQ((Position{r.prev_x, r.prev_y}), (Position{600, 450}));

  desk.minimize();
  desk.user_move({-32000, -32000});
  run.platform.drain();
  r = *run.memory.record("main");
  // The place reported while minimized is ignored, and the last one from before it stays on
  // record.
  EXPECT_EQ((Position{r.x, r.y}), (Position{500, 400}));
}

TEST(WindowPositionMemory, NoUsableRecordLeavesTheWindowWherePlaced) {
  struct Case {
    const char* name;
    std::string file;
    bool fifo = false;  // a FIFO in the file's place, which no one writes to
  };
  const Case cases[] = {
      {"no file", ""},
      {"a FIFO", "", true},
      {"a default record counts as none",
       R"({"main": {"width": 0, "height": 0, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})"},
      {"a point on a removed display", R"({"main": {"x": 5000, "y": 100}})"},
      {"a damaged file", R"({"main": )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path file = temp.path / kWindowStateFileName;
    if (!c.file.empty()) std::ofstream(file) << c.file;
    if (c.fifo) {
      // Opening a FIFO for reading normally blocks until a writer appears, so a memory that simply
      // opened its file would hang here.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    ProgramRun run(file);
    auto& desk = run.open(desk_definition());
    // The default record would put the desk at (0, 0), which lies on the main display, so staying
    // at (300, 200) proves that it was not used.
    EXPECT_EQ(desk.position, (Position{300, 200}));
    // No call at all was made on the window, not even one that moved it to where it already was.
    EXPECT_TRUE(desk.calls.empty());
  }
}

TEST(WindowPositionMemory, WritesEveryLabelButThePageAtTheOrderlyExit) {
  TempDir temp;
  const fs::path file = temp.path / kWindowStateFileName;
  // No window with this label is opened in the run; its record has to pass through unchanged.
  std::ofstream(file) << R"({"old-window": {"width": 1, "height": 2, "x": 3, "y": 4}})";
  {
    ProgramRun run(file);
    auto& desk = run.open(desk_definition());
    auto& page = run.open(page_definition());
    // The page is moved as well, so its absence from the file is not for want of something to
    // record.
    page.user_move({10, 10});
    desk.user_move({800, 600});
    run.platform.drain();
    run.platform.exit(0);
  }
  auto written = parse_window_state(read_file(file));
  EXPECT_EQ(written.count("page"), 0u);
  EXPECT_EQ(written.at("old-window"), (WindowRecord{1, 2, 3, 4}));
  // The previous place is (300, 200), where the platform first put the desk, although the test
  // never moved it there.
  WindowRecord desk{376, 154, 800, 600, 300, 200};
  // The write also records the display's name and a second pair of coordinates, here equal to x
  // and y.
  desk.monitor = "main", desk.monitor_x = 800, desk.monitor_y = 600;
  EXPECT_EQ(written.at("main"), desk);
}

TEST(WindowPositionMemory, TheExitMakesTheMissingFoldersPrivate) {
  TempDir temp;
  const fs::path file = temp.path / "data" / "app" / kWindowStateFileName;
  {
    // Neither folder exists yet; the write at exit has to create both levels.
    ProgramRun run(file);
    run.open(desk_definition()).user_move({800, 600});
    run.platform.exit(0);
  }
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(parse_window_state(read_file(file)).at("main").x, 800);
  for (const fs::path& folder : {temp.path / "data", temp.path / "data" / "app"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    // Both levels must allow the owner alone, the outer folder as well as the one that holds the
    // file.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST(WindowPositionMemory, ASettledMoveIsWrittenASecondLater) {
  TempDir temp;
  const fs::path file = temp.path / "data" / kWindowStateFileName;
  ProgramRun run(file);
  auto& desk = run.open(desk_definition());
  // Waits for the writer thread first, so a write still under way is not mistaken for none. Empty
  // means that the file does not exist.
  auto written_at = [&](WindowPositionMemory& memory) -> std::optional<Position> {
    memory.wait_for_writes();
    if (!fs::exists(file)) return std::nullopt;
    const auto r = parse_window_state(read_file(file)).at("main");
    return Position{r.x, r.y};
  };
  desk.user_move({800, 600});
  run.platform.advance(WindowPositionMemory::kSettleDelay - std::chrono::milliseconds(1));
  EXPECT_EQ(written_at(run.memory), std::nullopt) << "still moving, perhaps";
  // Each move of a drag starts the wait again.
  desk.user_move({810, 610});
  // Nearly two full delays have passed since the first move but one millisecond is missing since
  // the second; a timer not started again would have written by now.
  run.platform.advance(WindowPositionMemory::kSettleDelay - std::chrono::milliseconds(1));
  EXPECT_EQ(written_at(run.memory), std::nullopt);
  run.platform.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(written_at(run.memory), (Position{810, 610}));
  // Settled where it was last written: the file is not written again.
  fs::remove(file);
  desk.user_move({900, 600});
  // Ends at the place last written. As the file has just been removed, any write would bring it
  // back and be seen.
  desk.user_move({810, 610});
  run.platform.advance(WindowPositionMemory::kSettleDelay);
  EXPECT_EQ(written_at(run.memory), std::nullopt);
  // Puts the file back for the next run to read.
  static_cast<void>(run.memory.write());  // the exit's write, which always writes

  // The restore of the next start is no move: nothing written for it.
  ProgramRun next(file);
  // The memory took in the file when it was constructed, so the restore below still works without
  // it and a new file could only come from a later write.
  fs::remove(file);
  auto& again = next.open(desk_definition());
  EXPECT_EQ(again.position, (Position{810, 610}));
  next.platform.advance(std::chrono::seconds(5));
  EXPECT_EQ(written_at(next.memory), std::nullopt);
}

// The session ends by taking the display away: no orderly exit, but what
// the app knew is written, the store's waiting save included.
TEST(DisplayLoss, ThePlaceAndTheWaitingSaveReachTheDisk) {
  TempDir temp;
  MemoryPlatform platform;
  platform.root = temp.path;
  platform.monitor_list = kTwoDisplays;
  dorvelle::shell::App app(platform, *dorvelle::shell::build_configuration());
  auto& desk = *static_cast<MemoryWindow*>(*platform.create_window(app.configuration().desk_window));
  desk.user_move({700, 500});
  // Lets the report of the move reach the memory before the display goes.
  platform.drain();
  auto store = *app.stores().open(kStoreFileName);
  store->set("parked", true);
  // Half the store's delay, so neither timer has run out; the two checks below confirm that
  // nothing is on disk yet.
  platform.advance(SettingsStore::kSaveDelay / 2);  // both writes still waiting
  store->wait_for_writes();
  const fs::path directory = app.stores().directory();
  ASSERT_FALSE(fs::exists(directory / kWindowStateFileName));
  ASSERT_FALSE(fs::exists(directory / kStoreFileName));

  // Both files are read straight afterwards with no drain, so the writes must be finished when
  // this returns. The exit code is 1, unlike the 0 of an orderly exit.
  platform.lose_display();
  EXPECT_EQ(platform.exit_code, 1);
  const auto r = parse_window_state(read_file(directory / kWindowStateFileName)).at("main");
  EXPECT_EQ((Position{r.x, r.y}), (Position{700, 500}));
  EXPECT_EQ(read_file(directory / kStoreFileName), "{\n  \"parked\": true\n}");
}
