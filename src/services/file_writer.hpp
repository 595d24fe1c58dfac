#pragma once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/result.hpp"

namespace dorvelle::services {

// One private file written whole off the loop's thread, so a slow disk never
// holds up the windows; of the texts waiting, only the latest is written.
class BackgroundFileWriter {
 public:
  explicit BackgroundFileWriter(std::filesystem::path file);
  // A text still waiting is dropped: the end of the run writes with write_now.
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  void write_later(std::string text);
  // Replaces what waits, lets a write under way finish, then writes `text`
  // on the calling thread.
  Status write_now(const std::string& text);
  void wait_until_idle();

 private:
  Status put(const std::string& text) const;
  void run();

  const std::filesystem::path file_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<std::string> waiting_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorvelle::services
