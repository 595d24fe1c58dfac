#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/memory/memory_platform.hpp"
#include "services/paths.hpp"
#include "services/settings_store.hpp"
#include "services/store_format.hpp"
#include "shell/bridge.hpp"
#include "shell/configuration.hpp"
#include "test_files.hpp"

using dorvelle::Status;
using dorvelle::platform::MemoryPlatform;
using dorvelle::shell::Bridge;
using dorvelle::shell::build_configuration;
using dorvelle::shell::Configuration;
using namespace dorvelle::services;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using dorvelle::testing::read_file;
using dorvelle::testing::TempDir;

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class StoreTest : public ::testing::Test {
 protected:
  // The data directory does not exist yet: the store makes it.
  fs::path directory() const { return temp.path / "data" / "com.quentaro.dorvelle.desktop"; }
  fs::path file() const { return directory() / kStoreFileName; }

  std::shared_ptr<SettingsStore> open() {
    if (!stores) stores.emplace(platform, directory());
    auto store = stores->open(kStoreFileName);
    EXPECT_TRUE(store.ok());
    return *store;
  }

  Status save(SettingsStore& store) {
    std::optional<Status> outcome;
    store.save([&](Status s) { outcome = s; });
    store.wait_for_writes();
    platform.drain();  // the answer comes back on the loop's thread
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(dorvelle::fail("no answer"));
  }

  TempDir temp;
  MemoryPlatform platform;
  std::optional<SettingsStores> stores;
};

}  // namespace

TEST_F(StoreTest, WritesTheFixedFileForm) {
  struct Case {
    const char* name;
    json values;
    std::string file;
  };
  const Case cases[] = {
      {"empty", json::object(), "{}"},
      {"one key", {{"parked", true}}, "{\n  \"parked\": true\n}"},
      {"quote, backslash, solidus", {{"k", "a\"b\\c/d"}}, "{\n  \"k\": \"a\\\"b\\\\c/d\"\n}"},
      {"short escapes", {{"k", "\b\t\n\f\r"}}, "{\n  \"k\": \"\\b\\t\\n\\f\\r\"\n}"},
      {"other control characters",
       {{"k", std::string("\x01\x1f\x7f", 3)}},
       "{\n  \"k\": \"\\u0001\\u001f\x7f\"\n}"},
      {"non-ASCII as UTF-8",
       {{"k", "n\u00e9e \u65e5 \U0001F34C"}},
       "{\n  \"k\": \"n\u00e9e \u65e5 \U0001F34C\"\n}"},
      // A draft is JSON text inside a string: its quotes are escaped twice over.
      {"doubled escape",
       {{"page.draft", R"({"body":"say \"hi\""})"}},
       "{\n  \"page.draft\": \"{\\\"body\\\":\\\"say \\\\\\\"hi\\\\\\\"\\\"}\"\n}"},
      {"nested values indent further",
       {{"a", json::array({1, json::object({{"b", nullptr}})})}},
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory());
    stores.reset();
    auto store = open();
    for (auto it = c.values.begin(); it != c.values.end(); ++it) store->set(it.key(), *it);
    ASSERT_TRUE(save(*store).ok());
    EXPECT_EQ(read_file(file()), c.file);
    // What is written loads back as the same values.
    EXPECT_EQ(parse_object(read_file(file())), std::optional<json>(c.values));
  }
}

