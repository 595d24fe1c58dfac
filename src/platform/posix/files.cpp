#include "platform/posix/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace dorvelle::platform::posix {

namespace {

// Shared by the writer and is_unfinished_write(); after a change here, leftovers under the old
// marker are no longer recognised.
constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6;  // mkstemp's XXXXXX

// Takes the errno as an argument so that cleanup in between, such as the unlink in abandon, cannot
// change the reported cause.
Error failure(const std::string& what, const std::filesystem::path& path, int error) {
  return fail("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

std::string not_regular(const char* what, const std::filesystem::path& file) {
  return std::string("cannot ") + what + " " + file.string() + ": not a regular file";
}

// A write may take fewer bytes than offered: if 4 of 10 go out, the loop offers the other 6. On
// false, errno still holds the cause.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Status create_private_directories(const std::filesystem::path& directory) {
  if (directory.empty()) return fail("no directory given");
  std::filesystem::path level;
  for (const auto& part : directory.lexically_normal()) {
    level /= part;
    // The root needs no creating, and a trailing slash gives an empty last part: "/a/b/" creates
    // just /a and /a/b.
    if (part.empty() || part == level.root_path()) continue;
    // Creating first and asking afterwards leaves no gap in which another process could make the
    // level and turn this into a failure.
    if (::mkdir(level.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return failure("create", level, errno);
    // EEXIST also comes back for a plain file. stat follows links, so a link to a directory is
    // accepted as a level.
    struct stat info {};
    if (::stat(level.c_str(), &info) != 0) return failure("look at", level, errno);
    if (!S_ISDIR(info.st_mode)) return fail(level.string() + " is not a directory");
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                             WriteCut cut) {
  // The temporary must share the target's directory, because rename cannot cross file systems.
  const auto directory = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  // For "notes.json" this is ".notes.json.tmp-XXXXXX"; mkstemp overwrites the X's in this very
  // string, so temp then holds the real name.
  std::string temp = (directory / ("." + file.filename().string() + std::string(kTemporaryMarker) +
                                   std::string(kTemporaryLetters, 'X')))
                         .string();
  // mkstemp creates the file 0600, so the bytes are never readable by others.
  Descriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return failure("create a file in", directory, errno);
  auto abandon = [&](const std::string& what, int error) {
    ::unlink(temp.c_str());
    return failure(what, temp, error);
  };
  // Set explicitly because fchmod, unlike the mode given to open, is not narrowed by the umask.
  if (::fchmod(fd.get(), mode) != 0) return abandon("set the mode of", errno);
  if (!write_all(fd.get(), bytes)) return abandon("write", errno);
  // The content must reach the disk before the rename, or a crash could leave the final name on
  // missing or partial data.
  if (::fsync(fd.get()) != 0) return abandon("flush", errno);
  if (::close(fd.release()) != 0) return abandon("close", errno);
  // Returns without the unlink in abandon, so the temporary stays behind as it would after a
  // crash.
  if (cut == WriteCut::before_rename) return fail("write cut short before the rename");
  if (::rename(temp.c_str(), file.c_str()) != 0) return abandon("rename", errno);
  // The rename itself lives in the directory; flush that too.
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The outcome is not reported: the new content already stands under its final name.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

bool is_unfinished_write(std::string_view name) {
  // The tail is 5 + 6 = 11 characters, so the shortest match has 13, such as ".a.tmp-Ab12Cd".
  const std::size_t tail = kTemporaryMarker.size() + kTemporaryLetters;
  // A dot, at least one character of the file's own name, then the tail.
  if (name.size() < 2 + tail || name.front() != '.') return false;
  const auto marker = name.substr(name.size() - tail, kTemporaryMarker.size());
  if (marker != kTemporaryMarker) return false;
  for (char c : name.substr(name.size() - kTemporaryLetters)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  auto read = read_file_if_present(file);
  if (!read) return std::nullopt;
  return std::move(*read);
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file) {
  // Without blocking: a FIFO in a file's place would hold the open until a
  // writer came, and the start with it, for ever. What is there is looked at
  // first; only a regular file is read.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    // A socket, or a device with nothing behind it.
    if (errno == ENXIO) return fail(not_regular("read", file));
    return failure("read", file, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("look at", file, errno);
  if (!S_ISREG(info.st_mode)) return fail(not_regular("read", file));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return failure("read", file, errno);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure("read", file, errno);
    }
    if (got == 0) return std::optional<std::string>(std::move(text));
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

namespace {

// 0 when renamed; otherwise the errno, EEXIST when `to` is taken.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean the call or flag is unsupported; anything else, EEXIST included, is the final
  // answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that kind of rename: a second link cannot replace
  // either, and the first name goes once the second holds the file.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP) return errno;
  // Nor links: look first. Only the one process that holds the data
  // directory's lock moves its files, so nothing comes between.
  struct stat info {};
  // lstat does not follow links, so even a dangling link counts as a taken name.
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

constexpr int kAsideNames = 1000;

}  // namespace

Result<std::optional<std::filesystem::path>> move_aside(const std::filesystem::path& file,
                                                        const std::filesystem::path& base) {
  // With base "x.bad" and "x.bad.1" both taken, the third round moves the file to "x.bad.2". The
  // last name tried ends in .999.
  for (int n = 0; n < kAsideNames; ++n) {
    auto target = base;
    if (n > 0) target += "." + std::to_string(n);
    const int error = rename_without_replacing(file, target);
    if (error == 0) return std::optional(target);
    // ENOENT can mean the source is gone or the target's folder is missing; only the first counts
    // as nothing to move.
    if (error == ENOENT) {
      struct stat info {};
      if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT)
        return std::optional<std::filesystem::path>();
      return failure("move aside", file, error);
    }
    if (error != EEXIST) return failure("move aside", file, error);
  }
  return fail("cannot move " + file.string() + " aside: every name up to " + base.string() + "." +
              std::to_string(kAsideNames - 1) + " is taken");
}

Status write_file_in_place(const std::filesystem::path& file, std::string_view text) {
  // Not blocking on a FIFO found there, as when reading; truncated only once
  // it is known to be a regular file.
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  // ENXIO: a FIFO no one reads, a socket.
  if (fd.get() < 0)
    return errno == ENXIO ? fail(not_regular("write", file)) : failure("create", file, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure("look at", file, errno);
  if (!S_ISREG(info.st_mode)) return fail(not_regular("write", file));
  if (::ftruncate(fd.get(), 0) != 0) return failure("write", file, errno);
  if (!write_all(fd.get(), text)) return failure("write", file, errno);
  if (::close(fd.release()) != 0) return failure("write", file, errno);
  return {};
}

Status create_directory(const std::filesystem::path& directory, mode_t mode) {
  if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return failure("create", directory, errno);
  return {};
}

Status remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return failure("delete", file, errno);
  return {};
}

}  // namespace dorvelle::platform::posix
