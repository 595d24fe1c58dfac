// The service from the desktop: started when nothing holds its port yet,
// and its journal opened in the person's browser.
#pragma once

#include <filesystem>

// True when a TCP connection to 127.0.0.1:port is accepted (a socket unit
// starts the service on it).
bool answers_on(int port);

// True when 127.0.0.1:port cannot be bound because another socket has it.
bool port_taken(int port);

// Opens the journal's address in the default browser (through GIO), first starting
// `serve` in the background when nothing answers on the port. The address
// (its secret) is never printed. Returns the process exit status.
int open_journal(const std::filesystem::path& db, int port);
