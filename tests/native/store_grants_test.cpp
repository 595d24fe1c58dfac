#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bridge_fixture.hpp"
#include "shell/bridge.hpp"

using namespace dorvelle::shell;
using dorvelle::testing::Answer;
using dorvelle::testing::BridgeTest;
using nlohmann::json;

namespace {

class StoreGrantsTest : public BridgeTest {
 protected:
  // A save's reply comes back from the writer thread through the loop.
  Answer call_and_wait(const json& message) {
    auto sent = platform.send_message(*desk, "dorvelle://localhost/page.html", message.dump());
    platform.drain();
    if (!sent->answer().answered && message.contains("args") && message["args"].contains("path")) {
      if (auto store = stores.open(message["args"]["path"].get<std::string>())) (*store)->wait_for_writes();
      platform.drain();
    }
    return sent->answer();
  }

  std::string file_text() {
    std::ifstream in(dir / "dorvelle.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

json store_call(const char* cmd, json args) {
  args["path"] = args.value("path", "dorvelle.json");
  return {{"cmd", cmd}, {"args", args}};
}

}  // namespace

TEST_F(StoreGrantsTest, SetThenSaveReachesTheFile) {
  EXPECT_EQ(call(store_call("store.load", json::object())).text, "null");
  EXPECT_EQ(call(store_call("store.get", {{"key", "token"}})).text, "null");
  EXPECT_EQ(call(store_call("store.set", {{"key", "token"}, {"value", "t\"1"}})).text, "null");
  const Answer saved = call_and_wait(store_call("store.save", json::object()));
  EXPECT_TRUE(saved.answered && !saved.failed) << saved.text;
  EXPECT_EQ(file_text(), "{\n  \"token\": \"t\\\"1\"\n}");
  EXPECT_EQ(call(store_call("store.get", {{"key", "token"}})).text, "\"t\\\"1\"");
  EXPECT_EQ(call(store_call("store.has", {{"key", "token"}})).text, "true");
  EXPECT_EQ(call(store_call("store.entries", json::object())).text, "[[\"token\",\"t\\\"1\"]]");
  EXPECT_EQ(call(store_call("store.length", json::object())).text, "1");
  EXPECT_EQ(call(store_call("store.delete", {{"key", "token"}})).text, "true");
  EXPECT_EQ(call(store_call("store.delete", {{"key", "token"}})).text, "false");
}

TEST_F(StoreGrantsTest, RefusesNamesOutsideTheDataDirectoryAndBadArguments) {
  const std::string absolute = (root.path / "elsewhere.json").string();
  for (const std::string& name : {std::string("../dorvelle.json"), std::string("a/b.json"),
                                  std::string(".."), absolute, std::string(".window-state.json")}) {
    const Answer set = call(store_call("store.set", {{"path", name}, {"key", "k"}, {"value", 1}}));
    EXPECT_TRUE(set.failed) << name;
    const Answer saved = call_and_wait(store_call("store.save", {{"path", name}}));
    EXPECT_TRUE(saved.failed) << name;
  }
  // The orderly exit writes every store that was opened; a refused name opened none.
  platform.advance(std::chrono::seconds(1));
  stores.save_all_and_wait();
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path))
    written.push_back(entry.path().lexically_relative(root.path).string());
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
  const Answer no_value = call(store_call("store.set", {{"key", "k"}}));
  EXPECT_EQ(no_value.text, "invalid args `value` for command `store.set`: missing required key");
  const Answer number_key = call(store_call("store.get", {{"key", 3}}));
  EXPECT_EQ(number_key.text, "invalid args `key` for command `store.get`: expected a text");
}
