/*
 * Sends commands through the bridge as a view would, against an in-memory platform, and checks
 * both the answer's text and what the windows hold afterwards. The fixture's call() takes a JSON
 * request and, when no window is passed, speaks for the desk; passing the page makes the page the
 * caller. A success with nothing to say answers the JSON text "null", while a failure carries a
 * plain message. Time moves when a test advances the platform, so timed pictures can be checked to
 * the millisecond. The first tests call the host name and placement helpers directly, without the
 * bridge.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "content/content_table.hpp"
#include "platform/log.hpp"
#include "platform/memory/memory_platform.hpp"
#include "shell/bridge.hpp"
#include "shell/commands.hpp"

using dorvelle::platform::LogicalRect;
using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::platform::Position;
using dorvelle::platform::Rect;
using dorvelle::platform::Size;
using namespace dorvelle::shell;
using dorvelle::testing::Answer;
using dorvelle::testing::app_sheet;
using dorvelle::testing::BridgeTest;
using nlohmann::json;

// A trailing ".local" goes, even when repeated, and dashes become spaces, so "Studio-Mac.local"
// shows as "Studio Mac". The ending is matched by case and needs its dot: "my-box.LOCAL" keeps its
// ending and a bare "local" stays. A byte that is not valid UTF-8, such as E9 here, turns into the
// replacement character. The result may be empty, as for ".local".
TEST(HostName, TidiesTheSystemName) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"Studio-Mac.local", "Studio Mac"},
      {"printer.local.local", "printer"},
      {"local", "local"},
      {"my-box.LOCAL", "my box.LOCAL"},
      {".local", ""},
      {"my.local.box", "my.local.box"},
      {std::string("ab\0cd", 5), "ab"},  // up to the first zero byte
      {"caf\xE9-mac", "caf\xEF\xBF\xBD mac"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_host_name(c.bytes), c.shown) << c.bytes;
}

// The limit asked for is the larger of 255 and the platform's own. Of the 300 letters on offer, a
// platform limit of 64 therefore still gives 255.
TEST(HostName, AsksWithTheLargerLimitAndFallsBack) {
  MemoryPlatform platform;
  platform.host_max = 64;  // below 255: 255 is used
  platform.host_bytes = std::string(300, 'a');
  EXPECT_EQ(host_name(platform).size(), 255u);
  // Now the platform's limit is the larger one, so all 300 letters fit.
  platform.host_max = 1024;
  EXPECT_EQ(host_name(platform).size(), 300u);
  // No bytes at all stands for a name that could not be had, which is different from an empty one.
  platform.host_bytes.reset();
  EXPECT_EQ(host_name(platform), "a computer");
}

// Half the spare width goes to the left and a quarter of the spare height above, both added to the
// area's own corner. For the second case that is (3024 - 960) / 2 = 1032 across and 74 + (1890 -
// 1440) / 4 = 74 + 112 = 186 down. Spare room below zero counts as none, which keeps the corner of
// a window larger than the area on the screen. An area to the left of the main monitor has a
// negative x: -1920 + 720 = -1200.
TEST(PagePlacement, CentresAcrossAndAQuarterDown) {
  struct Case {
    Rect area;
    Size window;
    Position expected;
  } cases[] = {
      {{{0, 25}, {1440, 900}}, {960, 1440}, {240, 25}},
      {{{0, 74}, {3024, 1890}}, {960, 1440}, {1032, 186}},
      {{{0, 25}, {800, 600}}, {960, 1440}, {0, 25}},          // larger: pinned left and top
      {{{-1920, 0}, {1920, 1050}}, {480, 720}, {-1200, 82}},  // truncation toward zero
      {{{100, 100}, {481, 723}}, {480, 720}, {100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(page_position(c.area, c.window), c.expected);
}

// The first call makes the page and places it; a second finds it by its label and shows it again
// where the user left it.
TEST_F(BridgeTest, OpenPageCreatesOnePlacedWindowAndBringsItBack) {
  EXPECT_EQ(call({{"cmd", "open_page"}}).text, "null");
  auto* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->definition().size.width, 480);
  EXPECT_EQ(page->definition().min_size->height, 560);
  EXPECT_TRUE(page->definition().resizable);
  EXPECT_FALSE(page->definition().decorations);
  EXPECT_FALSE(page->definition().always_on_top);
  EXPECT_EQ(page->definition().title, "dorvelle");
  EXPECT_EQ(page->definition().url, "dorvelle://localhost/page.html");
  // With the fixture's monitor this comes to x = 480 and y = 25 + 38 = 63, the quarter of 155
  // being cut to a whole number.
  EXPECT_EQ(page->position, (Position{(1440 - 480) / 2, 25 + (875 - 720) / 4}));

  // Moved, minimized and hidden: the next open has to undo the last two and leave the first alone.
  page->user_move({10, 20});
  page->minimize();
  page->visible = false;
  call({{"cmd", "open_page"}});
  // The desk and one page, so the second call made no new window.
  EXPECT_EQ(platform.windows().size(), 2u);
  EXPECT_EQ(page->position, (Position{10, 20}));  // not moved
  EXPECT_FALSE(page->minimized);
  EXPECT_TRUE(page->visible);
  EXPECT_TRUE(page->focused);
}

// What the program says on stderr meanwhile.
struct Heard {
  // Copied out as strings, since a string_view need not outlive the call that hands it over.
  std::vector<std::string> lines;
  Heard() {
    // The sink holds a pointer to this object, so the object has to stay where it is for as long
    // as the sink is set.
    dorvelle::log::set_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  // Takes the sink away before the lines go, or the next log line would be written into a dead
  // object.
  ~Heard() { dorvelle::log::set_sink({}); }
  // A copy would clear the sink on its own end while the first object was still listening, so
  // copying is ruled out.
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;
};

// Walks through two failures, a window that cannot be created and one that exists but cannot be
// shown. After each the command is asked again, to prove that the failure left nothing in the way.
TEST_F(BridgeTest, APageThatCannotBeMadeOrShownFailsToTheViewAndOnStderr) {
  // Set up before the first call, so that the stderr line of the command itself is caught as well.
  const Heard heard;
  platform.fail_create_window = true;
  const Answer refused = call({{"cmd", "open_page"}});
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.text, "the page could not be opened: window creation refused");
  EXPECT_EQ(platform.window("page"), nullptr);
  // The tray's and a later start's way: no one to answer, so stderr alone.
  open_page(platform, configuration);
  // Two equal lines, one from the command and one from the direct open_page() call: the view's
  // answer does not replace the line on stderr.
  const std::vector<std::string> said(
      2, "dorvelle: page: the page could not be opened: window creation refused");
  EXPECT_EQ(heard.lines, said);

  // Nothing was left half made: the next ask makes the page.
  platform.fail_create_window = false;
  // The same call that failed now succeeds with nothing else changed, which it could not do if a
  // broken page were still registered.
  EXPECT_EQ(call({{"cmd", "open_page"}}).text, "null");
  auto* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->visible);

  // One there that cannot be shown fails as well, and shows at the next ask.
  page->visible = false;
  // Changes to this window are refused from here on, so the page is found but cannot be made
  // visible. The reason given is then "refused" and not "window creation refused".
  page->fail_changes = true;
  const Answer hidden = call({{"cmd", "open_page"}});
  EXPECT_TRUE(hidden.failed);
  EXPECT_EQ(hidden.text, "the page could not be opened: refused");
  page->fail_changes = false;
  EXPECT_EQ(call({{"cmd", "open_page"}}).text, "null");
  EXPECT_TRUE(page->visible);
  // Still the desk and the one page: the failed show did not lead to a second window.
  EXPECT_EQ(platform.windows().size(), 2u);
}

// Placing the page needs its size in physical pixels. When the new window cannot tell it, the size
// in the page's definition times the monitor's scale has to serve.
TEST_F(BridgeTest, OpenPageFallsBackWhenTheSizeCannotBeRead) {
  platform.monitor_list = {Monitor{"big", {0, 0}, {3024, 1964}, {{0, 74}, {3024, 1890}}, 2.0}};
  // A spot that no placement here would give, so a page left unmoved would be noticed.
  platform.new_window_position = {5, 5};
  // The size query fails on every new window from here on: a fresh page window.
  struct FailingSize : dorvelle::platform::WindowObserver {
    // The flag has to be set between the window's creation and its placement, and this callback is
    // the moment for it. The cast holds because the memory platform's windows are MemoryWindows.
    void window_ready(dorvelle::platform::Window& w) override {
      static_cast<MemoryWindow&>(w).fail_size = true;
    }
  } failing;
  platform.add_window_observer(&failing);
  call({{"cmd", "open_page"}});
  // 480 by 720 at scale 2 counts as 960 by 1440, which gives the same corner as the second case of
  // the placement test. Without the scale, x would be (3024 - 480) / 2 = 1272.
  EXPECT_EQ(platform.memory_window("page")->position, (Position{1032, 186}));
}

// Closing with no page open is a success that does nothing. The desk makes the call each time and
// must still be there at the end, so the command closes the page and not its caller.
TEST_F(BridgeTest, ClosePageClosesOnlyAnOpenPage) {
  EXPECT_EQ(call({{"cmd", "close_page"}}).text, "null");
  call({{"cmd", "open_page"}});
  ASSERT_NE(platform.window("page"), nullptr);
  EXPECT_EQ(call({{"cmd", "close_page"}}).text, "null");
  EXPECT_EQ(platform.window("page"), nullptr);
  EXPECT_NE(platform.window("main"), nullptr);
}

// Two items share the id "main" here. The title goes to the one created first, and the other keeps
// its empty title.
TEST_F(BridgeTest, SetTitleReachesTheFirstItemWithTheId) {
  auto first = platform.create_status_item({"main", {}, true, "", "", {}});
  auto second = platform.create_status_item({"main", {}, false, "", "", {}});
  EXPECT_EQ(call({{"cmd", "set_title"}, {"args", {{"title", "wrote today"}}}}).text, "null");
  EXPECT_EQ(platform.status_items()[0]->definition.title, "wrote today");
  EXPECT_EQ(platform.status_items()[1]->definition.title, "");
  (void)first, (void)second;
}

TEST_F(BridgeTest, WindowOperationsActOnTheCaller) {
  desk->position = {30, 40};
  // Parsed before comparing, so neither spacing nor the order of the keys matters.
  EXPECT_EQ(json::parse(call({{"cmd", "window.outer_position"}}).text), json({{"x", 30}, {"y", 40}}));
  EXPECT_EQ(json::parse(call({{"cmd", "window.inner_size"}}).text),
            json({{"width", 376}, {"height", 154}}));
  call({{"cmd", "window.set_size"}, {"args", {{"width", 424}, {"height", 202}}}});
  EXPECT_EQ(desk->logical_size.width, 424);
  // A negative coordinate is a valid place, as on a monitor left of the main one.
  call({{"cmd", "window.set_position"}, {"args", {{"x", -5}, {"y", 7}}}});
  EXPECT_EQ(desk->position, (Position{-5, 7}));
  const json monitor = json::parse(call({{"cmd", "window.current_monitor"}}).text);
  EXPECT_EQ(monitor["work_area"]["position"]["y"], 25);
  EXPECT_EQ(monitor["scale_factor"], 1.0);
  call({{"cmd", "window.start_dragging"}});
  EXPECT_EQ(desk->calls.back(), "start_drag");
  // The width is a number written as text: it is refused, not converted.
  EXPECT_TRUE(call({{"cmd", "window.set_size"}, {"args", {{"width", "1"}, {"height", 2}}}}).failed);
}

// Sets a good region first, then sends a row of bad ones and checks that the good one survives
// them. The last part shows that desk and page each keep their own region.
TEST_F(BridgeTest, InputRegionTakesRectanglesOfTheCallerOnly) {
  const json banana = {{"x", 248}, {"y", 28.5}, {"width", 120}, {"height", 120}};
  // A rectangle without any area is accepted and kept; it is a negative width or height that gets
  // refused.
  const json empty = {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}};
  const auto region = [&](json rects) {
    return call({{"cmd", "window.set_input_region"}, {"args", {{"rects", std::move(rects)}}}});
  };
  EXPECT_EQ(region(json::array({banana, empty})).text, "null");
  EXPECT_EQ(desk->input_region, (std::vector<LogicalRect>{{248, 28.5, 120, 120}, {0, 0, 0, 0}}));

  // Whatever is wrong, the call fails and the region stays as it was.
  const std::string not_rects =
      "invalid args `rects` for command `window.set_input_region`: expected a list of rectangles {x, y, "
      "width, height}";
  // Each bad rectangle is a copy of the good one with a single thing wrong, so the refusal can
  // have no other cause.
  json without_height = banana;
  without_height.erase("height");
  json text_width = banana;
  text_width["width"] = "120";
  json negative = banana;
  negative["height"] = -1;
  // Three different messages: one for no `rects` at all, one for anything that is not a list of
  // whole rectangles, and one for a negative size. A good rectangle standing first in the list
  // does not save a bad one after it.
  const struct {
    json args;
    std::string error;
  } refused[] = {
      {json::object(), "invalid args `rects` for command `window.set_input_region`: missing required key"},
      {{{"rects", banana}}, not_rects},
      {{{"rects", "248,28,120,120"}}, not_rects},
      {{{"rects", json::array({banana, nullptr})}}, not_rects},
      {{{"rects", json::array({banana, json::array({248, 28, 120, 120})})}}, not_rects},
      {{{"rects", json::array({without_height})}}, not_rects},
      {{{"rects", json::array({text_width})}}, not_rects},
      {{{"rects", json::array({negative})}},
       "invalid args `rects` for command `window.set_input_region`: expected no negative width or height"},
  };
  for (const auto& c : refused) {
    const Answer a = call({{"cmd", "window.set_input_region"}, {"args", c.args}});
    EXPECT_TRUE(a.failed) << c.args.dump();
    EXPECT_EQ(a.text, c.error) << c.args.dump();
    // Still the two rectangles set at the start. A call that applied the list piece by piece would
    // leave one here for the lists that begin with a good rectangle.
    EXPECT_EQ(desk->input_region.size(), 2u) << c.args.dump();
  }

  // The page's call shapes the page; none gives the whole desk back.
  call({{"cmd", "open_page"}});
  MemoryWindow* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
  // The page is passed as the caller, so its own region changes and the desk's two rectangles
  // stay.
  call({{"cmd", "window.set_input_region"}, {"args", {{"rects", json::array({banana})}}}}, page);
  EXPECT_EQ(page->input_region.size(), 1u);
  EXPECT_EQ(desk->input_region.size(), 2u);
  // An empty list is a valid argument, unlike a missing one, and it clears the region.
  EXPECT_EQ(region(json::array()).text, "null");
  EXPECT_TRUE(desk->input_region.empty());
}

// Asks the same question from both windows after each change. An answer taken from the wrong
// window shows up wherever the two expected values differ.
TEST_F(BridgeTest, StateQueriesAnswerForTheCallingWindowOnly) {
  // The desk is held at its size, the page may be resized: each asks of itself.
  call({{"cmd", "open_page"}});
  MemoryWindow* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
  // The cases run in order and no change is undone, so a query without a change has to come before
  // the one that alters its answer. The theme is set on the platform and thus turns dark for both
  // windows; the other changes touch the desk alone.
  const struct {
    std::string query;
    std::function<void()> change;  // made to the desk only
    json desk;
    json page;
  } cases[] = {
      {"window.theme", nullptr, "light", "light"},
      {"window.theme", [&] { platform.theme = dorvelle::platform::Theme::dark; }, "dark", "dark"},
      {"window.is_fullscreen", nullptr, false, false},
      {"window.is_fullscreen", [&] { desk->fullscreen = true; }, true, false},
      {"window.is_maximizable", nullptr, false, true},
      {"window.is_minimizable", [&] { desk->minimizable = false; }, false, true},
      {"window.is_closable", nullptr, true, true},
      {"window.is_closable", [&] { desk->closable = false; }, false, true},
      {"window.is_enabled", nullptr, true, true},
      {"window.is_enabled", [&] { desk->enabled = false; }, false, true},
  };
  for (const auto& c : cases) {
    if (c.change) c.change();
    const Answer from_desk = call({{"cmd", c.query}}, desk);
    const Answer from_page = call({{"cmd", c.query}}, page);
    // A failure's text is a plain message, which json::parse would throw on, so failures are
    // caught first.
    ASSERT_FALSE(from_desk.failed || from_page.failed)
        << c.query << " " << from_desk.text << " " << from_page.text;
    EXPECT_EQ(json::parse(from_desk.text), c.desk) << c.query;
    EXPECT_EQ(json::parse(from_page.text), c.page) << c.query;
  }
}

namespace {

// A complete frame which the tests copy and then spoil or extend one key at a time. Its cell
// starts at x = 256, not 0, so that the x of the picture on show tells which frame is up.
const json kSpriteFrame = {{"cell", {{"x", 256}, {"y", 0}, {"width", 256}, {"height", 256}}},
                           {"scale", 0.5},
                           {"box", {{"width", 128}, {"height", 128}}},
                           {"right", 8},
                           {"bottom", 6},
                           {"size", {{"width", 128}, {"height", 128}}},
                           {"mirrored", true},
                           {"shadow", {{"x", 0}, {"y", 6}, {"blur", 6}, {"rgba", {20, 17, 11, 0.18}}}}};

}  // namespace

// The sprite drawn by the window: a sheet only from the app's own pictures,
// frames only whole ones; each refusal leaves what was shown.
TEST_F(BridgeTest, SpriteSheetsAreTheAppsPicturesAndFramesAreWhole) {
  // The path of a sheet that the content really holds; without one the rest of the test would
  // prove nothing.
  const std::string sheet = app_sheet();
  ASSERT_FALSE(sheet.empty()) << "the desk's content carries its sprite sheets";
  const auto sprite_call = [&](const std::string& cmd, json args) {
    return call({{"cmd", cmd}, {"args", std::move(args)}});
  };
  const json& frame = kSpriteFrame;

  // No frame before a sheet; no sheet from what is not one of the app's pictures.
  EXPECT_TRUE(sprite_call("window.show_sprite", {{"frame", frame}}).failed);
  // A page instead of a picture, a picture that is not there, a path that climbs out of its
  // folder, and a web address. All four get the same answer with the path as it was given.
  for (const std::string path :
       {"/index.html", "/no-such.png", "/assets/../index.html", "https://example.org/a.png"}) {
    const Answer a = sprite_call("window.set_sprite_sheet", {{"path", path}});
    EXPECT_TRUE(a.failed) << path;
    EXPECT_EQ(a.text, "no sprite sheet at " + path);
  }
  EXPECT_TRUE(desk->sprite_sheet.empty());

  EXPECT_EQ(sprite_call("window.set_sprite_sheet", {{"path", sheet}}).text, "null");
  // The window is handed the picture's bytes, which begin with the PNG signature, and not its
  // path.
  EXPECT_TRUE(desk->sprite_sheet.starts_with("\x89PNG"));
  EXPECT_EQ(sprite_call("window.show_sprite", {{"frame", frame}}).text, "null");
  ASSERT_TRUE(desk->sprite);
  EXPECT_EQ(desk->sprite->cell.x, 256);
  EXPECT_TRUE(desk->sprite->mirrored);
  EXPECT_EQ(desk->sprite->shadow_rgba[3], 0.18);
  EXPECT_EQ(desk->sprite->opacity, 1);  // left out: whole

  // Both helpers work on a copy, so the good frame stays good for the next case.
  const auto without = [&](const char* key) {
    json f = frame;
    f.erase(key);
    return f;
  };
  const auto with = [&](const char* key, json value) {
    json f = frame;
    f[key] = std::move(value);
    return f;
  };
  // Not an object, a key left out, text or a number of the wrong type, a shadow with parts
  // missing, and an entrance whose ease is a name instead of numbers. Optional parts are checked
  // too once they are given.
  for (const json& bad : {json(nullptr), json("frame"), without("cell"), without("size"), without("right"),
                          with("scale", "0.5"), with("mirrored", 1), with("shadow", {{"rgba", {1, 2, 3}}}),
                          with("cell", {{"x", 0}, {"y", 0}, {"width", "256"}, {"height", 256}}),
                          with("enter", {{"ms", 600}, {"ease", "ease-out"}})}) {
    const Answer a = sprite_call("window.show_sprite", {{"frame", bad}});
    EXPECT_TRUE(a.failed) << bad.dump();
    EXPECT_EQ(a.text, "show_sprite: frame is not a sprite frame") << bad.dump();
    // The frame shown earlier is still up, so a refused one is not applied in part.
    EXPECT_EQ(desk->sprite->cell.x, 256) << bad.dump();
  }

  EXPECT_EQ(sprite_call("window.hide_sprite", json::object()).text, "null");
  EXPECT_FALSE(desk->sprite);
}

// The pictures after a frame, which the window puts up at their times
// without the view: each keeps the frame's place, look and entrance, until
// a new frame, a hide or a new sheet takes over.
TEST_F(BridgeTest, LaterSpritePicturesArePlayedAtTheirTimesUntilSomethingElseIsShown) {
  using namespace std::chrono_literals;
  // Notes the x of each frame put up, which also reveals one shown twice or too early.
  struct Seen : dorvelle::platform::WindowObserver {
    std::vector<double> cells;
    void sprite_shown(dorvelle::platform::Window&, const dorvelle::platform::SpriteFrame& f) override {
      cells.push_back(f.cell.x);
    }
  } seen;
  platform.add_window_observer(&seen);
  const auto sprite_call = [&](const std::string& cmd, json args) {
    return call({{"cmd", cmd}, {"args", std::move(args)}});
  };
  ASSERT_EQ(sprite_call("window.set_sprite_sheet", {{"path", app_sheet()}}).text, "null");
  json frame = kSpriteFrame;
  // The entrance is already 100 ms old when the frame arrives; the first later picture has to
  // carry on from there.
  frame["enter"] = {{"from_x", 24}, {"ms", 3000}, {"elapsed_ms", 100}, {"ease", {0.2, 0.8, 0.2, 1}}};
  // Both times count from the show call, not from the picture before: the second comes 1500 ms
  // after the first.
  const json then = {
      {{"after_ms", 1000}, {"cell", {{"x", 0}, {"y", 256}}}, {"offset", {{"x", 0}, {"y", 4}}}},
      {{"after_ms", 2500}, {"cell", {{"x", 512}, {"y", 0}}}}};
  ASSERT_EQ(sprite_call("window.show_sprite", {{"frame", frame}, {"then", then}}).text, "null");
  EXPECT_EQ(desk->sprite->cell.x, 256);
  // One millisecond short of the first time, the old picture must still be up.
  platform.advance(999ms);
  EXPECT_EQ(desk->sprite->cell.x, 256);
  platform.advance(1ms);
  EXPECT_EQ(desk->sprite->cell.y, 256);
  EXPECT_EQ(desk->sprite->offset_y, 4);
  // The later picture gave just x and y for its cell; size, mirroring and margins come from the
  // frame.
  EXPECT_EQ(desk->sprite->cell.width, 256);
  EXPECT_TRUE(desk->sprite->mirrored);
  EXPECT_EQ(desk->sprite->right, 8);
  // 100 ms at the start plus the 1000 ms gone by. The entrance runs on instead of beginning again
  // with each picture.
  EXPECT_EQ(desk->sprite->enter_elapsed_ms, 1100);
  platform.advance(1500ms);
  EXPECT_EQ(desk->sprite->cell.x, 512);
  // The second picture names no offset and gets 0: the 4 of the picture before is not carried
  // over.
  EXPECT_EQ(desk->sprite->offset_y, 0);
  EXPECT_EQ(seen.cells, (std::vector<double>{256, 0, 512}));

  // Whatever comes next ends the play: nothing of it shows afterwards.
  const std::function<void()> takeovers[] = {
      [&] {
        sprite_call("window.show_sprite", {{"frame", kSpriteFrame}});
      },
      [&] { sprite_call("window.hide_sprite", json::object()); },
      [&] {
        sprite_call("window.set_sprite_sheet", {{"path", app_sheet()}});
      },
  };
  // Each round starts a fresh play, and the takeover comes before any of its later pictures is
  // due.
  for (std::size_t i = 0; i < std::size(takeovers); ++i) {
    ASSERT_EQ(sprite_call("window.show_sprite", {{"frame", kSpriteFrame}, {"then", then}}).text, "null");
    takeovers[i]();
    const auto shown = desk->sprite;
    const std::size_t calls = desk->calls.size();
    // Five seconds run well past the last time of 2500 ms. An unchanged number of calls shows that
    // the old play no longer touches the window.
    platform.advance(5s);
    EXPECT_EQ(desk->calls.size(), calls) << "takeover " << i;
    EXPECT_EQ(desk->sprite.has_value(), shown.has_value()) << "takeover " << i;
  }

  // Later pictures that are not: refused whole, the picture shown stays.
  ASSERT_EQ(sprite_call("window.show_sprite", {{"frame", kSpriteFrame}}).text, "null");
  // 513 pictures, each well formed and in rising order, so their number alone can be the reason
  // for the refusal.
  json too_many = json::array();
  for (int i = 0; i < 513; ++i) too_many.push_back({{"after_ms", i}, {"cell", {{"x", 0}, {"y", 0}}}});
  // Not a list, an entry that is no object, no time, a coordinate as text, an offset without y,
  // times that fall from 500 to 400, and too many.
  for (const json& bad :
       {json("later"), json::array({1}), json::array({{{"cell", {{"x", 0}, {"y", 0}}}}}),
        json::array({{{"after_ms", 5}, {"cell", {{"x", "0"}, {"y", 0}}}}}),
        json::array({{{"after_ms", 5}, {"cell", {{"x", 0}, {"y", 0}}}, {"offset", {{"x", 1}}}}}),
        json::array({{{"after_ms", 500}, {"cell", {{"x", 0}, {"y", 0}}}},
                     {{"after_ms", 400}, {"cell", {{"x", 0}, {"y", 0}}}}}),
        too_many}) {
    json moved = kSpriteFrame;
    // The frame itself is good but differs from the one on show. If it were applied before the
    // list was checked, x would read 768 below.
    moved["cell"]["x"] = 768;
    const Answer a = sprite_call("window.show_sprite", {{"frame", moved}, {"then", bad}});
    EXPECT_EQ(a.text, "show_sprite: then is not a list of later pictures") << bad.dump().substr(0, 80);
    EXPECT_EQ(desk->sprite->cell.x, 256);
  }

  // The window gone mid-play: the rest is dropped.
  ASSERT_EQ(sprite_call("window.show_sprite", {{"frame", kSpriteFrame}, {"then", then}}).text, "null");
  // Closed before the first later picture is due, so both of them are still waiting.
  ASSERT_TRUE(desk->close());
  platform.advance(5s);
  EXPECT_EQ(platform.window("desk"), nullptr);
}
