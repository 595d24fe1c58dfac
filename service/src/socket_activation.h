// A listening socket handed over by whoever started us (systemd's socket
// units, systemd-socket-activate): the LISTEN_FDS protocol.
#pragma once

#include <optional>

// The handed socket (fd 3), or nothing when none was handed to this process.
// Throws std::runtime_error when one was handed that cannot serve: more than
// one, or not a listening TCP socket.
std::optional<int> handed_socket();

// The local port a bound socket listens on.
int local_port(int fd);
