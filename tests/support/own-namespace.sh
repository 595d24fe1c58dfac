#!/bin/sh
# Runs a test in network and mount namespaces of its own. A loopback of its
# own lets tests that start the service on the app's port (8787) run side by
# side. X servers started with -displayfd take no lock files, so two tests in
# two network namespaces may both be given display :0: each is reached by
# its own abstract socket, but the socket file in /tmp/.X11-unix and the
# compiled keymap in /var/lib/xkb would be shared (one server starting
# beside another fails "Failed to compile keymap"). Both folders are the
# test's own; everything else (its files in /tmp, the buses) is as before.
mkdir -p /tmp/.X11-unix /var/lib/xkb
exec unshare --net --mount --propagation private sh -c '
  mount -t tmpfs -o mode=1777 dorvelle-x11 /tmp/.X11-unix &&
  mount -t tmpfs -o mode=755 dorvelle-xkb /var/lib/xkb &&
  ip link set lo up && exec "$@"' own-namespace "$@"
