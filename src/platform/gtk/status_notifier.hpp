#pragma once
// A status item as a StatusNotifierItem on the session bus, its menu as a
// dbusmenu. It is shown by whichever host the StatusNotifierWatcher knows;
// `hosted` tells when that starts and stops, so the XEmbed icon can stand
// in while there is no watcher.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dorvelle::platform {

class StatusNotifier {
 public:
  struct Handlers {
    std::function<void()> activate;                     // the host's primary click
    std::function<void(const std::string& id)> choose;  // a menu entry chosen
    std::function<void(bool hosted)> hosted;            // registered with a watcher, or no longer
  };

  StatusNotifier(const StatusItemDefinition& definition, Handlers handlers);
  ~StatusNotifier();
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  void set_title(const std::string& title);
  void set_menu(const std::vector<MenuEntry>& menu);
  void set_checked(const std::string& entry_id, bool checked);
  bool hosted() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace dorvelle::platform
