/*
 * Reads the command line into a CommandLine and supplies the names by which a running app is
 * handed a request. Parsing, the help text and the action names all draw on the kRequests table,
 * so a new request is added there.
 */
#include "shell/command_line.hpp"

#include <array>
#include <utility>

namespace dorvelle::shell {

namespace {

struct Option {
  std::string_view name;
  LaunchRequest request;
  std::string_view action;
  std::string_view help;
};

// LaunchRequest::show has no row, which is why action_name gives an empty string for it.
constexpr std::array kRequests{
    Option{"--write", LaunchRequest::write, "write",
           "open the page to write, in the running app if there is one"},
    Option{"--toggle", LaunchRequest::toggle, "toggle", "show or hide the banana of the running app"},
};

}  // namespace

// Help and version only set flags and parsing goes on, so "--help --bogus" still fails.
Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::string_view chosen;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      line.help = true;
      continue;
    }
    if (argument == "--version") {
      line.version = true;
      continue;
    }
    bool known = false;
    for (const Option& option : kRequests) {
      if (argument != option.name) continue;
      known = true;
      // Repeating an option is accepted; two different ones, such as "--write --toggle", are
      // refused.
      if (!chosen.empty() && chosen != option.name)
        return fail(std::string(chosen) + " and " + argument + " cannot be given together");
      chosen = option.name;
      line.request = option.request;
    }
    if (known) continue;
    if (argument.starts_with("-")) return fail("unknown option " + argument + " (try --help)");
    return fail("unexpected argument " + argument + " (dorvelle takes no file names; try --help)");
  }
  return line;
}

std::string usage_text() {
  std::string text = "Usage: dorvelle [--write | --toggle]\n\n";
  text += "Starts the banana, or hands the request to the one already running.\n\n";
  // Names are padded to 12 columns: "--write" gets 5 spaces and "--toggle" 4. A name longer than
  // 12 characters would wrap the unsigned subtraction.
  for (const Option& option : kRequests)
    text += "  " + std::string(option.name) + std::string(12 - option.name.size(), ' ') +
            std::string(option.help) + "\n";
  text += "  --help      print this and end\n";
  text += "  --version   print the version and end\n";
  return text;
}

std::string action_name(LaunchRequest request) {
  for (const Option& option : kRequests)
    if (option.request == request) return std::string(option.action);
  return {};
}

std::vector<std::string> action_names() {
  std::vector<std::string> names;
  for (const Option& option : kRequests) names.emplace_back(option.action);
  return names;
}

}  // namespace dorvelle::shell