TEST_F(StoreTest, LoadsOnlyOneObjectAndKeepsADamagedFileAside) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<json> loaded;  // none: damaged, the store starts empty
  };
  const Case cases[] = {
      {"object with JSON whitespace around", " \n\t{\"a\": 1}\r\n ", json{{"a", 1}}},
      {"duplicate keys: the later wins", R"({"a": 1, "a": 2})", json{{"a", 2}}},
      {"null", "null", std::nullopt},
      {"array", "[{\"a\": 1}]", std::nullopt},
      {"trailing text", "{\"a\": 1} {}", std::nullopt},
      {"byte order mark", "\xEF\xBB\xBF{\"a\": 1}", std::nullopt},
      {"cut short", "{\"token\": \"abc", std::nullopt},
      {"empty file", "", std::nullopt},
      {"not UTF-8", "{\"a\": \"\xff\"}", std::nullopt},
  };
  auto named = [this](const char* suffix) {
    auto path = file();
    path += suffix;
    return path;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory());
    write(file(), c.bytes);
    // Pages of earlier damaged files may still be recovered from these.
    write(named(".damaged"), "an older damaged file");
    write(named(".damaged.1"), "another");
    stores.reset();
    auto store = open();
    json seen = json::object();
    for (auto& [k, v] : store->entries()) seen[k] = v;
    EXPECT_EQ(seen, c.loaded.value_or(json::object()));

    store->set("sprite-px", "144");
    ASSERT_TRUE(save(*store).ok());
    EXPECT_EQ(read_file(named(".damaged")), "an older damaged file");
    EXPECT_EQ(read_file(named(".damaged.1")), "another");
    if (c.loaded) {
      EXPECT_FALSE(fs::exists(named(".damaged.2")));
    } else {
      EXPECT_EQ(read_file(named(".damaged.2")), c.bytes) << "kept under the first free name";
      EXPECT_EQ(read_file(file()), "{\n  \"sprite-px\": \"144\"\n}");
      // Only the first write keeps it aside; later writes leave it alone.
      store->set("token", "t");
      ASSERT_TRUE(save(*store).ok());
      EXPECT_EQ(read_file(named(".damaged.2")), c.bytes);
      EXPECT_FALSE(fs::exists(named(".damaged.3")));
    }
  }
}

TEST_F(StoreTest, AMissingFileIsNoDamage) {
  auto store = open();
  EXPECT_EQ(store->length(), 0u);
  store->set("parked", true);
  ASSERT_TRUE(save(*store).ok());
  auto damaged = file();
  damaged += kDamagedSuffix;
  EXPECT_FALSE(fs::exists(damaged));
}

TEST_F(StoreTest, ABurstIsWrittenOnce100msAfterTheLastChange) {
  auto store = open();
  store->set("page.draft", "a");
  platform.advance(60ms);
  store->set("page.draft", "ab");
  platform.advance(60ms);
  EXPECT_TRUE(store->del("page.draft"));
  store->set("token", "t");
  platform.advance(99ms);
  store->wait_for_writes();
  EXPECT_EQ(store->writes_finished(), 0u);
  EXPECT_FALSE(fs::exists(file()));

  platform.advance(1ms);
  store->wait_for_writes();
  EXPECT_EQ(store->writes_finished(), 1u);
  EXPECT_EQ(read_file(file()), "{\n  \"token\": \"t\"\n}");

  platform.advance(1000ms);
  store->wait_for_writes();
  EXPECT_EQ(store->writes_finished(), 1u);
}

TEST_F(StoreTest, ChangesThatChangeNothingScheduleNothing) {
  auto store = open();
  EXPECT_FALSE(store->del("token"));
  store->clear();
  platform.advance(1000ms);
  store->wait_for_writes();
  EXPECT_EQ(store->writes_finished(), 0u);
  // The explicit save that follows a delete writes the content anyway.
  ASSERT_TRUE(save(*store).ok());
  EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(StoreTest, AnExplicitSaveCancelsTheScheduledOne) {
  auto store = open();
  store->set("token", "t");
  ASSERT_TRUE(save(*store).ok());
  EXPECT_EQ(store->writes_finished(), 1u);
  platform.advance(500ms);
  store->wait_for_writes();
  EXPECT_EQ(store->writes_finished(), 1u);
}

TEST_F(StoreTest, OneStorePerPathSharedByEveryOpener) {
  auto native = open();
  auto view = open();
  EXPECT_EQ(native.get(), view.get());
  native->set("parked", true);
  EXPECT_EQ(view->get("parked"), json(true));

  // Names that could reach another file, the position memory's, the lock, or
  // a temporary file that the next start removes, are refused.
  for (const char* name : {"", ".", "..", "../dorvelle.json", "a/b.json", "/etc/passwd",
                           ".window-state.json", ".dorvelle.lock", ".dorvelle.json.tmp-a1B2c3"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(stores->open(name).ok());
  }
  auto other = stores->open("other.json");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->get(), native.get());
}

TEST_F(StoreTest, ReadsAndChangesAsTheViewsMayAskForThem) {
  auto store = open();
  store->set("b", 2);
  store->set("a", "x");
  EXPECT_TRUE(store->has("a"));
  EXPECT_EQ(store->length(), 2u);
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store->values(), (std::vector<json>{"x", 2}));
  EXPECT_EQ(store->get("missing"), std::nullopt);
  ASSERT_TRUE(save(*store).ok());

  // reload takes the file's content; a file that does not load changes nothing.
  store->set("c", 3);
  ASSERT_TRUE(store->reload().ok());
  EXPECT_FALSE(store->has("c"));
  write(file(), "not json");
  EXPECT_FALSE(store->reload().ok());
  EXPECT_EQ(store->length(), 2u);

  store->reset();
  EXPECT_EQ(store->length(), 0u);
}

