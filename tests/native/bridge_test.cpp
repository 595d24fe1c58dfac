#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/memory/memory_platform.hpp"
#include "services/settings_store.hpp"
#include "shell/bridge.hpp"
#include "shell/commands.hpp"
#include "shell/link_rules.hpp"
#include "shell/requests.hpp"
#include "test_files.hpp"

using dorvelle::platform::LogicalRect;
using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::platform::Position;
using dorvelle::platform::Rect;
using dorvelle::platform::Size;
using namespace dorvelle::shell;
using nlohmann::json;

namespace {

using Answer = dorvelle::platform::MemoryAnswer;

class BridgeTest : public ::testing::Test {
 protected:
  // The data directory sits alone in a fresh folder, so a file written
  // anywhere beside or below it shows.
  BridgeTest()
      : configuration(*build_configuration()),
        dir(root.path / "data"),
        stores(platform, dir),
        bridge(platform, configuration, stores) {
    platform.monitor_list = {Monitor{"main", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
    // Messages reach the bridge the way the app routes them from the webview.
    dorvelle::platform::WebSetup setup;
    setup.on_message = [this](dorvelle::platform::Window& window, const std::string& uri,
                              const std::string& text, std::unique_ptr<dorvelle::platform::Reply> reply) {
      bridge.handle(window, uri, text, std::move(reply));
    };
    platform.set_web_setup(std::move(setup));
    desk = static_cast<MemoryWindow*>(*platform.create_window(configuration.desk_window));
  }

  Answer call(const json& message, MemoryWindow* from = nullptr,
              std::string uri = "dorvelle://localhost/index.html") {
    auto sent = platform.send_message(from ? *from : *desk, uri, message.dump());
    platform.drain();
    return sent->answer();
  }

  dorvelle::testing::TempDir root;
  MemoryPlatform platform;
  Configuration configuration;
  std::filesystem::path dir;
  // After the platform: its writer threads end before the platform goes.
  dorvelle::services::SettingsStores stores;
  Bridge bridge;
  MemoryWindow* desk = nullptr;
};

}  // namespace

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

TEST(HostName, AsksWithTheLargerLimitAndFallsBack) {
  MemoryPlatform platform;
  platform.host_max = 64;  // below 255: 255 is used
  platform.host_bytes = std::string(300, 'a');
  EXPECT_EQ(host_name(platform).size(), 255u);
  platform.host_max = 1024;
  EXPECT_EQ(host_name(platform).size(), 300u);
  platform.host_bytes.reset();
  EXPECT_EQ(host_name(platform), "a computer");
}

TEST(PagePlacement, CentresAcrossAndAQuarterDown) {
  struct Case {
    Rect area;
    Size window;
    Position expected;
  } cases[] = {
      {{{0, 25}, {1440, 900}}, {960, 1440}, {240, 25}},
      {{{0, 74}, {3024, 1890}}, {960, 1440}, {1032, 186}},
      {{{0, 25}, {800, 600}}, {960, 1440}, {0, 25}},        // larger: pinned left and top
      {{{-1920, 0}, {1920, 1050}}, {480, 720}, {-1200, 82}},  // truncation toward zero
      {{{100, 100}, {481, 723}}, {480, 720}, {100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(page_position(c.area, c.window), c.expected);
}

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
  EXPECT_EQ(page->position, (Position{(1440 - 480) / 2, 25 + (875 - 720) / 4}));

  page->user_move({10, 20});
  page->minimize();
  page->visible = false;
  call({{"cmd", "open_page"}});
  EXPECT_EQ(platform.windows().size(), 2u);
  EXPECT_EQ(page->position, (Position{10, 20}));  // not moved
  EXPECT_FALSE(page->minimized);
  EXPECT_TRUE(page->visible);
  EXPECT_TRUE(page->focused);
}

TEST_F(BridgeTest, OpenPageFallsBackWhenTheSizeCannotBeRead) {
  platform.monitor_list = {Monitor{"big", {0, 0}, {3024, 1964}, {{0, 74}, {3024, 1890}}, 2.0}};
  platform.new_window_position = {5, 5};
  // The size query fails on every new window from here on: a fresh page window.
  struct FailingSize : dorvelle::platform::WindowObserver {
    void window_ready(dorvelle::platform::Window& w) override {
      static_cast<MemoryWindow&>(w).fail_size = true;
    }
  } failing;
  platform.add_window_observer(&failing);
  call({{"cmd", "open_page"}});
  EXPECT_EQ(platform.memory_window("page")->position, (Position{1032, 186}));
}

TEST_F(BridgeTest, ClosePageClosesOnlyAnOpenPage) {
  EXPECT_EQ(call({{"cmd", "close_page"}}).text, "null");
  call({{"cmd", "open_page"}});
  ASSERT_NE(platform.window("page"), nullptr);
  EXPECT_EQ(call({{"cmd", "close_page"}}).text, "null");
  EXPECT_EQ(platform.window("page"), nullptr);
  EXPECT_NE(platform.window("main"), nullptr);
}

TEST_F(BridgeTest, SetTitleReachesTheFirstItemWithTheId) {
  auto first = platform.create_status_item({"main", {}, true, "", "", {}});
  auto second = platform.create_status_item({"main", {}, false, "", "", {}});
  EXPECT_EQ(call({{"cmd", "set_title"}, {"args", {{"title", "wrote today"}}}}).text, "null");
  EXPECT_EQ(platform.status_items()[0]->definition.title, "wrote today");
  EXPECT_EQ(platform.status_items()[1]->definition.title, "");
  (void)first, (void)second;
}

TEST_F(BridgeTest, RefusesWhatIsNotGranted) {
  struct Case {
    json message;
    std::string error;
  } cases[] = {
      {{{"cmd", "window.close"}}, "command window.close not found"},
      {{{"cmd", "window.hide"}}, "command window.hide not found"},
      {{{"cmd", "launch_at_login.enable"}}, "command launch_at_login.enable not found"},
      {{{"cmd", "set_title"}, {"args", {{"title", 5}}}},
       "invalid args `title` for command `set_title`: expected a text"},
      {{{"cmd", "set_title"}}, "invalid args `title` for command `set_title`: missing required key"},
      {{{"cmd", "set_title"}, {"args", "x"}}, "the arguments of `set_title` must be an object"},
      {{{"nope", 1}}, "a call names its command in `cmd`"},
      {{{"cmd", "opener.open_url"}, {"args", {{"url", "file:///etc/passwd"}}}},
       "opening file:///etc/passwd is not allowed"},
      {{{"cmd", "opener.open_url"}, {"args", {{"url", "javascript:alert(1)"}}}},
       "opening javascript:alert(1) is not allowed"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.message);
    EXPECT_TRUE(a.failed) << c.message.dump();
    EXPECT_EQ(a.text, c.error);
  }
  EXPECT_TRUE(platform.opened.empty());
}

TEST_F(BridgeTest, CallersOutsideTheAppLearnNothing) {
  // Nothing is run, and every message, whatever it names, gets the answer of
  // a reply let go: the webview answers each one, so silence is not possible.
  ASSERT_TRUE(platform.create_status_item({"main", {}, true, "", "", {}}));
  for (const std::string uri : {"https://evil.example/index.html", "dorvelle://localhostevil/x",
                                "about:blank", "", "file:///index.html"}) {
    for (const json& message : {json{{"cmd", "quit"}}, json{{"cmd", "no_such_command"}},
                                json{{"cmd", "set_title"}, {"args", {{"title", "taken over"}}}}, json("x")}) {
      const Answer a = call(message, nullptr, uri);
      EXPECT_TRUE(a.answered && a.failed) << uri << " " << message.dump();
      EXPECT_EQ(a.text, "no reply") << uri << " " << message.dump();
    }
  }
  EXPECT_FALSE(platform.exit_code);
  EXPECT_EQ(platform.status_items()[0]->definition.title, "");
}

TEST_F(BridgeTest, QuitRepliesThenExitsInOrder) {
  bool hook_ran = false;
  platform.add_exit_hook([&] { hook_ran = true; });
  const Answer a = call({{"cmd", "quit"}});
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(platform.exit_code, 0);
  EXPECT_TRUE(hook_ran);
}

TEST_F(BridgeTest, EventsReachListeningWindowsAsInertScript) {
  call({{"cmd", "open_page"}});
  auto* page = platform.memory_window("page");
  call({{"cmd", "event.listen"}, {"args", {{"event", "desk-saved"}}}}, desk);
  call({{"cmd", "event.emit"}, {"args", {{"event", "desk-saved"}}}}, page);
  ASSERT_EQ(desk->scripts.size(), 1u);
  EXPECT_EQ(desk->scripts[0], "window.__dorvelle&&window.__dorvelle.dispatch(\"desk-saved\",null)");
  EXPECT_TRUE(page->scripts.empty());  // the page does not listen

  // A payload that tries to break out of the literal stays a string.
  call({{"cmd", "event.emit_to"},
        {"args", {{"target", "main"}, {"event", "desk-saved"}, {"payload", "\"); quit(); (\"\u2028"}}}},
       page);
  EXPECT_EQ(desk->scripts.back(),
            "window.__dorvelle&&window.__dorvelle.dispatch(\"desk-saved\",\"\\\"); quit(); "
            "(\\\"\\u2028\")");
  call({{"cmd", "event.emit_to"}, {"args", {{"target", "page"}, {"event", "desk-saved"}}}}, page);
  EXPECT_EQ(desk->scripts.size(), 2u);

  call({{"cmd", "event.unlisten"}, {"args", {{"event", "desk-saved"}}}}, desk);
  call({{"cmd", "event.emit"}, {"args", {{"event", "desk-saved"}}}}, page);
  EXPECT_EQ(desk->scripts.size(), 2u);
}

TEST_F(BridgeTest, WindowOperationsActOnTheCaller) {
  desk->position = {30, 40};
  EXPECT_EQ(json::parse(call({{"cmd", "window.outer_position"}}).text), json({{"x", 30}, {"y", 40}}));
  EXPECT_EQ(json::parse(call({{"cmd", "window.inner_size"}}).text),
            json({{"width", 376}, {"height", 154}}));
  call({{"cmd", "window.set_size"}, {"args", {{"width", 424}, {"height", 202}}}});
  EXPECT_EQ(desk->logical_size.width, 424);
  call({{"cmd", "window.set_position"}, {"args", {{"x", -5}, {"y", 7}}}});
  EXPECT_EQ(desk->position, (Position{-5, 7}));
  const json monitor = json::parse(call({{"cmd", "window.current_monitor"}}).text);
  EXPECT_EQ(monitor["work_area"]["position"]["y"], 25);
  EXPECT_EQ(monitor["scale_factor"], 1.0);
  call({{"cmd", "window.start_dragging"}});
  EXPECT_EQ(desk->calls.back(), "start_drag");
  EXPECT_TRUE(call({{"cmd", "window.set_size"}, {"args", {{"width", "1"}, {"height", 2}}}}).failed);
}

TEST_F(BridgeTest, InputRegionTakesRectanglesOfTheCallerOnly) {
  const json banana = {{"x", 248}, {"y", 28.5}, {"width", 120}, {"height", 120}};
  const json empty = {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}};
  const auto region = [&](json rects) {
    return call({{"cmd", "window.set_input_region"}, {"args", {{"rects", std::move(rects)}}}});
  };
  EXPECT_EQ(region(json::array({banana, empty})).text, "null");
  EXPECT_EQ(desk->input_region,
            (std::vector<LogicalRect>{{248, 28.5, 120, 120}, {0, 0, 0, 0}}));

  // Whatever is wrong, the call fails and the region stays as it was.
  const std::string not_rects =
      "invalid args `rects` for command `window.set_input_region`: expected a list of rectangles {x, y, "
      "width, height}";
  json without_height = banana;
  without_height.erase("height");
  json text_width = banana;
  text_width["width"] = "120";
  json negative = banana;
  negative["height"] = -1;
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
    EXPECT_EQ(desk->input_region.size(), 2u) << c.args.dump();
  }

  // The page's call shapes the page; none gives the whole desk back.
  call({{"cmd", "open_page"}});
  MemoryWindow* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
  call({{"cmd", "window.set_input_region"}, {"args", {{"rects", json::array({banana})}}}}, page);
  EXPECT_EQ(page->input_region.size(), 1u);
  EXPECT_EQ(desk->input_region.size(), 2u);
  EXPECT_EQ(region(json::array()).text, "null");
  EXPECT_TRUE(desk->input_region.empty());
}

TEST(Requests, EachCommandHasANameOfItsOwn) {
  // A second request under a name already taken could never be reached.
  const auto names = command_names();
  const std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
  EXPECT_TRUE(distinct.contains("set_title"));
  EXPECT_TRUE(distinct.contains("store.save"));
}

TEST_F(BridgeTest, StateQueriesAnswerForTheCallingWindowOnly) {
  // The desk is held at its size, the page may be resized: each asks of itself.
  call({{"cmd", "open_page"}});
  MemoryWindow* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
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
    ASSERT_FALSE(from_desk.failed || from_page.failed) << c.query << " " << from_desk.text << " " << from_page.text;
    EXPECT_EQ(json::parse(from_desk.text), c.desk) << c.query;
    EXPECT_EQ(json::parse(from_page.text), c.page) << c.query;
  }
}

TEST(LinkRules, OpensOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* address;
    bool openable;
  } cases[] = {
      {"https://dorvelle.example", true},
      {"https://dorvelle.example/help?x=1#y", true},
      {"HTTP://Example.COM:8080/", true},
      {"https://[::1]:8443/", true},
      {"mailto:hello@dorvelle.example", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"dorvelle://localhost/index.html", false},
      {"https:evil.example", false},               // no authority
      {"https:/evil.example", false},
      {"https://user@evil.example", false},        // user info hides the host
      {"https://dorvelle.example@evil.example", false},
      {"https://evil.example\\@dorvelle.example", false},
      {"https://dorvelle.example%2F@evil", false},
      {" https://dorvelle.example", false},
      {"https://dorvelle.example/\n", false},
      {"https://", false},
      {"https://:80/", false},
      {"https://host:99999999/", false},
      {"mailto:", false},
      {"httpx://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_address(c.address), c.openable) << c.address;
}

namespace {

class StoreGrantsTest : public BridgeTest {
 protected:
  // A save's reply comes back from the writer thread through the loop.
  Answer call_and_wait(const json& message) {
    auto sent = platform.send_message(*desk, "dorvelle://localhost/page.html", message.dump());
    for (int i = 0; i < 200 && !sent->answer().answered; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      platform.drain();
    }
    return sent->answer();
  }

  std::string file_text() {
    std::ifstream in(dir / "dorvelle.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

json store_call(const char* cmd, json args) {
  args["path"] = args.value("path", "dorvelle.json");
  return {{"cmd", cmd}, {"args", args}};
}

}  // namespace

TEST_F(StoreGrantsTest, SetThenSaveReachesTheFile) {
  EXPECT_EQ(call(store_call("store.load", json::object())).text, "null");
  EXPECT_EQ(call(store_call("store.get", {{"key", "token"}})).text, "null");
  EXPECT_EQ(call(store_call("store.set", {{"key", "token"}, {"value", "t\"1"}})).text, "null");
  const Answer saved = call_and_wait(store_call("store.save", json::object()));
  EXPECT_TRUE(saved.answered && !saved.failed) << saved.text;
  EXPECT_EQ(file_text(), "{\n  \"token\": \"t\\\"1\"\n}");
  EXPECT_EQ(call(store_call("store.get", {{"key", "token"}})).text, "\"t\\\"1\"");
  EXPECT_EQ(call(store_call("store.has", {{"key", "token"}})).text, "true");
  EXPECT_EQ(call(store_call("store.entries", json::object())).text, "[[\"token\",\"t\\\"1\"]]");
  EXPECT_EQ(call(store_call("store.length", json::object())).text, "1");
  EXPECT_EQ(call(store_call("store.delete", {{"key", "token"}})).text, "true");
  EXPECT_EQ(call(store_call("store.delete", {{"key", "token"}})).text, "false");
}

TEST_F(StoreGrantsTest, RefusesNamesOutsideTheDataDirectoryAndBadArguments) {
  const std::string absolute = (root.path / "elsewhere.json").string();
  for (const std::string& name :
       {std::string("../dorvelle.json"), std::string("a/b.json"), std::string(".."), absolute,
        std::string(".window-state.json")}) {
    const Answer set = call(store_call("store.set", {{"path", name}, {"key", "k"}, {"value", 1}}));
    EXPECT_TRUE(set.failed) << name;
    const Answer saved = call_and_wait(store_call("store.save", {{"path", name}}));
    EXPECT_TRUE(saved.failed) << name;
  }
  // The orderly exit writes every store that was opened; a refused name opened none.
  platform.advance(std::chrono::seconds(1));
  stores.save_all_and_wait();
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path))
    written.push_back(entry.path().lexically_relative(root.path).string());
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
  const Answer no_value = call(store_call("store.set", {{"key", "k"}}));
  EXPECT_EQ(no_value.text, "invalid args `value` for command `store.set`: missing required key");
  const Answer number_key = call(store_call("store.get", {{"key", 3}}));
  EXPECT_EQ(number_key.text, "invalid args `key` for command `store.get`: expected a text");
}

TEST_F(BridgeTest, AMessageThatIsNotJsonSaysSo) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"cmd": "set_title", "args": {"title": "\ud800"}})",
       "a call is not JSON text: invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"({"cmd": "set_title", "args": {"title": "\udc00"}})",
       "a call is not JSON text: invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
      {"{\"cmd\": ", "a call is not JSON text: unexpected end of input; expected '[', '{', or a literal"},
      {R"({"cmd": "window.set_size", "args": {"width": 320, "height": 1e316}})",
       "a call is not JSON text: a number out of range"},
  };
  for (const auto& c : cases) {
    auto sent = platform.send_message(*desk, "dorvelle://localhost/index.html", c.text);
    platform.drain();
    const Answer a = sent->answer();
    EXPECT_TRUE(a.failed) << c.text;
    EXPECT_EQ(a.text, c.error);
  }
}
