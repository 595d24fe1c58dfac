#pragma once
// The data directory belongs to one process at a time. The store is one file
// rewritten whole, so two processes on it would lose each other's writes.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace dorvelle::services {

// A lock on a file in the data directory, held for the whole run. The system
// drops it when the process ends, however it ends. The holder keeps a short
// note in the file, with its process id, so a later start can find it.
class DataDirectoryLock {
 public:
  enum class Outcome { taken, held, failed };
  struct Attempt {
    Outcome outcome = Outcome::failed;
    std::unique_ptr<DataDirectoryLock> lock;  // taken
    long holder = 0;                          // held: the holder's process id, 0 if not written yet
    std::string note;                         // held: the holder's note as it stands
    std::string error;                        // failed: why
  };
  // Creates the directory if it is missing (owner-only) and tries the lock
  // once, without waiting. Nothing that exists is changed.
  static Attempt try_take(const std::filesystem::path& directory);

  ~DataDirectoryLock();
  DataDirectoryLock(const DataDirectoryLock&) = delete;
  DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

  // Replaces the note; one line, without a line feed.
  Status write_note(std::string_view note);

 private:
  explicit DataDirectoryLock(int fd) : fd_(fd) {}
  int fd_;
};

// The lock holder's first care: the directory becomes owner-only, and the
// temporary files of writes cut short by a crash, which may hold the token
// and photos, are removed. Only those: every other file stays.
Status tidy_data_directory(const std::filesystem::path& directory);

}  // namespace dorvelle::services
