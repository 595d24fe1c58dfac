#pragma once
// The program's few options: what a start asks of the app (the one it
// starts, or the one already running, to which a later start hands it).
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace dorvelle::shell {

enum class LaunchRequest {
  show,    // a plain start: show the banana
  write,   // open the page, or bring it forward
  toggle,  // show or hide the banana, as the tray's left click does
};

struct CommandLine {
  LaunchRequest request = LaunchRequest::show;
  bool help = false;
  bool version = false;
};

// The arguments after the program's name. A failure's message says what is
// wrong, for stderr.
Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments);

// What `--help` prints.
std::string usage_text();

// The name a running app knows a request by on the session bus; empty for
// a plain start.
std::string action_name(LaunchRequest request);
// The requests a running app takes by name.
std::vector<std::string> action_names();

}  // namespace dorvelle::shell
