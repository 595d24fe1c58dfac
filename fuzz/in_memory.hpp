#pragma once
// What the fuzzers over the in-memory platform share: the app's
// configuration, built once, and a scratch folder for their files.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/configuration.hpp"

namespace dorvelle::fuzzing {

inline const shell::Configuration& configuration() {
  static const shell::Configuration built = *shell::build_configuration();
  return built;
}

// tmpfs where there is one: every store write reaches the disk (fsync).
// Removed when the fuzzer exits.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    const bool shm = std::filesystem::exists("/dev/shm");
    dir = (shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
          ("dorvelle-fuzz-" + std::to_string(getpid()));
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

inline const std::filesystem::path& scratch() {
  static const Scratch made;
  return made.dir;
}

}  // namespace dorvelle::fuzzing
