// A whole store file's bytes, as a hand edit, a disk or another version may
// leave them, read by the start as the app reads it: the store loads it, the
// desk window is made and the kept opening picture looked up (for today, and
// for the day the seeds keep), the first-run mark looked at. No value of any
// type may throw or crash: a start that aborts aborts at every start.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "in_memory.hpp"
#include "platform/memory/memory_platform.hpp"
#include "services/paths.hpp"
#include "shell/app.hpp"
#include "shell/configuration.hpp"
#include "shell/opening_sprite.hpp"

using namespace dorvelle;
using fuzzing::configuration;
using fuzzing::scratch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::filesystem::remove_all(scratch());
  platform::MemoryPlatform platform;
  platform.root = scratch();
  platform.monitor_list = {{"main", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
  const auto directory = platform.data_directory(configuration().identity.identifier);
  std::filesystem::create_directories(directory);
  std::ofstream(directory / services::kStoreFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  shell::App app(platform, configuration());
  static_cast<void>(app.on_ready());
  // The seeds keep their pictures for this day.
  if (auto* desk = platform.window("main"); desk)
    if (auto store = app.stores().open(services::kStoreFileName))
      shell::show_opening_sprite(*desk, **store, "2026-12-16");
  // The first-run mark's scheduled save.
  platform.advance(std::chrono::milliseconds(200));
  return 0;
}
