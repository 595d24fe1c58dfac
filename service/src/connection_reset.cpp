#include "connection_reset.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

}  // namespace

bool reset_connection(int local_port, int remote_port) {
  // The HTTP library does not hand its socket to handlers, so find it by its
  // two ports among this process's descriptors.
  long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 3; fd < limit; ++fd) {
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (port_of(local) != local_port || port_of(peer) != remote_port) continue;

    // A zero linger makes the close send RST. Replacing the descriptor with
    // /dev/null closes the socket while the number stays taken, so the HTTP
    // library's later writes and its own close touch nothing else.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
      shutdown(fd, SHUT_RDWR);
      return true;
    }
    dup2(null_fd, fd);
    close(null_fd);
    return true;
  }
  return false;
}
