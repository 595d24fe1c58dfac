#include "services/request_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/posix/files.hpp"
#include "services/paths.hpp"

namespace dorvelle::services {

namespace {

using platform::posix::Descriptor;

// A request is an action's name; anything longer is not one.
constexpr std::size_t kLongestLine = 256;
// How long the listener gives one connection to say what it wants.
constexpr std::chrono::seconds kListenerPatience{2};
constexpr std::string_view kTaken = "ok";
constexpr std::string_view kRefused = "refused";

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
  return "cannot " + what + " " + path.string() + ": " + std::strerror(error);
}

// The socket's address. A data directory too deep for a socket's name is
// reached through a descriptor of it, held open by `directory` meanwhile.
std::optional<sockaddr_un> address_of(const std::filesystem::path& socket,
                                      std::optional<Descriptor>& directory) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = socket.string();
  if (name.size() >= sizeof address.sun_path) {
    directory.emplace(::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory->get() < 0) return std::nullopt;
    name = "/proc/self/fd/" + std::to_string(directory->get()) + "/" + socket.filename().string();
    if (name.size() >= sizeof address.sun_path) return std::nullopt;
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  return address;
}

bool same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void set_patience(int connection, std::chrono::milliseconds patience) {
  const auto ms = patience.count();
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool send_line(int connection, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One line, without its line feed; none when the other end stops short,
// takes too long or says too much.
std::optional<std::string> receive_line(int connection) {
  std::string text;
  char buffer[kLongestLine + 1];
  while (text.size() <= kLongestLine) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
    if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
  }
  return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<RequestListener>> RequestListener::listen(const std::filesystem::path& socket,
                                                                 Take take) {
  // Only the lock's holder listens, so a socket found here is a dead
  // holder's; anything else is not ours to remove.
  struct stat found {};
  if (::lstat(socket.c_str(), &found) == 0) {
    if (!S_ISSOCK(found.st_mode)) return fail(socket.string() + " is in the way (not a socket)");
    if (::unlink(socket.c_str()) != 0) return fail(describe("remove", socket, errno));
  }
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
  std::optional<Descriptor> directory;
  const auto address = address_of(socket, directory);
  if (!address) return fail(socket.string() + " is too long a name for a socket");
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail(describe("listen at", socket, errno));
  // The directory is owner-only already; the socket is too.
  if (::chmod(socket.c_str(), kPrivateFileMode) != 0 || ::listen(fd.get(), 4) != 0) {
    const int error = errno;
    ::unlink(socket.c_str());
    return fail(describe("listen at", socket, error));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    const int error = errno;
    ::unlink(socket.c_str());
    return fail(describe("listen at", socket, error));
  }
  return std::unique_ptr<RequestListener>(
      new RequestListener(socket, fd.release(), stop[0], stop[1], std::move(take)));
}

RequestListener::RequestListener(std::filesystem::path socket, int fd, int stop_read, int stop_write,
                                 Take take)
    : socket_(std::move(socket)),
      fd_(fd),
      stop_read_(stop_read),
      stop_write_(stop_write),
      take_(std::move(take)),
      thread_([this] { run(); }) {}

RequestListener::~RequestListener() {
  ::close(stop_write_);  // the thread sees the end of the pipe
  thread_.join();
  ::unlink(socket_.c_str());
  ::close(fd_);
  ::close(stop_read_);
}

void RequestListener::run() {
  for (;;) {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    Descriptor connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) answer(connection.get());
  }
}

void RequestListener::answer(int connection) {
  if (!same_user(connection)) return;
  set_patience(connection, kListenerPatience);
  const auto request = receive_line(connection);
  if (!request) return;
  send_line(connection, take_(*request) ? kTaken : kRefused);
}

Status send_request(const std::filesystem::path& socket, const std::string& request,
                    std::chrono::milliseconds patience) {
  if (request.find('\n') != std::string::npos || request.size() > kLongestLine)
    return fail("not a request: " + request);
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
  std::optional<Descriptor> directory;
  const auto address = address_of(socket, directory);
  if (!address) return fail(socket.string() + " is too long a name for a socket");
  int connected;
  do connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  while (connected != 0 && errno == EINTR);
  if (connected != 0) return fail(describe("connect to", socket, errno));
  if (!same_user(fd.get())) return fail(socket.string() + " is another user's");
  set_patience(fd.get(), patience);
  if (!send_line(fd.get(), request)) return fail(describe("write to", socket, errno));
  const auto answer = receive_line(fd.get());
  if (!answer) return fail("no answer through " + socket.string());
  if (*answer != kTaken) return fail("the request was refused");
  return {};
}

}  // namespace dorvelle::services
