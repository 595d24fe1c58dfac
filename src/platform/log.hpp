#pragma once
// One line on stderr per event, for the person reading a terminal or the
// journal: "dorvelle: <part>: <message>", a warning marked as one. The part
// says which piece of the program speaks (store, view, display…), as a log
// domain would. Messages are lower-case sentences, like the errors they
// often carry.
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace dorvelle::log {

enum class Level { info, warning, error };

// Where the lines go: stderr unless a test asks for them; an empty sink
// means stderr again.
using Sink = std::function<void(std::string_view line)>;
void set_sink(Sink sink);

// The line as written, without its newline.
std::string format(Level level, std::string_view part, std::string_view message);
void write(Level level, std::string_view part, std::string_view message);

// The message is streamed from its pieces, so no format string can be wrong.
template <class... Pieces>
void say(Level level, std::string_view part, const Pieces&... pieces) {
  std::ostringstream message;
  (message << ... << pieces);
  write(level, part, message.view());
}
template <class... Pieces>
void info(std::string_view part, const Pieces&... pieces) {
  say(Level::info, part, pieces...);
}
template <class... Pieces>
void warning(std::string_view part, const Pieces&... pieces) {
  say(Level::warning, part, pieces...);
}
template <class... Pieces>
void error(std::string_view part, const Pieces&... pieces) {
  say(Level::error, part, pieces...);
}

// A failure no caller waits for, said as a warning: "<doing>: <why>".
template <class T>
void if_failed(std::string_view part, std::string_view doing, const Result<T>& result) {
  if (!result) warning(part, doing, ": ", result.error().message);
}

// A sentence of the program's own, written as it is ("dorvelle is already
// running…"), and the two a failed start ends with, in the words scripts
// and the launcher's users look for: "dorvelle could not start: …" and
// "Failed to setup app: …".
void line(std::string_view sentence);
void could_not_start(std::string_view why);
void setup_failed(std::string_view why);

}  // namespace dorvelle::log
