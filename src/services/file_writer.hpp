#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "services/writer_thread.hpp"

namespace dorvelle::services {

// One private file written whole off the loop's thread, so a slow disk never
// holds up the windows; of the texts waiting, only the latest is written.
class BackgroundFileWriter {
 public:
  // A text still waiting at the end is dropped: the end of the run writes
  // with write_now.
  explicit BackgroundFileWriter(std::filesystem::path file);
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  void write_later(std::string text);
  // Replaces what waits, lets a write under way finish, then writes `text`
  // on the calling thread.
  Status write_now(const std::string& text);
  void wait_until_idle() { thread_.wait_until_idle(); }

 private:
  Status put(const std::string& text) const;

  const std::filesystem::path file_;
  std::optional<std::string> waiting_;  // under the thread's lock
  WriterThread thread_;                 // last: stopped before the rest goes
};

}  // namespace dorvelle::services
