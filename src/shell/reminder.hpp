#pragma once
// The daily reminder, only if asked: its setting in the store (set from the
// desk's panel or the tray), and one desktop notification whenever the desk
// finds the day due, unless the desktop wants quiet just then.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "services/settings_store.hpp"
#include "shell/configuration.hpp"

namespace dorvelle::shell {

inline constexpr const char* kReminderKey = "reminder";
// The views hear of every change of the setting by this application event.
inline constexpr const char* kReminderChanged = "reminder-changed";
inline constexpr const char* kDefaultReminderTime = "20:00";

struct ReminderSetting {
  bool on = false;
  std::string time = kDefaultReminderTime;  // HH:MM, local
  bool operator==(const ReminderSetting&) const = default;
};

// "HH:MM", from 00:00 to 23:59.
bool is_time_of_day(std::string_view text);

// The stored value read: a JSON text of {on, time}; anything else is off,
// and a time that is no time of day the default one.
ReminderSetting read_reminder_setting(const std::optional<nlohmann::json>& stored);
nlohmann::json reminder_json(const ReminderSetting& setting);

// What a reminder says and offers.
platform::Notification reminder_notification(const Configuration& configuration);

class Reminder {
 public:
  Reminder(platform::Platform& platform, const Configuration& configuration,
           services::SettingsStores& stores);
  ~Reminder();
  Reminder(const Reminder&) = delete;
  Reminder& operator=(const Reminder&) = delete;

  ReminderSetting setting() const;
  // Stores it and tells every hook; a time that is no time of day fails.
  Status set(const ReminderSetting& setting);
  // The tray's check item: off, or on at the time last set.
  void toggle();
  void on_change(std::function<void(const ReminderSetting&)> hook) { hooks_.push_back(std::move(hook)); }

  // One reminder now; `answer` runs once with "shown", "held" (the desktop
  // wants quiet) or "unavailable" (no notification service took it).
  void remind(std::function<void(std::string_view outcome)> answer);

 private:
  std::shared_ptr<services::SettingsStore> store() const;

  std::shared_ptr<Reminder*> self_;  // answers that come after it are dropped
  platform::Platform& platform_;
  const Configuration& configuration_;
  services::SettingsStores& stores_;
  std::vector<std::function<void(const ReminderSetting&)>> hooks_;
};

}  // namespace dorvelle::shell
