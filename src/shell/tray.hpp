#pragma once
// The setup step's tray: the menu status item, its menu and the handlers of
// both status items.
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "services/launch_at_login.hpp"
#include "shell/configuration.hpp"
#include "shell/reminder.hpp"

namespace dorvelle::services {
class SettingsStores;
}

namespace dorvelle::shell {

// The status item declared by the configuration: the tray image, no menu.
platform::StatusItemDefinition configured_status_item();

// The menu, in order; `login_checked` is the check mark of "start at login",
// `reminder` the daily reminder's item (checked while on, named by its time).
std::vector<platform::MenuEntry> tray_menu(bool login_checked, const ReminderSetting& reminder = {});

// Hides a visible desk window; otherwise shows it and gives it focus.
void toggle_desk_window(platform::Platform& platform);

// Shows the desk window if it is hidden, raises it and gives it focus.
void show_desk_window(platform::Platform& platform);

// Left button released toggles the desk window; everything else is ignored.
void handle_status_click(platform::Platform& platform, const platform::ClickEvent& event);

class Tray {
 public:
  Tray(platform::Platform& platform, const Configuration& configuration, services::LaunchAtLogin& login);
  // Accessory policy, the menu and the menu status item; both items' clicks
  // reach one handler.
  Status install();
  // The reminder's check item follows `reminder` from then on; before install.
  void use_reminder(Reminder& reminder);
  void choose(const std::string& id);

 private:
  void toggle_login();
  ReminderSetting reminder_setting() const { return reminder_ ? reminder_->setting() : ReminderSetting{}; }

  platform::Platform& platform_;
  const Configuration& configuration_;
  services::LaunchAtLogin& login_;
  Reminder* reminder_ = nullptr;  // the bridge's, which outlives the tray's handlers
  platform::StatusItem* menu_item_ = nullptr;
};

}  // namespace dorvelle::shell
