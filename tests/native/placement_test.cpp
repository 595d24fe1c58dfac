/*
 * Checks where windows are put: the desk in a corner of its monitor's work area, the desk resized
 * around its bottom-right corner, and the page on the desk's monitor. The pure arithmetic is
 * tested with tables of numbers, then the same rules are run through an in-memory platform whose
 * windows record the calls they receive. Positions and work areas are in physical pixels, while
 * resizes are asked for in logical ones, so the scale enters most sums. Time and the event loop
 * move only when a test advances or drains them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory/memory_platform.hpp"
#include "services/paths.hpp"
#include "services/settings_store.hpp"
#include "shell/commands.hpp"
#include "shell/configuration.hpp"
#include "shell/placement.hpp"

using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::platform::Position;
using dorvelle::platform::Rect;
using dorvelle::platform::Size;
using dorvelle::platform::WindowDefinition;
using namespace dorvelle::services;
using namespace dorvelle::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The margin is 12 times the scale with the fraction dropped: at 1.1 that is 13.2, so 13.
TEST(CornerMargin, TwelvePointsTruncated) {
  const std::pair<double, std::int32_t> cases[] = {{1, 12}, {2, 24}, {1.5, 18}, {1.25, 15}, {1.1, 13}};
  for (auto [scale, margin] : cases) EXPECT_EQ(corner_margin(scale), margin) << scale;
}

// The right and bottom sides subtract both the window and the margin from the area's far edge. At
// scale 2 the bottom-right x is 2880 - 752 - 24 = 2104, and y is 50 + 1700 - 308 - 24 = 1418. A
// window wider than its area may start outside it: 800 - 1000 - 12 = -212.
TEST(CornerPosition, FollowsTheWorkAreaWithoutClamping) {
  struct Case {
    const char* name;
    Rect area;
    double scale;
    Size window;
    Corner corner;
    Position expected;
  };
  const Rect retina{{0, 50}, {2880, 1700}};
  const Case cases[] = {
      {"scale 2, bottom right", retina, 2, {752, 308}, Corner::bottom_right, {2104, 1418}},
      {"scale 2, bottom left", retina, 2, {752, 308}, Corner::bottom_left, {24, 1418}},
      {"scale 2, top right", retina, 2, {752, 308}, Corner::top_right, {2104, 74}},
      {"scale 2, top left", retina, 2, {752, 308}, Corner::top_left, {24, 74}},
      {"scale 1, size unreadable",
       {{0, 25}, {1440, 875}},
       1,
       kFallbackWindowSize,
       Corner::bottom_right,
       {708, 628}},
      {"scale 1.1", {{0, 0}, {1000, 800}}, 1.1, {100, 100}, Corner::top_left, {13, 13}},
      {"a display to the left",
       {{-1280, 0}, {1280, 1024}},
       1,
       {376, 154},
       Corner::bottom_left,
       {-1268, 858}},
      {"a display to the left, right side",
       {{-1280, 0}, {1280, 1024}},
       1,
       {376, 154},
       Corner::top_right,
       {-388, 12}},
      {"wider than the work area", {{0, 0}, {800, 600}}, 1, {1000, 100}, Corner::bottom_right, {-212, 488}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corner_position(c.area, c.scale, c.window, c.corner), c.expected);
  }
}

namespace {

class PlacementTest : public ::testing::Test {
 protected:
  PlacementTest() {
    std::string pattern = (fs::temp_directory_path() / "dorvelle-place-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so it needs the string's own writable buffer.
    dir = ::mkdtemp(pattern.data());
    // The work area starts 25 pixels down, so a sum that used the whole monitor would give another
    // y.
    platform.monitor_list = {Monitor{"main", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
    WindowDefinition d;
    d.label = "main";
    d.size = {376, 154};
    desk = static_cast<MemoryWindow*>(*platform.create_window(d));
  }
  ~PlacementTest() override {
    // The stores are let go before the directory they write to is removed.
    stores.reset();
    fs::remove_all(dir);
  }
  std::string file_text() {
    std::ifstream in(dir / kStoreFileName, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir;
  MemoryPlatform platform;
  MemoryWindow* desk = nullptr;
  // This initialiser runs before the constructor's body sets dir, so it is given an empty path.
  // Tests that use the stores emplace new ones with the real directory first.
  std::optional<SettingsStores> stores{std::in_place, platform, dir};
};

}  // namespace

TEST_F(PlacementTest, CornerPlacementReadsTheWindowsOwnMonitor) {
  // With the size unreadable, kFallbackWindowSize is used instead of the desk's 376 x 154: 1440 -
  // 720 - 12 = 708 and 875 + 25 - 260 - 12 = 628.
  desk->fail_size = true;
  place_in_corner(*desk, Corner::bottom_right);
  EXPECT_EQ(desk->position, (Position{708, 628}));

  // No monitor to be found: the window stays.
  desk->fail_monitor = true;
  place_in_corner(*desk, Corner::top_left);
  EXPECT_EQ(desk->position, (Position{708, 628}));
}

TEST_F(PlacementTest, TheFirstRunParksOnceAndTheStoreSavesItByItself) {
  stores.emplace(platform, dir);
  ASSERT_TRUE(first_run_placement(*desk, *stores).ok());
  EXPECT_EQ(desk->position, (Position{1440 - 376 - 12, 25 + 875 - 154 - 12}));
  auto store = *stores->open(kStoreFileName);
  // No save is asked for: setting the key schedules one, due after 100 ms without changes. The
  // write then has to be waited for before the file is read.
  platform.advance(100ms);
  store->wait_for_writes();
  EXPECT_EQ(file_text(), "{\n  \"parked\": true\n}");

  // Stands for a person moving the desk. The second call finds the key in the store and must leave
  // the desk there.
  desk->user_move({40, 40});
  ASSERT_TRUE(first_run_placement(*desk, *stores).ok());
  EXPECT_EQ(desk->position, (Position{40, 40}));
}

TEST_F(PlacementTest, ParkedFalseStillCountsAsParked) {
  { std::ofstream(dir / kStoreFileName) << R"({"parked": false})"; }
  stores.emplace(platform, dir);
  ASSERT_TRUE(first_run_placement(*desk, *stores).ok());
  // The key's presence counts, not its value, so the desk gets no call at all.
  EXPECT_TRUE(desk->calls.empty());
}

TEST_F(PlacementTest, AStoreThatCannotBeOpenedFailsTheSetup) {
  stores.emplace(platform, fs::path());
  EXPECT_FALSE(first_run_placement(*desk, *stores).ok());
}

// The size is cut to the work area before the corner is anchored. In the scale 2 row, 875 / 2
// gives 437 whole logical pixels, or 874 physical; the right and bottom edges then pull the window
// to 1440 - 752 = 688 and 900 - 874 = 26.
TEST_F(PlacementTest, AnAnchoredResizeNeverOutgrowsTheWorkArea) {
  // The work area is 1440 x 875 physical pixels from (0, 25).
  struct Case {
    const char* name;
    double scale;
    dorvelle::platform::LogicalSize asked;
    std::string call;
  };
  const Case cases[] = {
      {"a full-height column", 1, {376, 32767}, "set_bounds 1064,25 376.000000x875.000000"},
      {"wider and taller", 1, {5000, 5000}, "set_bounds 0,25 1440.000000x875.000000"},
      {"scale 2: whole logical pixels that fit",
       2,
       {376, 32767},
       "set_bounds 688,26 376.000000x437.000000"},
      {"a size that fits is left alone", 1, {376, 248}, "set_bounds 1064,627 376.000000x248.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each resize moves the desk, so every row starts again with the same position and size and an
    // empty call list.
    desk->position = {1064, 721};
    desk->scale = c.scale;
    desk->logical_size = {376, 154};
    desk->calls.clear();
    ASSERT_TRUE(resize_anchored(*desk, c.asked).ok());
    EXPECT_EQ(desk->calls, (std::vector<std::string>{c.call}));
  }
}

// The new position is the old one plus the old size minus the new, then held inside the area if
// there is one. The left and top edges are applied first and the right and bottom last, so the
// latter win for a window too large: 2880 - 3000 = -120. The sum can pass INT32_MAX, as in the
// last row, and must be brought back into range instead of wrapping.
TEST(AnchorPosition, KeepsTheBottomRightCornerInsideTheWorkArea) {
  struct Case {
    const char* name;
    Position position;
    Size old_size;
    Size new_size;
    std::optional<Rect> area;
    Position expected;
  };
  const Rect area{{0, 50}, {2880, 1750}};
  const Case cases[] = {
      {"grows on a scale-2 display", {2000, 1400}, {752, 308}, {752, 336}, std::nullopt, {2000, 1372}},
      {"shrinks", {900, 500}, {752, 496}, {752, 336}, std::nullopt, {900, 660}},
      {"pulled back from the right edge", {2296, 600}, {656, 308}, {752, 308}, area, {2128, 600}},
      {"pushed down below the area's top", {100, 48}, {752, 308}, {752, 336}, area, {100, 50}},
      {"larger than the area: right and bottom edges win",
       {10, 60},
       {752, 308},
       {3000, 2000},
       area,
       {-120, -200}},
      {"no monitor: no clamping", {-40, -30}, {100, 100}, {100, 100}, std::nullopt, {-40, -30}},
      {"far beyond 32 bits stays in range",
       {INT32_MAX, INT32_MAX},
       {1, 1},
       {0, 0},
       std::nullopt,
       {INT32_MAX, INT32_MAX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null area means no monitor is known, and the position is then not clamped.
    EXPECT_EQ(anchor_position(c.position, c.old_size, c.new_size, c.area ? &*c.area : nullptr), c.expected);
  }
}

TEST_F(PlacementTest, AnAnchoredResizeIsOneChangeAroundTheCorner) {
  desk->position = {400, 300};
  desk->scale = 2;
  desk->logical_size = {376, 154};  // 752 x 308 physical
  ASSERT_TRUE(resize_anchored(*desk, {376, 248}).ok());
  // One set_bounds carries both place and size, so the corner does not jump between two calls. The
  // height becomes 496 physical pixels: 300 + 308 - 496 = 112.
  EXPECT_EQ(desk->calls, (std::vector<std::string>{"set_bounds 400,112 376.000000x248.000000"}));
  // A second resize works from what the first asked for.
  ASSERT_TRUE(resize_anchored(*desk, {400, 154}).ok());
  EXPECT_EQ(desk->position, (Position{352, 300}));
  EXPECT_EQ(*desk->outer_size(), (Size{800, 308}));

  // Pulled inside the work area of the window's monitor.
  ASSERT_TRUE(resize_anchored(*desk, {700, 154}).ok());
  // Anchoring alone would give 352 + 800 - 1400 = -248, so the left edge of the work area stops it
  // at 0.
  EXPECT_EQ(desk->position, (Position{0, 300}));

  // A zero or NaN size is refused before the window is touched, so the count stays at the three
  // good resizes.
  EXPECT_FALSE(resize_anchored(*desk, {0, 10}).ok());
  EXPECT_FALSE(resize_anchored(*desk, {std::nan(""), 10}).ok());
  EXPECT_EQ(desk->calls.size(), 3u);
}

namespace {

// Two monitors side by side, the banana on the right one: where a new
// window is before anyone places it (the left one) is not where the page
// belongs.
class PagePlacementTest : public PlacementTest {
 protected:
  PagePlacementTest() {
    platform.monitor_list = {Monitor{"left", {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1040}}, 1.0},
                             Monitor{"right", {1920, 0}, {1280, 1024}, {{1920, 30}, {1280, 994}}, 1.0}};
    // The base constructor has already made the desk; this applies to windows created from here
    // on, and puts them on the left monitor.
    platform.new_window_position = {0, 0};
  }
  Configuration configuration = *build_configuration();
};

}  // namespace

// The page is centred across the work area with a quarter of the spare height above it. On the
// right monitor that is 1920 + 800 / 2 = 2320 and 30 + 274 / 4 = 98, the half pixel dropped.
TEST_F(PagePlacementTest, ThePageIsPlacedOnTheBananasMonitorBeforeItIsShown) {
  struct Case {
    const char* name;
    Position desk_at;
    bool desk_monitor_fails;
    Position expected;
  } cases[] = {
      {"banana on the right", {2800, 800}, false, {1920 + (1280 - 480) / 2, 30 + (994 - 720) / 4}},
      {"banana on the left", {1500, 850}, false, {(1920 - 480) / 2, (1040 - 720) / 4}},
      // Its own monitor, then: where it was made.
      {"the banana's monitor unknown", {2800, 800}, true, {(1920 - 480) / 2, (1040 - 720) / 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desk->position = c.desk_at;
    desk->fail_monitor = c.desk_monitor_fails;
    open_page(platform, configuration);
    auto* page = platform.memory_window(kPageLabel);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->position, c.expected);
    // Placed while hidden, then shown: no window manager ever places it.
    EXPECT_FALSE(page->definition().visible);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"set_position " + std::to_string(c.expected.x) + "," +
                                                         std::to_string(c.expected.y),
                                                     "show", "set_focus"}));
    EXPECT_TRUE(page->visible);
    // The close takes effect when the loop turns, so it is drained here; the next row then gets a
    // page with an empty call list.
    close_page(platform);
    platform.drain();
  }
}

TEST_F(PagePlacementTest, APageOpenedWhileTheLastOneClosesIsANewOne) {
  open_page(platform, configuration);
  platform.drain();
  auto* closing = platform.memory_window(kPageLabel);
  ASSERT_NE(closing, nullptr);
  // Closed, and opened again before the loop turns (the close takes effect
  // on its next turn).
  close_page(platform);
  // A closing page can no longer be found by its label, even before the loop has turned, so
  // open_page does not take it for a live one.
  EXPECT_EQ(platform.window(kPageLabel), nullptr);
  open_page(platform, configuration);
  platform.drain();
  auto* page = platform.memory_window(kPageLabel);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->visible);
  EXPECT_EQ(page->calls.front().rfind("set_position", 0), 0u) << "a new window, placed";
  // After the drain the old page is gone and the late close has not taken the new one with it.
  EXPECT_EQ(platform.windows().size(), 2u);  // the desk and the new page
}
