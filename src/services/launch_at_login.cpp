#include "services/launch_at_login.hpp"

#include <sstream>
#include <string_view>

#include "platform/posix/files.hpp"

namespace dorvelle::services {

namespace {

// For text between tags, not for attribute values, since quotes pass unchanged. The test on i
// keeps the two characters looked back at inside the text.
std::string xml_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    // "]]>" may not stand in character data; only there is ">" escaped.
    else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Session tools turn an entry off in place, by `Hidden=true` or (GNOME's)
// `X-GNOME-Autostart-enabled=false` in its main group.
bool entry_turned_off(const std::filesystem::path& file) {
  // Read without blocking: a FIFO in its place would hold the start.
  std::istringstream in(platform::posix::read_whole_file(file).value_or(""));
  std::string line;
  bool main_group = false;
  const auto trim = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return std::string_view{};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
  };
  while (std::getline(in, line)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      main_group = text == "[Desktop Entry]";
      continue;
    }
    const auto equals = text.find('=');
    if (!main_group || equals == std::string_view::npos) continue;
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
      return true;
  }
  return false;
}

}  // namespace

// Each argument gets a string element of its own, so spaces need no quoting; launchd passes them
// on without a shell. RunAtLoad is what starts the program when the agent is loaded at login.
std::string launch_agent_plist(std::string_view label, const std::vector<std::string>& arguments) {
  std::string program;
  for (const auto& argument : arguments) program += "<string>" + xml_text(argument) + "</string>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "  <dict>\n"
         "  <key>Label</key>\n"
         "  <string>" +
         xml_text(label) +
         "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>" +
         program +
         "</array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "  </dict>\n"
         "</plist>";
}

// Works in two layers, which a reader undoes in reverse: first the quoting of the argument, then
// the escaping of the whole value. So a$b is quoted as "a\$b" and written as "a\\$b", and one
// backslash in the argument ends up as four.
std::string desktop_exec_argument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  // An empty argument needs the quotes too, or it would vanish from the command line. A percent
  // sign alone does not: 100% becomes 100%% without quotes.
  if (argument.empty() || argument.find_first_of(reserved) != std::string_view::npos) {
    quoted = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = argument;
  }
  // Then the key's own rules: "%" starts a field code, and the value is a
  // string in which backslash and control characters are escaped.
  std::string out;
  for (const char c : quoted) {
    switch (c) {
      case '%':
        out += "%%";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name goes in unescaped, so it must be a single line; a line feed would start another key.
std::string autostart_entry(std::string_view name, std::string_view executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(name) +
         "\n"
         "Exec=" +
         desktop_exec_argument(executable) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

LaunchAtLogin::LaunchAtLogin(LoginMechanism mechanism, std::filesystem::path file, std::string name,
                             std::string executable)
    : mechanism_(mechanism),
      file_(std::move(file)),
      name_(std::move(name)),
      executable_(std::move(executable)) {}

LaunchAtLogin LaunchAtLogin::for_this_system(platform::Platform& platform, std::string name) {
  std::error_code ec;
  auto running = platform.executable_path();
  // An empty path is not resolved, so that enable can refuse it. If resolving fails, the path as
  // the platform gave it is used.
  auto resolved = running.empty() ? running : std::filesystem::weakly_canonical(running, ec);
  std::string executable = (ec ? running : resolved).string();
  const platform::LoginItemPlace place = platform.login_item_place();
  const char* extension = place.form == LoginMechanism::launch_agent ? ".plist" : ".desktop";
  // Built before the return statement, which moves `name` away.
  std::filesystem::path file = place.directory / (name + extension);
  return LaunchAtLogin(place.form, std::move(file), std::move(name), std::move(executable));
}

// An error while looking counts as not enabled. A launch agent needs only to exist; an autostart
// entry must also not be turned off inside.
bool LaunchAtLogin::is_enabled() const {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec) || ec) return false;
  return mechanism_ != LoginMechanism::xdg_autostart || !entry_turned_off(file_);
}

// The executable is checked before anything is created, so a refused path leaves the disk as it
// was. The text is made anew each time, so a mark that turned the entry off is not carried over.
Status LaunchAtLogin::enable() {
  std::error_code ec;
  if (executable_.empty() || !std::filesystem::exists(executable_, ec))
    return fail("app path doesn't exist: " + executable_);
  // A relative path would depend on the working directory at login, which is not the one here.
  if (executable_.front() != '/') return fail("app path is not absolute: " + executable_);
  const auto directory = file_.parent_path();
  std::string text;
  if (mechanism_ == LoginMechanism::launch_agent) {
    // Only the last level: the rest of the user's Library always exists.
    if (auto made = platform::posix::create_directory(directory, 0777); !made) return made;
    text = launch_agent_plist(name_, {executable_});
  } else {
    // A new account may have no configuration directory yet.
    if (auto made = platform::posix::create_private_directories(directory); !made) return made;
    text = autostart_entry(name_, executable_);
  }
  return platform::posix::write_file_in_place(file_, text);
}

Status LaunchAtLogin::disable() {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is still removed,
  // though is_enabled reports it as off. With nothing there, disabling succeeds.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return {};
  return platform::posix::remove_file(file_);
}

}  // namespace dorvelle::services