TEST_F(StoreTest, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
  write(file(), "{\n  \"token\": \"old\"\n}");
  auto store = open();
  store->set("token", "new");
  store->set("page.outbox", std::string(1 << 20, 'p'));
  store->cut_writes(WriteCut::before_rename);
  EXPECT_FALSE(save(*store).ok());
  EXPECT_EQ(read_file(file()), "{\n  \"token\": \"old\"\n}");

  // The next start still finds the old token.
  SettingsStores after_crash(platform, directory());
  auto reopened = after_crash.open(kStoreFileName);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ((*reopened)->get("token"), json("old"));

  // The failed write takes its changes back: the store holds what the file
  // holds, so what a view reads next is what a restart would find.
  EXPECT_EQ(store->get("token"), json("old"));
  EXPECT_FALSE(store->has("page.outbox"));
  store->cut_writes(WriteCut::none);
  ASSERT_TRUE(save(*store).ok());
  EXPECT_EQ(read_file(file()), "{\n  \"token\": \"old\"\n}");
}

TEST_F(StoreTest, TheTokenIsTheOwnersAlone) {
  const mode_t previous = ::umask(0);  // nothing from the mask helps here
  auto store = open();
  store->set("token", "secret");
  const Status saved = save(*store);
  ::umask(previous);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(directory()), 0700u);
  EXPECT_EQ(mode_of(directory().parent_path()), 0700u);

  // A file left readable by an older version becomes owner-only at the next write.
  ::chmod(file().c_str(), 0644);
  store->set("token", "other");
  ASSERT_TRUE(save(*store).ok());
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(StoreTest, ADamagedFileKeptAsideIsTheOwnersAlone) {
  // Left readable by an older version, and cut short in the middle of the token.
  write(file(), "{\"token\": \"secr");
  ::chmod(file().c_str(), 0644);
  auto store = open();
  store->set("sprite-px", "144");
  ASSERT_TRUE(save(*store).ok());
  auto damaged = file();
  damaged += kDamagedSuffix;
  EXPECT_EQ(read_file(damaged), "{\"token\": \"secr");
  EXPECT_EQ(mode_of(damaged), 0600u);
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(StoreTest, EveryOpenStoreIsWrittenAtTheOrderlyExit) {
  auto main_store = open();
  auto other = *stores->open("other.json");
  main_store->set("parked", true);
  platform.add_exit_hook([this] { stores->save_all_and_wait(); });
  platform.exit(0);  // before the scheduled save
  EXPECT_EQ(read_file(file()), "{\n  \"parked\": true\n}");
  EXPECT_EQ(read_file(directory() / "other.json"), "{}");
}

TEST_F(StoreTest, ASaveFailureIsReportedAndTheStoreHoldsWhatTheFileHolds) {
  auto store = open();
  store->set("token", "t");
  ASSERT_TRUE(save(*store).ok());
  // A full disk, as the page meets it: the page is queued, the write fails.
  store->set("page.outbox", "[first words]");
  EXPECT_TRUE(store->del("token"));
  store->cut_writes(WriteCut::before_rename);
  EXPECT_FALSE(save(*store).ok());
  EXPECT_EQ(store->get("token"), json("t"));
  EXPECT_EQ(store->get("page.outbox"), std::nullopt);
  // Space again: what the view queues now is all the file gets, not the
  // failed attempt with it.
  store->cut_writes(WriteCut::none);
  store->set("page.outbox", "[first words, edit after]");
  ASSERT_TRUE(save(*store).ok());
  EXPECT_EQ(parse_object(read_file(file())),
            std::optional<json>({{"token", "t"}, {"page.outbox", "[first words, edit after]"}}));

  // The data directory cannot be made: a file stands in its place.
  fs::remove_all(directory());
  write(directory(), "in the way");
  store->set("sprite-px", "144");
  EXPECT_FALSE(save(*store).ok());
  EXPECT_FALSE(store->has("sprite-px"));
}

// A change made while a write runs is not in it: a failure takes back only
// what the failed write held, and the change goes out with the next write.
TEST_F(StoreTest, AFailedWriteTakesBackOnlyWhatItHeld) {
  struct Case {
    const char* name;
    std::function<void(SettingsStore&)> meanwhile;
    json after_failure;  // the file held {"kept": 1, "gone": 2}; the write held "new" and no "gone"
  };
  const Case cases[] = {
      {"nothing", [](SettingsStore&) {}, {{"kept", 1}, {"gone", 2}}},
      {"a key of its own",
       [](SettingsStore& s) { s.set("later", 3); },
       {{"kept", 1}, {"gone", 2}, {"later", 3}}},
      {"a key the write held, set again",
       [](SettingsStore& s) { s.set("new", "again"); },
       {{"kept", 1}, {"gone", 2}, {"new", "again"}}},
      {"a key the file held, changed",
       [](SettingsStore& s) { s.set("kept", 9); },
       {{"kept", 9}, {"gone", 2}}},
      {"a key the file held, deleted", [](SettingsStore& s) { s.del("kept"); }, {{"gone", 2}}},
      {"a key the write held, deleted", [](SettingsStore& s) { s.del("new"); }, {{"kept", 1}, {"gone", 2}}},
      {"everything cleared, then one set",
       [](SettingsStore& s) {
         s.clear();
         s.set("fresh", true);
       },
       {{"fresh", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory());
    write(file(), R"({"kept": 1, "gone": 2})");
    stores.reset();
    auto store = open();
    store->set("new", "n");
    EXPECT_TRUE(store->del("gone"));

    std::promise<void> copied, go_on;
    auto may_go_on = go_on.get_future().share();
    bool first = true;  // the writer's alone
    store->on_write_copied([&copied, &first, may_go_on] {
      if (!std::exchange(first, false)) return;
      copied.set_value();
      may_go_on.wait();
    });
    store->cut_writes(WriteCut::before_rename);
    std::optional<Status> failed, following;
    store->save([&](Status s) { failed = s; });
    copied.get_future().wait();
    c.meanwhile(*store);
    // Asked while the failing write runs: answered by the next one.
    store->save([&](Status s) { following = s; });
    store->cut_writes(WriteCut::none);
    go_on.set_value();
    store->wait_for_writes();
    platform.drain();
    ASSERT_TRUE(failed && following);
    EXPECT_FALSE(failed->ok());
    EXPECT_TRUE(following->ok());
    EXPECT_EQ(parse_object(read_file(file())), std::optional<json>(c.after_failure));
    json seen = json::object();
    for (auto& [k, v] : store->entries()) seen[k] = v;
    EXPECT_EQ(seen, c.after_failure);
    store->on_write_copied(nullptr);
  }
}

// A file that is there but cannot be read may be whole: it is never taken
// for damage, written over or moved aside, and whoever asks is told.
TEST_F(StoreTest, AFileThatCannotBeReadIsLeftAsItIs) {
  const std::string content = "{\n  \"token\": \"the person's\"\n}";
  struct Case {
    const char* name;
    std::function<void()> make;  // the file as found
    std::function<void()> undo;  // so the test can look at it again
    const char* why;
  };
  rlimit files_limit{};
  ::getrlimit(RLIMIT_NOFILE, &files_limit);
  std::vector<int> held;
  int bound = -1;
  const Case cases[] = {
      {"no permission",
       [&] {
         write(file(), content);
         ::chmod(file().c_str(), 0);
       },
       [&] { ::chmod(file().c_str(), 0600); }, "Permission denied"},
      {"a directory in its place",
       [&] {
         fs::create_directories(file());
         write(file() / "inside", content);
       },
       [] {}, "not a regular file"},
      // Opened without waiting for a writer that never comes.
      {"a FIFO in its place",
       [&] {
         fs::create_directories(directory());
         ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
       },
       [] {}, "not a regular file"},
      {"a socket in its place",
       [&] {
         fs::create_directories(directory());
         bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, file().c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       },
       [&] { ::close(bound); }, "not a regular file"},
      {"a link to itself",
       [&] {
         fs::create_directories(directory());
         fs::create_symlink(file().filename(), file());
       },
       [] {}, "Too many levels of symbolic links"},
      {"too many open files",
       [&] {
         write(file(), content);
         rlimit low = files_limit;
         low.rlim_cur = 64;
         ::setrlimit(RLIMIT_NOFILE, &low);
         for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
       },
       [&] {
         for (int fd : held) ::close(fd);
         held.clear();
         ::setrlimit(RLIMIT_NOFILE, &files_limit);
       },
       "Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "no permission" && ::geteuid() == 0) continue;  // root reads anyway
    fs::remove_all(directory());
    c.make();
    stores.reset();
    auto store = open();
    c.undo();
    const auto why = store->unreadable();
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(file().string()), std::string::npos) << *why;
    EXPECT_NE(why->find(c.why), std::string::npos) << *why;

    // It works in memory for the run, but nothing reaches the disk.
    store->set("parked", true);
    EXPECT_EQ(store->get("parked"), json(true));
    const Status saved = save(*store);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, *why);
    EXPECT_EQ(store->get("parked"), json(true));
    platform.advance(1s);
    stores->save_all_and_wait();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{kStoreFileName}) << "nothing moved aside, nothing beside";
    std::error_code ec;
    if (fs::is_regular_file(file(), ec)) {
      EXPECT_EQ(read_file(file()), content);
    }
    if (fs::is_directory(file(), ec)) {
      EXPECT_EQ(read_file(file() / "inside"), content);
    }
  }
}

// What the views meet through the bridge: the failure of a load or a save
// comes back to the view that asked, with its reason.
TEST_F(StoreTest, TheViewThatAsksIsTold) {
  write(file(), "{}");
  ::chmod(file().c_str(), 0);
  const bool unreadable = ::geteuid() != 0;  // root reads anyway: then a directory in its place
  if (!unreadable) {
    fs::remove(file());
    fs::create_directories(file());
  }
  stores.emplace(platform, directory());
  Configuration configuration = *build_configuration();
  Bridge bridge(platform, configuration, *stores);
  dorvelle::platform::WebSetup setup;
  setup.on_message = [&bridge](dorvelle::platform::Window& window, const std::string& uri,
                               const std::string& text, std::unique_ptr<dorvelle::platform::Reply> reply) {
    bridge.handle(window, uri, text, std::move(reply));
  };
  platform.set_web_setup(std::move(setup));
  auto& desk = **platform.create_window(configuration.desk_window);
  auto call = [&](const char* cmd, json args) {
    args["path"] = args.value("path", std::string(kStoreFileName));
    auto sent = platform.send_message(desk, "dorvelle://localhost/page.html",
                                      json{{"cmd", cmd}, {"args", args}}.dump());
    platform.drain();
    (*stores->open(args["path"].get<std::string>()))->wait_for_writes();
    platform.drain();
    return sent->answer();
  };

  const auto loaded = call("store.load", json::object());
  EXPECT_TRUE(loaded.answered && loaded.failed);
  EXPECT_NE(loaded.text.find(file().string()), std::string::npos) << loaded.text;
  const auto saved = call("store.save", json::object());
  EXPECT_TRUE(saved.failed);
  EXPECT_EQ(saved.text, loaded.text);

  // Another store, readable, whose write fails: the save says so, and the
  // value read afterwards is the one on disk.
  const json other = {{"path", "other.json"}};
  EXPECT_FALSE(call("store.load", other).failed);
  ASSERT_FALSE(call("store.set", {{"path", "other.json"}, {"key", "k"}, {"value", "1"}}).failed);
  ASSERT_FALSE(call("store.save", other).failed);
  ASSERT_FALSE(call("store.set", {{"path", "other.json"}, {"key", "k"}, {"value", "2"}}).failed);
  (*stores->open("other.json"))->cut_writes(WriteCut::before_rename);
  const auto failed = call("store.save", other);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.text, "write cut short before the rename");
  EXPECT_EQ(call("store.get", {{"path", "other.json"}, {"key", "k"}}).text, "\"1\"");
  ::chmod(file().c_str(), 0600);
}
