#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "test_files.hpp"
#include "platform/memory/memory_platform.hpp"
#include "services/paths.hpp"
#include "services/settings_store.hpp"
#include "services/store_format.hpp"

using dorvelle::Status;
using dorvelle::platform::MemoryPlatform;
using namespace dorvelle::services;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using dorvelle::testing::TempDir;
using dorvelle::testing::read_file;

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
      {"non-ASCII as UTF-8", {{"k", "n\u00e9e \u65e5 \U0001F34C"}},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory());
    write(file(), c.bytes);
    auto damaged = file();
    damaged += kDamagedSuffix;
    write(damaged, "an older damaged file");
    stores.reset();
    auto store = open();
    json seen = json::object();
    for (auto& [k, v] : store->entries()) seen[k] = v;
    EXPECT_EQ(seen, c.loaded.value_or(json::object()));

    store->set("sprite-px", "144");
    ASSERT_TRUE(save(*store).ok());
    if (c.loaded) {
      EXPECT_EQ(read_file(damaged), "an older damaged file");
    } else {
      EXPECT_EQ(read_file(damaged), c.bytes) << "the damaged file is kept, replacing the older one";
      EXPECT_EQ(read_file(file()), "{\n  \"sprite-px\": \"144\"\n}");
      // Only the first write keeps it aside; later writes leave it alone.
      store->set("token", "t");
      ASSERT_TRUE(save(*store).ok());
      EXPECT_EQ(read_file(damaged), c.bytes);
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

  // A failed write keeps the change in memory: the next one writes it.
  store->cut_writes(WriteCut::none);
  ASSERT_TRUE(save(*store).ok());
  EXPECT_EQ(parse_object(read_file(file())).value()["token"], "new");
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

TEST_F(StoreTest, ASaveFailureIsReportedAndTheChangeKept) {
  auto store = open();
  store->set("token", "t");
  // The data directory cannot be made: a file stands in its place.
  write(directory(), "in the way");
  EXPECT_FALSE(save(*store).ok());
  EXPECT_EQ(store->get("token"), json("t"));
}
