/*
 * Sends store commands as JSON messages from the desk window through the bridge and checks both
 * the reply text and the files that end up on disk. Two kinds of store are covered: one JSON file
 * holding its keys together, and a directory with one file per key. A change is visible to later
 * commands at once but reaches the disk with store.save or with save_all_and_wait at exit. A
 * save's reply depends on the writer thread, so saves go through call_and_wait, while the plain
 * call serves commands that are answered at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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
    // Still unanswered after the first drain means the reply hangs on a write, and the path tells
    // which store to wait for. A message without args.path skips the wait and returns its answer
    // as it stands.
    if (!sent->answer().answered && message.contains("args") && message["args"].contains("path")) {
      const auto path = message["args"]["path"].get<std::string>();
      // The two kinds of store are opened by different calls, so the name decides which one to
      // use. A name that cannot be opened gives a false result and nothing is waited for.
      if (dorvelle::services::SettingsStores::names_key_files(path)) {
        if (auto store = stores.open_key_files(path)) (*store)->wait_for_writes();
      } else if (auto store = stores.open(path)) {
        (*store)->wait_for_writes();
      }
      // The finished write only queues the reply; this second turn of the loop delivers it.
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

// A path already in args is kept and "dorvelle.json" fills in otherwise. The args must be a JSON
// object, since value() throws on a null one; that is why callers without arguments pass
// json::object().
json store_call(const char* cmd, json args) {
  args["path"] = args.value("path", "dorvelle.json");
  return {{"cmd", cmd}, {"args", args}};
}

}  // namespace

TEST_F(StoreGrantsTest, SetThenSaveReachesTheFile) {
  EXPECT_EQ(call(store_call("store.load", json::object())).text, "null");
  EXPECT_EQ(call(store_call("store.get", {{"key", "token"}})).text, "null");
  // The value holds a quote character, so the checks below also cover escaping in the file and in
  // each reply.
  EXPECT_EQ(call(store_call("store.set", {{"key", "token"}, {"value", "t\"1"}})).text, "null");
  const Answer saved = call_and_wait(store_call("store.save", json::object()));
  EXPECT_TRUE(saved.answered && !saved.failed) << saved.text;
  EXPECT_EQ(file_text(), "{\n  \"token\": \"t\\\"1\"\n}");
  EXPECT_EQ(call(store_call("store.get", {{"key", "token"}})).text, "\"t\\\"1\"");
  EXPECT_EQ(call(store_call("store.has", {{"key", "token"}})).text, "true");
  EXPECT_EQ(call(store_call("store.entries", json::object())).text, "[[\"token\",\"t\\\"1\"]]");
  EXPECT_EQ(call(store_call("store.length", json::object())).text, "1");
  EXPECT_EQ(call(store_call("store.delete", {{"key", "token"}})).text, "true");
  // The key went with the delete before, and a delete of a missing key answers false without
  // failing.
  EXPECT_EQ(call(store_call("store.delete", {{"key", "token"}})).text, "false");
}

TEST_F(StoreGrantsTest, RefusesNamesOutsideTheDataDirectoryAndBadArguments) {
  // This path lies inside the test's own root, so a file written there would turn up in the
  // listing below.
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
  // The iterator yields directories too, so even an empty folder made for a refused name would
  // fail the check.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path))
    written.push_back(entry.path().lexically_relative(root.path).string());
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
  const Answer no_value = call(store_call("store.set", {{"key", "k"}}));
  // A missing argument and one of the wrong type get different texts, each naming the argument and
  // the command.
  EXPECT_EQ(no_value.text, "invalid args `value` for command `store.set`: missing required key");
  const Answer number_key = call(store_call("store.get", {{"key", 3}}));
  EXPECT_EQ(number_key.text, "invalid args `key` for command `store.get`: expected a text");
}

// A directory of key files: each change writes its own key's file alone.
TEST_F(StoreGrantsTest, KeyFilesWriteOnlyTheKeyThatChanged) {
  const auto call_on = [this](const char* cmd, json args) {
    args["path"] = "outbox.d";
    return call_and_wait({{"cmd", cmd}, {"args", args}});
  };
  // Maps each file name to its whole content; the map's sorting makes the comparison independent
  // of the directory's listing order.
  const auto files = [this] {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "outbox.d")) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      out[entry.path().filename().string()] = s.str();
    }
    return out;
  };
  EXPECT_EQ(call_on("store.load", json::object()).text, "null");
  EXPECT_EQ(call_on("store.set", {{"key", "queue"}, {"value", "[1]"}}).text, "null");
  EXPECT_EQ(call_on("store.set", {{"key", "photo.a.0"}, {"value", "/9j/"}}).text, "null");
  EXPECT_FALSE(call_on("store.save", json::object()).failed);
  // Taken after the first save, to show later that saving another key leaves this file untouched.
  const auto photo = std::filesystem::last_write_time(dir / "outbox.d" / "photo.a.0");
  // The key is the file name unchanged, dots included, and the content is the value as JSON text:
  // the string [1] is stored with its quotes.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"photo.a.0", "\"/9j/\""}, {"queue", "\"[1]\""}}));

  EXPECT_EQ(call_on("store.set", {{"key", "queue"}, {"value", "[2]"}}).text, "null");
  EXPECT_EQ(call_on("store.get", {{"key", "queue"}}).text, "\"[2]\"");  // before it is written
  EXPECT_FALSE(call_on("store.save", json::object()).failed);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "outbox.d" / "photo.a.0"), photo);
  EXPECT_EQ(files()["queue"], "\"[2]\"");

  // Both deletes are answered from the store's current state, before the save; after the save only
  // queue's file is left.
  EXPECT_EQ(call_on("store.delete", {{"key", "photo.a.0"}}).text, "true");
  EXPECT_EQ(call_on("store.delete", {{"key", "photo.a.0"}}).text, "false");
  EXPECT_FALSE(call_on("store.save", json::object()).failed);
  EXPECT_EQ(files().size(), 1U);
  EXPECT_EQ(call_on("store.keys", json::object()).text, "[\"queue\"]");

  // Keys are file names of this directory only.
  for (const char* key : {"../dorvelle.json", "a/b", ".hidden", "", "-x"})
    EXPECT_TRUE(call_on("store.set", {{"key", key}, {"value", 1}}).failed) << key;
  // The one-file operations refuse a directory's name, and the other way round.
  EXPECT_TRUE(call(store_call("store.get", {{"path", "outbox"}, {"key", "queue"}})).text != "\"[2]\"");
}

TEST_F(StoreGrantsTest, KeyFilesOfAnEarlierRunReadBackAndALeftoverWriteGoes) {
  std::filesystem::create_directories(dir / "pages.d");
  // These files are laid down before any command names the directory, so its first use finds them
  // as an earlier run would have left them.
  std::ofstream(dir / "pages.d" / "queue") << "\"[3]\"";
  std::ofstream(dir / "pages.d" / "broken") << "\"cut sh";
  std::ofstream(dir / "pages.d" / ".queue.tmp-Ab12Cd") << "\"[4";
  const auto on = [](const char* cmd, json args) {
    args["path"] = "pages.d";
    return json{{"cmd", cmd}, {"args", args}};
  };
  EXPECT_EQ(call(on("store.get", {{"key", "queue"}})).text, "\"[3]\"");
  // Text cut off in the middle is no valid JSON, and the get answers null for it while its
  // neighbour still reads normally.
  EXPECT_EQ(call(on("store.get", {{"key", "broken"}})).text, "null");
  EXPECT_FALSE(std::filesystem::exists(dir / "pages.d" / ".queue.tmp-Ab12Cd"));
  // A change not saved by the view still reaches its file at exit.
  EXPECT_EQ(call(on("store.set", {{"key", "queue"}, {"value", "[5]"}})).text, "null");
  stores.save_all_and_wait();
  std::ifstream in(dir / "pages.d" / "queue");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "\"[5]\"");
}

TEST_F(StoreGrantsTest, AKeyFileThatCannotBeWrittenIsTakenBack) {
  // A directory in the key's place: no rename can replace it.
  std::filesystem::create_directories(dir / "ro.d" / "queue" / "inside");
  const auto on = [](const char* cmd, json args) {
    args["path"] = "ro.d";
    return json{{"cmd", cmd}, {"args", args}};
  };
  // Two changes go into the same save, one that can be written and one that cannot, to show that
  // they are settled separately.
  EXPECT_EQ(call(on("store.set", {{"key", "more"}, {"value", "x"}})).text, "null");
  EXPECT_EQ(call(on("store.set", {{"key", "queue"}, {"value", "[2]"}})).text, "null");
  // Before the save the new value counts as present, though nothing has been written for it.
  EXPECT_EQ(call(on("store.has", {{"key", "queue"}})).text, "true");
  EXPECT_TRUE(call_and_wait(on("store.save", json::object())).failed);
  // The failed write undoes the change for its own key, so the store no longer claims a value the
  // disk lacks; the other key keeps its value.
  EXPECT_EQ(call(on("store.has", {{"key", "queue"}})).text, "false");
  EXPECT_EQ(call(on("store.get", {{"key", "more"}})).text, "\"x\"");
}
