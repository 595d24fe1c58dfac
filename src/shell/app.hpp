#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "services/launch_at_login.hpp"
#include "services/settings_store.hpp"
#include "services/window_memory.hpp"
#include "shell/bridge.hpp"
#include "shell/configuration.hpp"
#include "shell/tray.hpp"

namespace dorvelle::shell {

// Runs `work` on a thread of its own with the given stack and waits for it;
// `meanwhile`, if given, runs on the calling thread before the wait.
Status run_with_stack(std::size_t stack_bytes, const std::function<void()>& work,
                      const std::function<void()>& meanwhile = {});

// Start-up and the event loop. `arguments` are the command line's after the
// program's name. `make_platform` builds the application's platform on the
// calling thread while the configuration is built on its own. Returns the
// exit code.
int run_app(const std::vector<std::string>& arguments,
            const std::function<Result<std::unique_ptr<platform::Platform>>()>& make_platform);

// Everything the running application holds, for the pieces that need it.
class App : private platform::WindowObserver, private platform::SessionObserver {
 public:
  App(platform::Platform& platform, Configuration configuration);
  // The window icon and the configured status item, made while the
  // application is built.
  Status add_configured_status_item();
  // The desk window, then the setup step.
  Status on_ready();
  // What another start asked, by its action name (empty: show the banana).
  void handle_request(const std::string& action);
  platform::Platform& platform() { return platform_; }
  const Configuration& configuration() const { return configuration_; }
  Bridge& bridge() { return bridge_; }
  services::SettingsStores& stores() { return stores_; }
  services::LaunchAtLogin& launch_at_login() { return launch_at_login_; }

 private:
  platform::WebSetup web_setup();

  void window_destroyed(const std::string& label) override { bridge_.window_destroyed(label); }
  void session_idle_changed(bool idle) override { bridge_.rest(idle); }

  platform::Platform& platform_;
  Configuration configuration_;
  services::SettingsStores stores_;
  Bridge bridge_;
  services::WindowPositionMemory positions_;
  services::LaunchAtLogin launch_at_login_;
  Tray tray_;
};

}  // namespace dorvelle::shell
