#pragma once
// Starting the program when the user logs in: a per-user launch agent on
// macOS, an XDG autostart entry on Linux; the platform says which, and
// where. Both files are plain text written here, so both writers are tested
// on every host.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace dorvelle::services {

using LoginMechanism = platform::LoginItemPlace::Form;

// The launch agent property list: twelve lines, no final line feed.
std::string launch_agent_plist(std::string_view label, const std::vector<std::string>& arguments);

// One argument of a desktop entry's Exec key, quoted so it stays one
// argument, and escaped as the key's string value.
std::string desktop_exec_argument(std::string_view argument);

// The autostart entry that runs `executable` with no arguments.
std::string autostart_entry(std::string_view name, std::string_view executable);

class LaunchAtLogin {
 public:
  LaunchAtLogin(LoginMechanism mechanism, std::filesystem::path file, std::string name,
                std::string executable);

  // The mechanism and folder the platform gives, the file named after
  // `name`, registering the running executable with symbolic links resolved.
  static LaunchAtLogin for_this_system(platform::Platform& platform, std::string name);

  // Whether the file exists; its content is not looked at. Never fails.
  bool is_enabled() const;
  Status enable();
  Status disable();

  const std::filesystem::path& file() const { return file_; }
  const std::string& executable() const { return executable_; }

 private:
  LoginMechanism mechanism_;
  std::filesystem::path file_;
  std::string name_;
  std::string executable_;
};

}  // namespace dorvelle::services
