// Window position memory across monitors: the monitor a window stood on is
// remembered by its connector name; a monitor pulled out while the program
// runs sends the window to the same corner of one that remains, and putting
// it back brings the window back to the place it had.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/memory/memory_platform.hpp"
#include "services/paths.hpp"
#include "services/window_geometry.hpp"
#include "services/window_memory.hpp"
#include "test_files.hpp"

using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::platform::Position;
using dorvelle::platform::Rect;
using dorvelle::platform::Size;
using dorvelle::platform::WindowDefinition;
using namespace dorvelle::services;
namespace fs = std::filesystem;

namespace {

using dorvelle::testing::read_file;
using dorvelle::testing::TempDir;

// A laptop's panel with a bar at its top, and a monitor to its right.
const Monitor kPanel{"eDP-1", {0, 0}, {1920, 1080}, {{0, 32}, {1920, 1048}}, 1.0};
const Monitor kRight{"HDMI-1", {1920, 0}, {1280, 1024}, {{1920, 0}, {1280, 1024}}, 1.0};

WindowDefinition desk_definition() {
  WindowDefinition d;
  d.label = "main";
  d.size = {376, 154};
  d.resizable = false;
  return d;
}

struct ProgramRun {
  ProgramRun(const fs::path& file, std::vector<Monitor> monitors) : memory(platform, file, {"page"}) {
    platform.monitor_list = std::move(monitors);
    platform.add_window_observer(&memory);
    platform.add_exit_hook([this] { static_cast<void>(memory.write()); });
  }
  MemoryWindow& open() { return *static_cast<MemoryWindow*>(*platform.create_window(desk_definition())); }
  MemoryPlatform platform;
  WindowPositionMemory memory;
};

Position record_place(const WindowPositionMemory& memory) {
  auto r = *memory.record("main");
  return {r.x, r.y};
}

}  // namespace

