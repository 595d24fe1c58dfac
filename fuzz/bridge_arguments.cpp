// Messages from a view, as arbitrary bytes: each line of the input is one
// message to the real bridge (every command, the store's included) over the
// in-memory platform. Nothing may crash, and every call from the app's own
// documents gets exactly one answer; the bridge gives a call from elsewhere
// none (the reply let go tells it only "no reply").
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "in_memory.hpp"
#include "platform/memory/memory_platform.hpp"
#include "services/settings_store.hpp"
#include "shell/bridge.hpp"
#include "shell/configuration.hpp"

using namespace dorvelle;
using fuzzing::configuration;
using fuzzing::scratch;

namespace {

// A save's reply may be let go on the store's writer thread.
struct Tally {
  std::atomic<int> answers{0};
  std::atomic<int> alive{0};  // replies not yet released by whoever holds them
};

class CountingReply final : public platform::Reply {
 public:
  explicit CountingReply(Tally& tally) : tally_(tally) { ++tally_.alive; }
  ~CountingReply() override { --tally_.alive; }
  void value(const std::string&) override { ++tally_.answers; }
  void error(const std::string&) override { ++tally_.answers; }

 private:
  Tally& tally_;
};

[[noreturn]] void fail(const char* what, std::string_view message) {
  std::cerr << what << ": " << message << "\n";
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::filesystem::remove_all(scratch());
  platform::MemoryPlatform platform;
  platform.root = scratch();
  platform.monitor_list = {{"main", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
  // After the platform: its writer threads end before the platform goes.
  services::SettingsStores stores(platform, scratch() / "data");
  shell::Bridge bridge(platform, configuration(), stores);
  auto* desk = *platform.create_window(configuration().desk_window);

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < 16 && !rest.empty(); ++n) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A leading '!' sends the message from a document that is not the app's.
    const bool foreign = !line.empty() && line.front() == '!';
    if (foreign) line.remove_prefix(1);
    const std::string uri = foreign ? "https://example.com/index.html"
                                    : configuration().origin + "/index.html";
    platform::Window* from = platform.window("page");
    if (!from || (n % 2) == 0) from = desk;

    Tally tally;
    bridge.handle(*from, uri, std::string(line), std::make_unique<CountingReply>(tally));
    // A save answers from the store's writer through the loop: run the loop
    // until every reply has been given up.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      platform.drain();
      if (tally.alive == 0) break;
      if (std::chrono::steady_clock::now() > give_up) fail("a call was never answered", line);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (foreign && tally.answers != 0) fail("a foreign document got an answer", line);
    if (!foreign && tally.answers != 1) fail("a call did not get exactly one answer", line);
  }
  // Scheduled saves and anything else on the clock.
  platform.advance(std::chrono::milliseconds(200));
  return 0;
}
