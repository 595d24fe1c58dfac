// The banana rests while the person is away: no picture is put up and no
// timer of its runs; back, it shows the picture its play has for that time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "platform/memory/memory_platform.hpp"
#include "shell/app.hpp"
#include "shell/sprite_timeline.hpp"
#include "test_files.hpp"

namespace {

using namespace std::chrono_literals;
using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::SpriteFrame;
using dorvelle::platform::Window;
using dorvelle::platform::WindowObserver;
using dorvelle::shell::SpriteStep;
using dorvelle::shell::SpriteTimelines;
using nlohmann::json;

struct Seen : WindowObserver {
  std::vector<double> cells;
  void sprite_shown(Window&, const SpriteFrame& f) override { cells.push_back(f.cell.x); }
};

SpriteFrame first_frame() {
  SpriteFrame f;
  f.cell = {0, 0, 256, 256};
  f.scale = 0.5;
  return f;
}

// Cell x: 0 first, then 100 at 1 s, 200 at 2.5 s, 300 at 4 s.
std::vector<SpriteStep> steps() {
  return {{1000, 100, 0, 0, 0}, {2500, 200, 0, 0, 0}, {4000, 300, 0, 0, 0}};
}

class Timelines : public ::testing::Test {
 protected:
  Timelines() {
    platform.add_window_observer(&seen);
    desk = static_cast<MemoryWindow*>(
        *platform.create_window(dorvelle::shell::build_configuration()->desk_window));
    EXPECT_TRUE(desk->set_sprite_sheet("sheet"));
  }
  std::size_t show_calls() const {
    return static_cast<std::size_t>(std::count(desk->calls.begin(), desk->calls.end(), "show_sprite"));
  }

  MemoryPlatform platform;
  Seen seen;
  MemoryWindow* desk = nullptr;
  // The platform's clock stands for the wall clock.
  SpriteTimelines timelines{platform,
                            [this] { return std::chrono::system_clock::time_point(platform.now()); }};
};

TEST_F(Timelines, RestingPutsNothingUpAndComesBackAtThePictureForTheTime) {
  struct Case {
    const char* name;
    std::chrono::milliseconds away_at, back_at;
    std::vector<double> cells;  // every picture shown, up to 5 s after the start
  } cases[] = {
      {"back before the next step", 200ms, 800ms, {0, 100, 200, 300}},
      {"back between steps", 1500ms, 3000ms, {0, 100, 200, 300}},
      {"away over two steps", 500ms, 3000ms, {0, 200, 300}},
      {"back after the last", 500ms, 4500ms, {0, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.cells.clear();
    const auto start = platform.now();
    ASSERT_TRUE(timelines.play(*desk, first_frame(), steps()));
    platform.advance(c.away_at);
    timelines.rest(true);
    const std::size_t calls = show_calls();
    platform.advance(c.back_at - c.away_at);
    EXPECT_EQ(show_calls(), calls) << "nothing is put up while away";
    timelines.rest(false);
    platform.advance(start + 5000ms - platform.now());
    EXPECT_EQ(seen.cells, c.cells);
    timelines.stop(desk->label());
  }
}

// A play handed over while away (a render meanwhile) waits, and shows the
// picture it has by the time the person is back.
TEST_F(Timelines, APlayHandedOverWhileAwayWaitsForTheReturn) {
  timelines.rest(true);
  ASSERT_TRUE(timelines.play(*desk, first_frame(), steps()));
  EXPECT_EQ(show_calls(), 0u);
  platform.advance(2600ms);
  EXPECT_EQ(show_calls(), 0u);
  timelines.rest(false);
  ASSERT_TRUE(desk->sprite);
  EXPECT_EQ(desk->sprite->cell.x, 200);
  EXPECT_EQ(desk->sprite->enter_elapsed_ms, 2500);
  platform.advance(1400ms);
  EXPECT_EQ(desk->sprite->cell.x, 300);
  EXPECT_EQ(seen.cells, (std::vector<double>{200, 300}));

  // A lone frame waits too, and a hide meanwhile leaves nothing to show.
  timelines.rest(true);
  ASSERT_TRUE(timelines.play(*desk, first_frame(), {}));
  EXPECT_EQ(desk->sprite->cell.x, 300);
  timelines.rest(false);
  EXPECT_EQ(desk->sprite->cell.x, 0);
  timelines.rest(true);
  ASSERT_TRUE(timelines.play(*desk, first_frame(), steps()));
  timelines.stop(desk->label());
  const std::size_t calls = show_calls();
  timelines.rest(false);
  platform.advance(5s);
  EXPECT_EQ(show_calls(), calls);
}

// The app: the platform's idle notion rests the sprites and tells the views
// that listen, including one that listens only once the person is away.
TEST(SessionRest, TheAppRestsTheSpritesAndTellsTheViews) {
  dorvelle::testing::TempDir dir;
  MemoryPlatform platform;
  platform.root = dir.path;
  dorvelle::shell::App app(platform, *dorvelle::shell::build_configuration());
  auto* desk = static_cast<MemoryWindow*>(*platform.create_window(app.configuration().desk_window));
  const auto call = [&](const std::string& cmd, json args) {
    auto sent = platform.send_message(*desk, "dorvelle://localhost/index.html",
                                      json{{"cmd", cmd}, {"args", std::move(args)}}.dump());
    platform.drain();
    return sent->answer();
  };
  const auto told = [&](bool idle) {
    const std::string want = std::string("dispatch(\"session-idle\",{\"idle\":") +
                             (idle ? "true" : "false") + "})";
    return std::count_if(desk->scripts.begin(), desk->scripts.end(),
                         [&](const std::string& s) { return s.find(want) != std::string::npos; });
  };
  ASSERT_EQ(call("event.listen", {{"event", "session-idle"}}).text, "null");
  ASSERT_EQ(call("window.set_sprite_sheet", {{"path", dorvelle::testing::app_sheet()}}).text, "null");
  const json frame = {{"cell", {{"x", 256}, {"y", 0}, {"width", 256}, {"height", 256}}},
                      {"scale", 0.5},
                      {"box", {{"width", 128}, {"height", 128}}},
                      {"right", 8},
                      {"bottom", 6},
                      {"size", {{"width", 128}, {"height", 128}}}};
  const json then = {{{"after_ms", 1000}, {"cell", {{"x", 0}, {"y", 256}}}}};
  ASSERT_EQ(call("window.show_sprite", {{"frame", frame}, {"then", then}}).text, "null");

  platform.set_session_idle(true);
  EXPECT_EQ(told(true), 1);
  const auto calls = desk->calls.size();
  platform.advance(5s);
  EXPECT_EQ(desk->calls.size(), calls) << "no frame while away";
  EXPECT_EQ(desk->sprite->cell.x, 256);

  // Listening anew while away: told at once.
  ASSERT_EQ(call("event.listen", {{"event", "session-idle"}}).text, "null");
  EXPECT_EQ(told(true), 2);

  platform.set_session_idle(false);
  EXPECT_EQ(told(false), 1);
  EXPECT_GT(desk->calls.size(), calls) << "the picture is put up again";
}

}  // namespace
