/*
 * Takes over a listening TCP socket announced in the environment, and tells which port a socket is
 * bound to. The variables are read, then removed, and only then judged, so a second call to
 * handed_socket finds nothing.
 */
#include "socket_activation.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr int first_handed_fd = 3;

// Gives nothing unless the whole value is a decimal number that fits a long: "3" passes, "3x" and
// an empty value do not.
std::optional<long> number_in(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  std::string_view digits(text);
  long out = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

// The -1 returned on failure equals none of the values handed_socket expects, so a failed query is
// refused like a wrong answer.
int socket_option(int fd, int level, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  if (getsockopt(fd, level, name, &value, &size) != 0) return -1;
  return value;
}

}  // namespace

std::optional<int> handed_socket() {
  auto pid = number_in("LISTEN_PID");
  auto count = number_in("LISTEN_FDS");
  // The variables are for this process only: a child must not take them
  // for its own.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  // Another process's pid means the variables were not meant for us, so fd 3 is left untouched.
  if (!pid || !count || *pid != static_cast<long>(getpid()) || *count == 0) return std::nullopt;
  if (*count != 1)
    throw std::runtime_error("handed " + std::to_string(*count) + " sockets; the service listens on one");
  const int fd = first_handed_fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      socket_option(fd, SOL_SOCKET, SO_TYPE) != SOCK_STREAM ||
      socket_option(fd, SOL_SOCKET, SO_ACCEPTCONN) != 1)
    throw std::runtime_error("the handed file descriptor is not a listening stream socket");
  int domain = socket_option(fd, SOL_SOCKET, SO_DOMAIN);
  if (domain != AF_INET && domain != AF_INET6)
    throw std::runtime_error("the handed socket is not a TCP socket");
  // Keeps a program started later through exec from inheriting the listening socket.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// Asks the kernel, so a socket bound to port 0 reports the port it was really given. Returns 0 on
// failure or for an address that is not IP.
int local_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}