TEST(MonitorMemory, OlderRecordsLoadAndTheMonitorIsWrittenOnceKnown) {
  // A file from before monitors were remembered.
  auto old = parse_window_state(R"({"main": {"width": 376, "height": 154, "x": 2812, "y": 858,
      "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old.at("main").monitor, "");
  EXPECT_EQ(old.at("main").x, 2812);
  EXPECT_EQ(format_window_state(old).find("monitor"), std::string::npos)
      << "an unknown monitor is left out";

  WindowRecords records;
  records["main"] = WindowRecord{376, 154, 2812, 858};
  records["main"].monitor = "HDMI-1";
  records["main"].monitor_x = 892;
  records["main"].monitor_y = 858;
  EXPECT_EQ(parse_window_state(format_window_state(records)), records);
  // A monitor that is not a name damages the record as any mistyped member does.
  EXPECT_TRUE(parse_window_state(R"({"main": {"x": 1, "monitor": 3}})").empty());
}

TEST(MonitorMemory, AMonitorPulledOutSendsTheWindowToTheSameCornerAndBackWhenItReturns) {
  TempDir temp;
  const fs::path file = temp.path / kWindowStateFileName;
  ProgramRun run(file, {kPanel, kRight});
  auto& desk = run.open();
  // Parked in the right monitor's bottom-right corner, 12 px in.
  const Position parked{1920 + 1280 - 12 - 376, 1024 - 12 - 154};
  desk.user_move(parked);
  run.platform.drain();
  EXPECT_EQ(run.memory.record("main")->monitor, "HDMI-1");
  EXPECT_EQ(run.memory.record("main")->monitor_x, 1280 - 12 - 376);

  run.platform.change_monitors({kPanel});
  run.platform.drain();
  // The same 12 px from the panel's work area's bottom-right corner.
  EXPECT_EQ(desk.position, (Position{1920 - 12 - 376, 32 + 1048 - 12 - 154}));
  EXPECT_EQ(record_place(run.memory), parked) << "the stand-in place is not recorded";
  // The panel opens meanwhile: the window grows around its corner, unrecorded.
  ASSERT_TRUE(desk.set_bounds({desk.position.x, desk.position.y - 94}, {376, 248}).ok());
  run.platform.drain();
  EXPECT_EQ(record_place(run.memory), parked);
  // An exit meanwhile keeps the place on the monitor that is away.
  ASSERT_TRUE(run.memory.write().ok());
  EXPECT_EQ(parse_window_state(read_file(file)).at("main").monitor, "HDMI-1");
  EXPECT_EQ(parse_window_state(read_file(file)).at("main").x, parked.x);

  run.platform.change_monitors({kPanel, kRight});
  run.platform.drain();
  // Back with its bottom-right corner where it stood (it is taller now).
  EXPECT_EQ(desk.position, (Position{parked.x, parked.y + 154 - 248}));
  // Moves count again from here.
  desk.user_move({2000, 100});
  run.platform.drain();
  EXPECT_EQ(record_place(run.memory), (Position{2000, 100}));
}

TEST(MonitorMemory, WhichCornerIsTheNearestOne) {
  const Rect from{{1920, 0}, {1280, 1024}};
  const Rect to{{0, 32}, {1920, 1048}};
  struct Case {
    const char* name;
    Position at;
    Position expected;
  };
  const Case cases[] = {
      {"top left", {1920 + 40, 20}, {40, 32 + 20}},
      {"top right", {1920 + 1280 - 100 - 30, 50}, {1920 - 100 - 30, 32 + 50}},
      {"bottom left", {1920 + 12, 1024 - 60 - 12}, {12, 32 + 1048 - 60 - 12}},
      {"beyond the far edge, kept inside", {1920 + 1280 - 50, 1024 - 60}, {1920 - 100, 32 + 1048 - 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_corner(c.at, Size{100, 60}, from, to), c.expected);
  }
}

TEST(MonitorMemory, AMonitorLaidOutElsewhereKeepsTheWindowOnIt) {
  TempDir temp;
  const fs::path file = temp.path / kWindowStateFileName;
  {
    std::ofstream(file) << R"({"main": {"width": 376, "height": 154, "x": 2812, "y": 858,
        "monitor": "HDMI-1", "monitor_x": 892, "monitor_y": 858}})";
  }
  // The right monitor now stands to the left of the panel.
  Monitor left = kRight;
  left.position = {-1280, 0};
  left.work_area.position = {-1280, 0};
  ProgramRun run(file, {kPanel, left});
  auto& desk = run.open();
  EXPECT_EQ(desk.position, (Position{-1280 + 892, 858}));
}

TEST(MonitorMemory, TheCompositorsOwnMoveOffTheGoneMonitorIsNotThePlace) {
  TempDir temp;
  ProgramRun run(temp.path / kWindowStateFileName, {kPanel, kRight});
  auto& desk = run.open();
  const Position parked{1920 + 1280 - 12 - 376, 1024 - 12 - 154};
  desk.user_move(parked);
  run.platform.drain();
  // The compositor takes the window off before the monitor list changes.
  desk.user_move({1020, 520});
  run.platform.drain();
  run.platform.change_monitors({kPanel});
  run.platform.drain();
  EXPECT_EQ(desk.position, (Position{1920 - 12 - 376, 32 + 1048 - 12 - 154}));
  EXPECT_EQ(record_place(run.memory), parked);
  run.platform.change_monitors({kPanel, kRight});
  run.platform.drain();
  EXPECT_EQ(desk.position, parked);
}

TEST(MonitorMemory, AMonitorBackUnderANewNameIsTakenForTheGoneOneOfItsSize) {
  TempDir temp;
  ProgramRun run(temp.path / kWindowStateFileName, {kPanel, kRight});
  auto& desk = run.open();
  const Position parked{1920 + 1280 - 12 - 376, 1024 - 12 - 154};
  desk.user_move(parked);
  run.platform.drain();
  run.platform.change_monitors({kPanel});
  run.platform.drain();
  Monitor renamed = kRight;
  renamed.name = "HDMI-2";
  run.platform.change_monitors({kPanel, renamed});
  run.platform.drain();
  EXPECT_EQ(desk.position, parked);
  EXPECT_EQ(run.memory.record("main")->monitor, "HDMI-2");
}
