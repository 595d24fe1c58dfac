/*
 * Gives the data directory to one process through an flock on a small file in it. try_take opens
 * and locks that file and hands the descriptor to the lock object, which holds the lock for as
 * long as it lives; if the lock is held elsewhere, it reads the holder's note instead. The holder
 * publishes itself with write_note. tidy_data_directory belongs after a taken lock, since it
 * removes temporary files that another running process might still be writing.
 */
#include "services/data_directory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "services/paths.hpp"
#include "services/private_file.hpp"

namespace dorvelle::services {

namespace {

constexpr mode_t kOthersBits = 077;  // group and everyone else

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
  return "cannot " + what + " " + path.string() + ": " + std::strerror(error);
}

// "<process id> <note>"; anything else (a note half written) is no holder yet.
void read_note(int fd, DataDirectoryLock::Attempt& attempt) {
  // One read has to hold the whole line: a longer note shows no line feed here and counts as not
  // written yet.
  char buffer[4096];
  ssize_t got;
  do got = ::pread(fd, buffer, sizeof buffer, 0);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return;
  std::string text(buffer, static_cast<std::size_t>(got));
  const auto line_end = text.find('\n');
  if (line_end == std::string::npos) return;  // not finished
  text.resize(line_end);
  char* rest = nullptr;
  const long pid = std::strtol(text.c_str(), &rest, 10);
  // "4242 abc" gives process id 4242 and the note "abc"; "4242" alone or "abc" leaves holder at 0
  // and the note empty.
  if (pid <= 0 || rest == text.c_str() || *rest != ' ') return;
  attempt.holder = pid;
  attempt.note = rest + 1;
}

}  // namespace

DataDirectoryLock::Attempt DataDirectoryLock::try_take(const std::filesystem::path& directory) {
  Attempt attempt;
  if (auto made = create_private_directories(directory); !made) {
    attempt.error = made.error().message;
    return attempt;
  }
  const auto file = directory / kLockFileName;
  // Close-on-exec: a browser or helper started from here must not inherit
  // the lock and keep it after this process ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
  if (fd < 0) {
    attempt.error = describe("open", file, errno);
    return attempt;
  }
  // An flock belongs to the open file, not to the process, so a second try_take in the same
  // process is refused as well.
  int locked;
  do locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    attempt.outcome = Outcome::taken;
    attempt.lock.reset(new DataDirectoryLock(fd));
    return attempt;
  }
  const int error = errno;
  if (error == EWOULDBLOCK) {
    attempt.outcome = Outcome::held;
    // Read without the lock, perhaps while the holder is writing; read_note therefore accepts a
    // finished line only.
    read_note(fd, attempt);
  } else {
    attempt.error = describe("lock", file, error);
  }
  ::close(fd);
  return attempt;
}

// The file stays behind: were it unlinked, one process could lock the old file and another a new
// one of the same name.
DataDirectoryLock::~DataDirectoryLock() { ::close(fd_); }

// Empties the file, then writes the line with its line feed last, so a reader in between finds no
// finished line. Short writes go on from where they stopped.
Status DataDirectoryLock::write_note(std::string_view note) {
  const std::string line = std::to_string(::getpid()) + " " + std::string(note) + "\n";
  if (::ftruncate(fd_, 0) != 0)
    return fail(std::string("cannot clear the lock's note: ") + std::strerror(errno));
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::pwrite(fd_, line.data() + done, line.size() - done, static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("cannot write the lock's note: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

Status tidy_data_directory(const std::filesystem::path& directory) {
  std::string first_failure;
  auto note = [&](std::string failure) {
    if (first_failure.empty()) first_failure = std::move(failure);
  };
  // Older versions made it with the usual 0755. Only others lose access:
  // bits the owner took away themselves (a read-only 0500) stay away.
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return fail(describe("look at", directory, errno));
  const mode_t bits = info.st_mode & 07777;
  // 0755 becomes 0700, while 0500 has nothing to lose and skips the chmod.
  const mode_t owner_only = bits & ~kOthersBits;
  if (owner_only != bits && ::chmod(directory.c_str(), owner_only) != 0)
    note(describe("make owner-only", directory, errno));

  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (!is_unfinished_write(path.filename().string())) continue;
    struct stat found {};
    // lstat does not follow links, so a symbolic link or directory with a matching name is left
    // alone.
    if (::lstat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) note(describe("remove", path, errno));
  }
  if (ec) note("cannot read " + directory.string() + ": " + ec.message());
  if (!first_failure.empty()) return fail(first_failure);
  return {};
}

}  // namespace dorvelle::services
