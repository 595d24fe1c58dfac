// The reference for typing over a heavy outbox: one write of a file of a
// given size, the way the settings store writes (a temporary file beside it,
// flushed to the disk, renamed over the old one). Prints the median and the
// longest of several writes in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "services/paths.hpp"
#include "services/private_file.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_write BYTES DIRECTORY\n");
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  const std::filesystem::path file = std::filesystem::path(argv[2]) / "store-write-reference.json";
  const std::string text(bytes, 'x');
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto written = dorvelle::services::write_file_atomically(file, text,
                                                             dorvelle::services::kPrivateFileMode);
    const auto end = std::chrono::steady_clock::now();
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().message.c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::filesystem::remove(file);
  std::sort(ms.begin(), ms.end());
  std::printf("median %.2f max %.2f\n", ms[ms.size() / 2], ms.back());
  return 0;
}
