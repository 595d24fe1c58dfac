#pragma once
// Files through POSIX, for every Unix backend: files that must survive a
// crash mid-write and stay the owner's alone, and a few plain file steps.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace dorvelle::platform::posix {

// An open file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where a write may be cut short on purpose, to show what a crash leaves.
enum class WriteCut { none, before_rename };

// Creates every missing level of `directory` owner-only (0700); levels that
// exist keep their bits.
Status create_private_directories(const std::filesystem::path& directory);

// Replaces `file` as a whole: the bytes go to a temporary file beside it,
// reach the disk, and are renamed over the old file, so a reader (or the next
// start after a crash) sees either the old content or the new, never a part.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                             WriteCut cut = WriteCut::none);

// Whether `file_name` is one of the temporary files of the write above
// (".<name>.tmp-" and six letters or digits): what a write cut short by a
// crash leaves behind.
bool is_unfinished_write(std::string_view file_name);

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// The whole file; none when there is no file by that name; a failure saying
// why when one is there but cannot be read (no permission, an I/O error, too
// many open files, not a regular file: a FIFO is refused without waiting
// for a writer).
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file);

// Renames `file` to `base`, or to `base`.1, `base`.2, … whichever is free
// first, never replacing a file that is there; the name it took. A `file`
// that is not there is no failure: nothing is moved and none is named.
Result<std::optional<std::filesystem::path>> move_aside(const std::filesystem::path& file,
                                                        const std::filesystem::path& base);

// Writes `text` over `file` in place, created with the umask's bits.
Status write_file_in_place(const std::filesystem::path& file, std::string_view text);

// Creates `directory` (its last level only) unless it exists.
Status create_directory(const std::filesystem::path& directory, mode_t mode);

// Removes `file`; one that is not there is no failure.
Status remove_file(const std::filesystem::path& file);

}  // namespace dorvelle::platform::posix
