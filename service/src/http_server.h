// The HTTP side: one POST endpoint on the loopback address, CORS for the
// app's scheme, the API key check and the injected faults.
#pragma once

#include <filesystem>
#include <string>

inline constexpr const char* endpoint_path = "/functions/v1/desktop-pair";
inline constexpr std::size_t max_request_bytes = 16u << 20;  // 16 MiB

struct ServeOptions {
  std::filesystem::path db;
  int port = 8787;  // 0 picks a free port
  std::string api_key;
  // The endpoint answers {"ok": true} to every POST without reading or
  // writing the database: the HTTP layer's own cost, for benchmarks.
  bool fixed_reply = false;
};

// Serves until SIGINT or SIGTERM; returns the process exit status.
int serve(const ServeOptions& options);
