/*
 * Keeps the daily reminder's setting in the settings store and shows the reminder as a desktop
 * notification. Reading falls back to defaults for anything malformed, while writing refuses a bad
 * time and then tells the registered hooks. Showing one is asynchronous: the desktop is first
 * asked about quiet, then the notification is sent, and a click on it opens the page. Those
 * callbacks hold a weak handle, so they do nothing once the object is gone.
 */
#include "shell/reminder.hpp"

#include "services/paths.hpp"
#include "shell/commands.hpp"

namespace dorvelle::shell {

using nlohmann::json;

bool is_time_of_day(std::string_view text) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The length is tested first because `digit` indexes without a check; the tests after it rely on
  // there being five characters.
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  // "24:00" fails on the hours and "12:60" on the first minute digit, which needs no more than a
  // comparison with '6'.
  return hours < 24 && text[3] < '6';
}

ReminderSetting read_reminder_setting(const std::optional<json>& stored) {
  ReminderSetting setting;
  if (!stored || !stored->is_string()) return setting;
  // With exceptions off, broken text gives a discarded value, which is no object and so reads as
  // the default.
  const json value = json::parse(stored->get<std::string>(), nullptr, false);
  if (!value.is_object()) return setting;
  // Each member is judged on its own: {"on": true, "time": "25:00"} reads as on at the default
  // 20:00.
  if (const auto time = value.find("time");
      time != value.end() && time->is_string() && is_time_of_day(time->get<std::string>()))
    setting.time = time->get<std::string>();
  if (const auto on = value.find("on"); on != value.end() && on->is_boolean()) setting.on = on->get<bool>();
  return setting;
}

json reminder_json(const ReminderSetting& setting) { return {{"on", setting.on}, {"time", setting.time}}; }

platform::Notification reminder_notification(const Configuration& configuration) {
  platform::Notification n;
  n.app_name = configuration.identity.product_name;
  n.desktop_entry = configuration.identity.identifier;
  n.icon = configuration.identity.identifier;
  n.summary = "no page yet today.";
  n.body = "a few lines are enough.";
  // "default" is a click on the notification itself.
  n.actions = {{"default", "write"}, {"write", "write"}};
  return n;
}

Reminder::Reminder(platform::Platform& platform, const Configuration& configuration,
                   services::SettingsStores& stores)
    : self_(std::make_shared<Reminder*>(this)),
      platform_(platform),
      configuration_(configuration),
      stores_(stores) {}

// A callback that has locked the handle keeps the shared cell alive, so the cell is emptied here
// and callbacks test both the lock and the pointer inside it.
Reminder::~Reminder() { *self_ = nullptr; }

std::shared_ptr<services::SettingsStore> Reminder::store() const {
  auto opened = stores_.open(services::kStoreFileName);
  return opened ? *opened : nullptr;
}

ReminderSetting Reminder::setting() const {
  const auto opened = store();
  return read_reminder_setting(opened ? opened->get(kReminderKey) : std::nullopt);
}

Status Reminder::set(const ReminderSetting& setting) {
  if (!is_time_of_day(setting.time)) return fail("a reminder's time is HH:MM, from 00:00 to 23:59");
  const auto opened = store();
  if (!opened) return fail("the settings store cannot be opened");
  // A JSON text, as every structured value in the store.
  opened->set(kReminderKey, reminder_json(setting).dump());
  // Hooks run in the order they were added, inside this call, and not at all when the setting was
  // refused or the store did not open.
  for (const auto& hook : hooks_) hook(setting);
  return {};
}

void Reminder::toggle() {
  ReminderSetting setting = this->setting();
  setting.on = !setting.on;
  ignore_result(set(setting), "the time read is always one: a damaged one reads as the default");
}

void Reminder::remind(std::function<void(std::string_view)> answer) {
  std::weak_ptr<Reminder*> self = self_;
  // `mutable` lets the inner callback take `answer` by move. When the object has gone, `answer` is
  // dropped without being called.
  platform_.ask_quiet([self, answer = std::move(answer)](platform::Quiet quiet) mutable {
    const auto alive = self.lock();
    if (!alive || !*alive) return;
    // Anything but a plain no holds the reminder back.
    if (quiet != platform::Quiet::no) return answer("held");
    Reminder& reminder = **alive;
    reminder.platform_.show_notification(
        reminder_notification(reminder.configuration_),
        [answer = std::move(answer)](const Status& shown) { answer(shown ? "shown" : "unavailable"); },
        [self](const std::string& action) {
          // The handle is locked afresh, since a click can come long after the notification was
          // shown.
          const auto still = self.lock();
          if (!still || !*still) return;
          if (action == "write" || action == "default")
            open_page((*still)->platform_, (*still)->configuration_);
        });
  });
}

}  // namespace dorvelle::shell
