#include "shell/requests.hpp"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include "bridge_fixture.hpp"
#include "platform/memory/memory_platform.hpp"
#include "services/settings_store.hpp"
#include "shell/bridge.hpp"
#include "shell/commands.hpp"
#include "shell/link_rules.hpp"
#include "test_files.hpp"

using dorvelle::platform::LogicalRect;
using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::platform::Position;
using dorvelle::platform::Rect;
using dorvelle::platform::Size;
using namespace dorvelle::shell;
using dorvelle::testing::Answer;
using dorvelle::testing::BridgeTest;
using nlohmann::json;

TEST(Requests, EachCommandHasANameOfItsOwn) {
  // A second request under a name already taken could never be reached.
  const auto names = command_names();
  const std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
  EXPECT_TRUE(distinct.contains("set_title"));
  EXPECT_TRUE(distinct.contains("store.save"));
}
