// The daily reminder's setting in the store, its commands and the tray's
// check item, over the in-memory platform.
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "services/launch_at_login.hpp"
#include "services/paths.hpp"
#include "shell/commands.hpp"
#include "shell/reminder.hpp"
#include "shell/tray.hpp"

namespace {

using dorvelle::platform::Quiet;
using dorvelle::shell::read_reminder_setting;
using dorvelle::shell::ReminderSetting;
using nlohmann::json;

// The switch and the time fall back separately: a text whose "on" is no boolean still gives its
// time, and one whose time is out of range still gives its switch.
TEST(ReminderSettingTest, ReadsWhatTheStoreHolds) {
  struct Case {
    std::optional<json> stored;
    ReminderSetting read;
  };
  // A json made from a raw string is a string value, not parsed JSON, and that is the form the
  // store keeps. The object row has good members but is refused for not being text.
  const Case cases[] = {
      {std::nullopt, {false, "20:00"}},
      {json(R"({"on":true,"time":"07:30"})"), {true, "07:30"}},
      {json(R"({"on":false,"time":"23:59"})"), {false, "23:59"}},
      // Not a JSON text, or not of its form: off at the default time.
      {json::object({{"on", true}, {"time", "07:30"}}), {false, "20:00"}},
      {json("{on: true"), {false, "20:00"}},
      {json(R"({"on":"yes","time":"07:30"})"), {false, "07:30"}},
      // A time that is no time of day keeps the switch, not the time.
      {json(R"({"on":true,"time":"24:00"})"), {true, "20:00"}},
      {json(R"({"on":true,"time":"19:60"})"), {true, "20:00"}},
      {json(R"({"on":true,"time":"7:30"})"), {true, "20:00"}},
      {json(R"({"on":true,"time":"07:30 "})"), {true, "20:00"}},
  };
  for (const auto& c : cases) {
    const ReminderSetting read = read_reminder_setting(c.stored);
    EXPECT_EQ(read, c.read) << (c.stored ? c.stored->dump() : "absent");
  }
}

class ReminderTest : public dorvelle::testing::BridgeTest {
 protected:
  // Every opener of this name shares one store, so a change shows here before it is written to the
  // file. Empty when no reminder has been set.
  std::optional<json> stored() {
    return (*stores.open(dorvelle::services::kStoreFileName))->get(dorvelle::shell::kReminderKey);
  }
  // The answer of `remind`, once the platform has answered it.
  std::string remind() {
    const auto a = call({{"cmd", "remind"}});
    EXPECT_TRUE(a.answered && !a.failed) << a.text;
    return json::parse(a.text).get<std::string>();
  }
};

TEST_F(ReminderTest, SetKeepsAJsonTextAndTellsTheViews) {
  ASSERT_FALSE(call({{"cmd", "event.listen"}, {"args", {{"event", "reminder-changed"}}}}).failed);
  const auto set = call({{"cmd", "set_reminder"}, {"args", {{"on", true}, {"time", "07:30"}}}});
  ASSERT_FALSE(set.failed) << set.text;
  ASSERT_TRUE(stored());
  // Reading it as a string fails unless the store holds text; comparing the parsed values leaves
  // key order and spacing open.
  EXPECT_EQ(json::parse(stored()->get<std::string>()), json({{"on", true}, {"time", "07:30"}}));
  ASSERT_FALSE(desk->scripts.empty());
  EXPECT_NE(desk->scripts.back().find(R"("reminder-changed",{"on":true,"time":"07:30"})"),
            std::string::npos)
      << desk->scripts.back();
}

TEST_F(ReminderTest, SetRefusesATimeThatIsNoTimeOfDay) {
  for (const char* time : {"", "25:00", "12:3", "noon"}) {
    const auto set = call({{"cmd", "set_reminder"}, {"args", {{"on", true}, {"time", time}}}});
    EXPECT_TRUE(set.failed) << time;
  }
  // The whole request is refused: the switch was on in each, yet nothing is kept, whereas reading
  // a stored bad time keeps the switch.
  EXPECT_FALSE(stored());
}

TEST_F(ReminderTest, ShowsOneQuietNotificationWhoseWriteOpensThePage) {
  EXPECT_EQ(remind(), "shown");
  ASSERT_EQ(platform.notifications.size(), 1u);
  const auto& shown = platform.notifications[0];
  EXPECT_EQ(shown.notification.summary, "no page yet today.");
  EXPECT_EQ(shown.notification.desktop_entry, configuration.identity.identifier);
  // Pairs of key and label. The default key is the one desktops send for a click on the
  // notification itself, so it stands beside the button's own key.
  const std::vector<std::pair<std::string, std::string>> actions = {{"default", "write"},
                                                                    {"write", "write"}};
  EXPECT_EQ(shown.notification.actions, actions);
  EXPECT_EQ(platform.window(dorvelle::shell::kPageLabel), nullptr);
  shown.on_action("write");
  EXPECT_NE(platform.window(dorvelle::shell::kPageLabel), nullptr);
}

TEST_F(ReminderTest, HeldWhileTheDesktopWantsQuiet) {
  for (Quiet quiet : {Quiet::do_not_disturb, Quiet::full_screen}) {
    platform.quiet = quiet;
    EXPECT_EQ(remind(), "held");
  }
  EXPECT_TRUE(platform.notifications.empty());
  platform.notification_service = false;
  // The loop left the desktop in full screen; that is cleared here so that the missing service is
  // the only thing in the way.
  platform.quiet = Quiet::no;
  EXPECT_EQ(remind(), "unavailable");
}

TEST_F(ReminderTest, TheTrayTurnsItOnAtTheTimeLastSetAndOffAgain) {
  dorvelle::testing::TempDir autostart;
  dorvelle::services::LaunchAtLogin login(dorvelle::services::LoginMechanism::xdg_autostart,
                                          autostart.path / "Dorvelle.desktop", "Dorvelle", "/usr/bin/true");
  dorvelle::shell::Tray tray(platform, configuration, login);
  // The tray works on the bridge's own reminder, so a change by command reaches its item and a
  // choice in the tray reaches the store.
  tray.use_reminder(bridge.reminder());
  ASSERT_TRUE(tray.install());
  auto* item = platform.status_items().back();
  EXPECT_FALSE(item->entry("reminder")->checked);
  // Set while off, to show that the time is remembered without the switch: the choice below then
  // turns it on at 07:30 and not at the default 20:00.
  ASSERT_FALSE(call({{"cmd", "set_reminder"}, {"args", {{"on", false}, {"time", "07:30"}}}}).failed);
  EXPECT_EQ(item->entry("reminder")->label, "remind me at 07:30");

  tray.choose("reminder");
  EXPECT_TRUE(item->entry("reminder")->checked);
  EXPECT_EQ(json::parse(stored()->get<std::string>()), json({{"on", true}, {"time", "07:30"}}));
  tray.choose("reminder");
  EXPECT_FALSE(item->entry("reminder")->checked);
  EXPECT_EQ(json::parse(stored()->get<std::string>()), json({{"on", false}, {"time", "07:30"}}));
}

}  // namespace
