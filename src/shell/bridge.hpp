#pragma once
// The views' one way into native code: {cmd, args} in, a JSON value or an
// error message out. Each message is decoded into one request (see
// requests.hpp) and carried out; nothing else runs.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/platform.hpp"
#include "services/settings_store.hpp"
#include "shell/configuration.hpp"
#include "shell/reminder.hpp"
#include "shell/requests.hpp"
#include "shell/sprite_timeline.hpp"

namespace dorvelle::shell {

inline constexpr const char* kBridgeHandler = "dorvelle";
// Told to the views when the person goes away or comes back: {"idle": bool}.
inline constexpr const char* kSessionIdleEvent = "session-idle";

// One decoded call: the calling window and its reply, answered once.
struct Call {
  platform::Window& window;
  std::unique_ptr<platform::Reply> reply;

  void value(const nlohmann::json& v) { reply->value(v.dump(-1, ' ', true)); }
  void error(const std::string& message) { reply->error(message); }
};

class Bridge {
 public:
  Bridge(platform::Platform& platform, const Configuration& configuration,
         services::SettingsStores& stores);

  // One message from a view; `document_uri` is the calling document's address.
  void handle(platform::Window& window, const std::string& document_uri, const std::string& json,
              std::unique_ptr<platform::Reply> reply);

  // Sends an application event to every listening window, or to one.
  void emit(const std::string& event, const nlohmann::json& payload, const std::string* target = nullptr);

  void window_destroyed(const std::string& label);

  // The daily reminder the views set and ask for; its changes reach them.
  Reminder& reminder() { return reminder_; }

  // The person away (idle, locked, blanked) or back: the windows' sprites
  // rest, and the views are told, as is a view that listens later.
  void rest(bool idle);

 private:
  struct Dispatch;

  platform::Platform& platform_;
  const Configuration& configuration_;
  services::SettingsStores& stores_;
  std::map<std::string, std::set<std::string>> listeners_;  // event -> window labels
  SpriteTimelines sprites_;
  Reminder reminder_;
};

}  // namespace dorvelle::shell
