// Runs the real generator into a fresh temporary directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

// The process id keeps parallel test programs apart and the counter separates calls within one.
// Clearing first removes what an earlier process with the same id may have left.
inline fs::path fresh_dir(const std::string& tag) {
  static int counter = 0;
  auto dir = fs::temp_directory_path() /
             ("dorvelle-art-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

struct GeneratorRun {
  int status = -1;
  std::string stderr_text;
};

inline GeneratorRun run_generator(const fs::path& out, const fs::path& art_dir = ART_SOURCE_DIR) {
  // The log sits beside the output directory, so that directory holds nothing the generator did
  // not write.
  const auto log = out.string() + ".stderr";
  // Paths come from this test alone; quoting keeps spaces harmless.
  const std::string cmd = std::string("'") + ART_GENERATOR + "' '" + out.string() + "' --art '" +
                          art_dir.string() + "' 2>'" + log + "'";
  GeneratorRun run;
  int rc = std::system(cmd.c_str());
  // system returns a wait status, not the exit code; -1 marks a run that did not exit normally.
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  if (FILE* f = std::fopen(log.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) run.stderr_text.append(buf, n);
    std::fclose(f);
  }
  fs::remove(log);
  return run;
}
