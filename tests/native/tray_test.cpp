/*
 * Runs the tray on an in-memory platform and checks what menu choices and status-item clicks do to
 * the desk window, the page window, the autostart file and the exit code. The fixture creates the
 * desk and a first status item, and install() then adds a second item that carries the menu. Each
 * test installs the tray before it acts through choose() or click(). Effects that arrive on a
 * later turn of the loop, such as closing and quitting, are checked after drain().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/memory/memory_platform.hpp"
#include "services/launch_at_login.hpp"
#include "shell/commands.hpp"
#include "shell/tray.hpp"

using dorvelle::platform::ClickEvent;
using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryStatusItem;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::MenuEntry;
using dorvelle::platform::Monitor;
using dorvelle::platform::MouseButton;
using dorvelle::platform::Position;
using dorvelle::services::LaunchAtLogin;
using dorvelle::services::LoginMechanism;
using namespace dorvelle::shell;
namespace fs = std::filesystem;

namespace {

// Members are initialised in the order they are declared: login needs dir, and tray is given
// platform, configuration and login, so it must stay after them. The folder name joins the process
// id and the test name, which keeps tests running at the same time apart.
class TrayTest : public ::testing::Test {
 protected:
  TrayTest()
      : configuration(*build_configuration()),
        dir(fs::temp_directory_path() / ("tray-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        login(LoginMechanism::xdg_autostart, dir / "autostart" / "Dorvelle.desktop", "Dorvelle",
              "/usr/bin/true"),
        tray(platform, configuration, login) {
    // Clears what an earlier process with the same id may have left; a missing folder is no error
    // for remove_all.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The work area starts 25 below the top of the display and is 875 high; the corner positions
    // expected further down are counted from it.
    platform.monitor_list = {Monitor{"m", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
    desk = static_cast<MemoryWindow*>(*platform.create_window(configuration.desk_window));
    // Created before install() so that it takes index 0 and the menu's item lands at index 1.
    configured = static_cast<MemoryStatusItem*>(*platform.create_status_item(configured_status_item()));
  }
  ~TrayTest() override { fs::remove_all(dir); }

  // Goes by index because a lookup of "main" returns the configured item. Valid only once
  // install() has added the second item.
  MemoryStatusItem* menu_item() { return platform.status_items().at(1); }

  MemoryPlatform platform;
  Configuration configuration;
  fs::path dir;
  LaunchAtLogin login;
  Tray tray;
  MemoryWindow* desk = nullptr;
  MemoryStatusItem* configured = nullptr;
};

}  // namespace

TEST_F(TrayTest, InstallsTheMenuInOrderOnASecondItem) {
  ASSERT_TRUE(tray.install());
  EXPECT_TRUE(platform.accessory);
  EXPECT_TRUE(desk->skip_taskbar);
  ASSERT_EQ(platform.status_items().size(), 2u);
  EXPECT_EQ(configured->definition.icon.width, 22);
  EXPECT_TRUE(configured->definition.menu.empty());
  EXPECT_EQ(menu_item()->definition.id, "main");
  EXPECT_EQ(menu_item()->definition.icon.width, 32);
  EXPECT_TRUE(menu_item()->definition.icon_is_template);
  EXPECT_EQ(platform.status_item("main"), configured);  // a lookup finds the configured one

  const auto& menu = menu_item()->definition.menu;
  std::vector<std::pair<std::string, std::string>> shown;
  // Flattens the menu by one level, so the children of a submenu follow directly after it.
  for (const auto& e : menu) {
    shown.emplace_back(e.id, e.label);
    for (const auto& c : e.children) shown.emplace_back(c.id, c.label);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"show", "show or hide the banana"}, {"write", "write"},           {"corner", "corner"},
      {"corner_br", "bottom right"},       {"corner_bl", "bottom left"}, {"corner_tr", "top right"},
      {"corner_tl", "top left"},           {"login", "start at login"},  {"quit", "quit"},
  };
  EXPECT_EQ(shown, expected);
  // These indexes count top-level entries only: show 0, write 1, corner 2, login 3. In the
  // flattened list above, login is the eighth.
  EXPECT_EQ(menu[2].kind, MenuEntry::Kind::submenu);
  EXPECT_EQ(menu[3].kind, MenuEntry::Kind::check);
  // No autostart file exists in the fresh folder, so the mark starts off.
  EXPECT_FALSE(menu[3].checked);
}

// The desk stays off the taskbar and the switcher; the page where someone
// writes is found there, whether it opened before the policy or after.
TEST_F(TrayTest, AccessoryPolicyKeepsThePageListed) {
  // Each round has its own platform and tray, so the windows of one order cannot affect the other.
  for (const bool page_first : {true, false}) {
    SCOPED_TRACE(page_first ? "page opened before the policy" : "page opened after it");
    MemoryPlatform host;
    host.monitor_list = platform.monitor_list;
    Tray fresh(host, configuration, login);
    auto* own_desk = static_cast<MemoryWindow*>(*host.create_window(configuration.desk_window));
    if (page_first) open_page(host, configuration);
    ASSERT_TRUE(fresh.install());
    if (!page_first) fresh.choose("write");
    auto* page = host.memory_window(kPageLabel);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->skip_taskbar);
    EXPECT_TRUE(own_desk->skip_taskbar);
  }
}

TEST_F(TrayTest, LoginMarkStartsFromTheSystem) {
  // Enabled before the install, so the mark can only come from what install() finds on the system.
  ASSERT_TRUE(login.enable());
  ASSERT_TRUE(tray.install());
  EXPECT_TRUE(menu_item()->entry("login")->checked);
}

TEST_F(TrayTest, ClicksOnEitherItemFollowTheRule) {
  ASSERT_TRUE(tray.install());
  struct Case {
    ClickEvent event;
    bool toggles;
  } cases[] = {
      {{ClickEvent::Kind::click, MouseButton::left, ClickEvent::State::up}, true},
      {{ClickEvent::Kind::click, MouseButton::left, ClickEvent::State::down}, false},
      {{ClickEvent::Kind::click, MouseButton::right, ClickEvent::State::up}, false},
      {{ClickEvent::Kind::click, MouseButton::middle, ClickEvent::State::up}, false},
      {{ClickEvent::Kind::double_click, MouseButton::left, ClickEvent::State::up}, false},
      {{ClickEvent::Kind::enter, MouseButton::left, ClickEvent::State::up}, false},
      {{ClickEvent::Kind::move, MouseButton::left, ClickEvent::State::up}, false},
      {{ClickEvent::Kind::leave, MouseButton::left, ClickEvent::State::up}, false},
  };
  for (MemoryStatusItem* item : {configured, menu_item()}) {
    for (const auto& c : cases) {
      // Visibility carries over from one case to the next, so each click is compared with the
      // state just before it.
      const bool before = desk->visible;
      item->click(c.event);
      EXPECT_EQ(desk->visible != before, c.toggles);
    }
  }
}

TEST_F(TrayTest, ShowTogglesBothWays) {
  ASSERT_TRUE(tray.install());
  // Focus is cleared first: hiding must go by visibility alone, and the focus seen at the end must
  // come from the second choice.
  desk->focused = false;
  tray.choose("show");
  EXPECT_FALSE(desk->visible);
  tray.choose("show");
  EXPECT_TRUE(desk->visible);
  EXPECT_TRUE(desk->focused);
}

TEST_F(TrayTest, CornerItemsPlaceThenShowWithoutFocus) {
  ASSERT_TRUE(tray.install());
  struct Case {
    const char* id;
    Position at;
  } cases[] = {
      {"corner_tl", {12, 37}},
      {"corner_tr", {1440 - 376 - 12, 37}},
      {"corner_bl", {12, 25 + 875 - 154 - 12}},
      {"corner_br", {1440 - 376 - 12, 25 + 875 - 154 - 12}},
  };
  for (const auto& c : cases) {
    // Hidden before each choice, so that being visible afterwards is the work of the corner item
    // itself.
    ASSERT_TRUE(desk->hide());
    tray.choose(c.id);
    EXPECT_EQ(desk->position, c.at) << c.id;
    EXPECT_TRUE(desk->visible);
    EXPECT_FALSE(desk->focused);
  }
}

TEST_F(TrayTest, WriteOpensThePageAndUnknownIdsDoNothing) {
  ASSERT_TRUE(tray.install());
  // Ids are matched exactly, case included, and "corner" is the submenu's own id, which has no
  // action.
  for (const char* id : {"Show", "QUIT", "corner", "", "corner_xx"}) tray.choose(id);
  EXPECT_EQ(platform.windows().size(), 1u);
  EXPECT_TRUE(desk->visible);
  EXPECT_FALSE(platform.exit_code);
  tray.choose("write");
  EXPECT_NE(platform.window("page"), nullptr);
  tray.choose("quit");
  platform.drain();
  EXPECT_EQ(platform.exit_code, 0);
}

TEST_F(TrayTest, LoginToggleFollowsTheSystem) {
  ASSERT_TRUE(tray.install());
  // The first choice writes the autostart file and the second removes it; the mark is compared
  // with the file each time.
  tray.choose("login");
  EXPECT_TRUE(fs::exists(login.file()));
  EXPECT_TRUE(menu_item()->entry("login")->checked);
  tray.choose("login");
  EXPECT_FALSE(fs::exists(login.file()));
  EXPECT_FALSE(menu_item()->entry("login")->checked);
}

TEST_F(TrayTest, FailedEnableLeavesTheMarkOff) {
  // The autostart folder's place is taken by a file: enable cannot write.
  std::ofstream(dir / "autostart") << "in the way";
  ASSERT_TRUE(tray.install());
  tray.choose("login");
  // The mark shows the state the system is in after the attempt, not the state that was asked for.
  EXPECT_FALSE(menu_item()->entry("login")->checked);
}

TEST_F(TrayTest, HandlersIgnoreAMissingDeskWindow) {
  ASSERT_TRUE(tray.install());
  tray.choose("write");
  MemoryWindow* page = platform.memory_window("page");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(desk->close());
  // The window leaves the platform's list by this turn. From here on the test works with labels
  // and the page pointer and no longer touches desk.
  platform.drain();
  ASSERT_EQ(platform.window("main"), nullptr);
  // A copy of the page's recorded calls, taken after it has opened, so any later operation on it
  // shows up as a difference.
  const auto page_calls = page->calls;
  const Position page_at = page->position;

  for (const char* id : {"show", "corner_br", "corner_tl"}) tray.choose(id);
  for (MemoryStatusItem* item : platform.status_items())
    item->click({ClickEvent::Kind::click, MouseButton::left, ClickEvent::State::up});
  platform.drain();
  // Nothing brought back, nothing done to the window that is there instead.
  EXPECT_EQ(platform.window("main"), nullptr);
  EXPECT_EQ(platform.windows().size(), 1u);
  EXPECT_EQ(page->calls, page_calls);
  EXPECT_EQ(page->position, page_at);
  EXPECT_TRUE(page->visible);
  // And the menu still does its work.
  EXPECT_FALSE(platform.exit_code);
  tray.choose("quit");
  platform.drain();
  EXPECT_EQ(platform.exit_code, 0);
}

TEST_F(TrayTest, DesktopCloseRequestHidesTheDeskAndShowBringsItBack) {
  ASSERT_TRUE(tray.install());
  // This is the desktop asking for a close, unlike close() itself: the same window object must
  // remain, merely hidden.
  desk->request_close();
  platform.drain();
  ASSERT_EQ(platform.window(kDeskLabel), desk) << "the desk window lives on";
  EXPECT_FALSE(desk->visible);
  tray.choose("show");
  EXPECT_TRUE(desk->visible);
  const Position before = desk->position;
  tray.choose("corner_tl");
  EXPECT_NE(desk->position, before) << "the corner items still move it";

  // The page window closes as its own close does.
  auto page = platform.create_window(configuration.page_window);
  ASSERT_TRUE(page);
  static_cast<MemoryWindow*>(*page)->request_close();
  platform.drain();
  EXPECT_EQ(platform.window(kPageLabel), nullptr);
}
