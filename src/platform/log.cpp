/*
 * Builds each log line and passes it to the installed sink, or to stderr without one, under a
 * single mutex so that lines from several threads do not mix.
 */
#include "platform/log.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace dorvelle::log {

namespace {

// Lines come from the loop's thread and the writer threads alike.
std::mutex& lock() {
  static std::mutex held;
  return held;
}

Sink& sink() {
  static Sink held;
  return held;
}

void emit(std::string_view line) {
  std::lock_guard guard(lock());
  // The sink runs with the lock held, so it must not log or call set_sink itself: the mutex is not
  // recursive.
  if (sink()) return sink()(line);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void set_sink(Sink replacement) {
  std::lock_guard guard(lock());
  sink() = std::move(replacement);
}

// A warning from "store" saying "disk full" becomes "dorvelle: store: warning: disk full"; an
// error gets no mark.
std::string format(Level level, std::string_view part, std::string_view message) {
  std::string line = "dorvelle: ";
  if (!part.empty()) line.append(part).append(": ");
  if (level == Level::warning) line += "warning: ";
  line.append(message);
  return line;
}

void write(Level level, std::string_view part, std::string_view message) {
  emit(format(level, part, message));
}

void line(std::string_view sentence) { emit(sentence); }

void could_not_start(std::string_view why) { emit("dorvelle could not start: " + std::string(why)); }

void setup_failed(std::string_view why) { emit("Failed to setup app: " + std::string(why)); }

}  // namespace dorvelle::log
