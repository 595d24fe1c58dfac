#pragma once

// Drops the TCP connection that carries the request between these two ports
// with a reset, so the client sees a transport failure and no reply at all.
// Returns false when no such connection is open in this process.
bool reset_connection(int local_port, int remote_port);
