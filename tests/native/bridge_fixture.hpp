#pragma once
// The bridge over the in-memory platform, with a data directory of its own:
// what the native tests of the bridge, its commands and its grants share.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "content/content_table.hpp"
#include "platform/memory/memory_platform.hpp"
#include "services/settings_store.hpp"
#include "shell/bridge.hpp"
#include "shell/configuration.hpp"
#include "test_files.hpp"

namespace dorvelle::testing {

using nlohmann::json;
using platform::MemoryPlatform;
using platform::MemoryWindow;
using platform::Monitor;
using shell::Bridge;
using shell::build_configuration;
using shell::Configuration;

using Answer = platform::MemoryAnswer;

// One of the sprite sheets the app carries.
inline std::string app_sheet() {
  for (const auto& e : content::embedded_table())
    if (e.path.starts_with("/assets/") && e.path.ends_with(".png")) return std::string(e.path);
  return "";
}

class BridgeTest : public ::testing::Test {
 protected:
  // The data directory sits alone in a fresh folder, so a file written
  // anywhere beside or below it shows.
  BridgeTest()
      : configuration(*build_configuration()),
        dir(root.path / "data"),
        stores(platform, dir),
        bridge(platform, configuration, stores) {
    platform.monitor_list = {Monitor{"main", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
    // Messages reach the bridge the way the app routes them from the webview.
    dorvelle::platform::WebSetup setup;
    setup.on_message = [this](dorvelle::platform::Window& window, const std::string& uri,
                              const std::string& text, std::unique_ptr<dorvelle::platform::Reply> reply) {
      bridge.handle(window, uri, text, std::move(reply));
    };
    platform.set_web_setup(std::move(setup));
    desk = static_cast<MemoryWindow*>(*platform.create_window(configuration.desk_window));
  }

  Answer call(const json& message, MemoryWindow* from = nullptr,
              std::string uri = "dorvelle://localhost/index.html") {
    auto sent = platform.send_message(from ? *from : *desk, uri, message.dump());
    platform.drain();
    return sent->answer();
  }

  dorvelle::testing::TempDir root;
  MemoryPlatform platform;
  Configuration configuration;
  std::filesystem::path dir;
  // After the platform: its writer threads end before the platform goes.
  dorvelle::services::SettingsStores stores;
  Bridge bridge;
  MemoryWindow* desk = nullptr;
};

}  // namespace dorvelle::testing
