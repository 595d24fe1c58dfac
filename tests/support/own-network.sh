#!/bin/sh
# Runs a test in a network namespace of its own, with a loopback of its own:
# tests that start the service on the port the app is built for (8787) can
# then run side by side. The X server, buses and files are shared as before
# (Xvfb picks a free display by its lock files in /tmp).
exec unshare --net sh -c 'ip link set lo up && exec "$@"' own-network "$@"
