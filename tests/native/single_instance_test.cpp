#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/memory/memory_platform.hpp"
#include "services/data_directory.hpp"
#include "services/paths.hpp"
#include "services/request_socket.hpp"
#include "shell/single_instance.hpp"
#include "test_files.hpp"

using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemorySessionBus;
using dorvelle::services::DataDirectoryLock;
using dorvelle::testing::read_file;
using dorvelle::testing::TempDir;
using namespace dorvelle::shell;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppId = "com.quentaro.dorvelle.desktop";
const std::string kStore = dorvelle::services::kStoreFileName;
const std::string kTemporary = ".dorvelle.json.tmp-Ab12cD";

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A second start that must not wait: it either reaches the first or says why at once.
const WaitALittle kNoWaiting = [] {
  ADD_FAILURE() << "waited";
  return false;
};

const std::vector<std::string> kActions{"write", "toggle"};
const auto kIgnored = [](const std::string&) {};

// One process of the app, as far as its start goes; `request` is what it
// hands on should another run.
struct Process {
  explicit Process(std::shared_ptr<MemorySessionBus> bus) { platform.session_bus = std::move(bus); }
  Start begin(const fs::path& dir, const WaitALittle& wait = kNoWaiting, const std::string& request = {}) {
    Handover handover{request, kActions, [this](const std::string& action) {
                        if (action.empty()) ++shown;
                        asked.push_back(action);
                      }};
    return start_single(platform, dir, kAppId, std::move(handover), wait);
  }
  MemoryPlatform platform;
  int shown = 0;
  std::vector<std::string> asked;  // every request handed to it, in order
};

std::shared_ptr<MemorySessionBus> bus_named(std::string id) {
  auto bus = std::make_shared<MemorySessionBus>();
  bus->id = std::move(id);
  return bus;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  fs::path dir() const { return temp.path / "com.quentaro.dorvelle.desktop"; }

  // What a second start must leave as it found it: the store, a temporary
  // file a crash left, and the directory's bits.
  void leave_traces() {
    write(dir() / kStore, "{\n  \"page.outbox\": \"[]\"\n}");
    write(dir() / kTemporary, "a write cut short");
    ::chmod(dir().c_str(), 0755);
  }
  void expect_traces_untouched() {
    EXPECT_EQ(read_file(dir() / kStore), "{\n  \"page.outbox\": \"[]\"\n}");
    EXPECT_TRUE(fs::exists(dir() / kTemporary)) << "a second start removes nothing";
    EXPECT_EQ(mode_of(dir()), 0755u) << "a second start changes nothing";
  }

  TempDir temp;
};

}  // namespace

TEST_F(SingleInstanceTest, ASecondStartOnTheBusShowsTheFirstAndTouchesNothing) {
  auto bus = bus_named("bus-1");
  Process first(bus);
  fs::create_directories(dir());
  write(dir() / kTemporary, "the token, from a write cut short");
  ::chmod(dir().c_str(), 0755);

  Start running = first.begin(dir());
  EXPECT_FALSE(running.exit_code);
  EXPECT_EQ(running.message, "");
  ASSERT_TRUE(running.lock);
  // The first start tidies up after a crash.
  EXPECT_FALSE(fs::exists(dir() / kTemporary));
  EXPECT_EQ(mode_of(dir()), 0700u);

  leave_traces();
  Process second(bus);
  Start handed = second.begin(dir());
  EXPECT_EQ(handed.exit_code, 0);
  EXPECT_EQ(handed.message, "");
  EXPECT_FALSE(handed.lock);
  EXPECT_EQ(first.shown, 1);
  EXPECT_EQ(second.shown, 0);
  expect_traces_untouched();

  // And again: every later start goes to the first.
  EXPECT_EQ(Process(bus).begin(dir()).exit_code, 0);
  EXPECT_EQ(first.shown, 2);
}

// What a later start asks reaches the first as asked, with a lock on the
// data directory and without one.
TEST_F(SingleInstanceTest, ALaterStartHandsItsRequestToTheFirst) {
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "with the lock" : "without a lock");
    fs::remove_all(dir());
    if (!locked) {
      fs::create_directories(dir().parent_path());
      write(dir(), "in the way");
    }
    auto bus = bus_named("bus-1");
    Process first(bus);
    Start running = first.begin(dir());
    ASSERT_FALSE(running.exit_code);
    EXPECT_EQ(bool(running.lock), locked);
    for (const std::string request : {"write", "toggle", "", "write"})
      EXPECT_EQ(Process(bus).begin(dir(), kNoWaiting, request).exit_code, 0) << request;
    EXPECT_EQ(first.asked, (std::vector<std::string>{"write", "toggle", "", "write"}));
    fs::remove_all(dir());
  }
}

// Where the first cannot have the id on a bus, its socket in the data
// directory takes every later start's request, whatever bus that one has.
TEST_F(SingleInstanceTest, WithoutTheBusALaterStartHandsItsRequestThroughTheSocket) {
  struct Case {
    const char* name;
    std::shared_ptr<MemorySessionBus> first_bus;
    std::shared_ptr<MemorySessionBus> second_bus;
    bool id_taken_before_the_first;  // another process on the first's bus owns the id
    fs::path dir;
  };
  const auto shared = bus_named("shared");
  // Deeper than a socket's name may be long.
  const fs::path deep = temp.path / std::string(120, 'd') / "com.quentaro.dorvelle.desktop";
  const Case cases[] = {
      {"the first has no bus", nullptr, bus_named("b"), false, dir()},
      {"neither has a bus", nullptr, nullptr, false, dir()},
      {"another holds the id on the first's bus", shared, shared, true, dir()},
      {"a data directory too deep for a socket's name", nullptr, nullptr, false, deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.dir);
    Process other(c.first_bus);
    if (c.id_taken_before_the_first) {
      ASSERT_TRUE(other.platform.claim_application_id(kAppId, {}, kIgnored));
    }
    Process first(c.first_bus);
    Start running = first.begin(c.dir);
    ASSERT_FALSE(running.exit_code);
    ASSERT_TRUE(running.lock);
    ASSERT_TRUE(running.listener) << running.message;
    const fs::path socket = c.dir / dorvelle::services::kRequestSocketName;
    EXPECT_EQ(mode_of(socket), 0600u);

    if (c.dir == dir()) leave_traces();
    for (const std::string request : {"write", "toggle", "", "write"}) {
      Start handed = Process(c.second_bus).begin(c.dir, kNoWaiting, request);
      EXPECT_EQ(handed.exit_code, 0) << request << ": " << handed.message;
      EXPECT_FALSE(handed.lock);
    }
    // Carried out on the first's loop, in the order asked.
    first.platform.drain();
    EXPECT_EQ(first.asked, (std::vector<std::string>{"write", "toggle", "", "write"}));
    EXPECT_EQ(other.shown, 0);
    if (c.dir == dir()) expect_traces_untouched();

    // A request that is no action is refused, and nothing is carried out.
    EXPECT_FALSE(dorvelle::services::send_request(socket, "rm -rf", std::chrono::seconds(5)));
    first.platform.drain();
    EXPECT_EQ(first.asked.size(), 4u);

    running.listener.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the socket goes with the first";
  }
}

TEST_F(SingleInstanceTest, ASecondStartThatCannotReachTheFirstSaysWhyAndTouchesNothing) {
  struct Case {
    const char* name;
    std::shared_ptr<MemorySessionBus> first_bus;
    std::shared_ptr<MemorySessionBus> second_bus;
    bool socket_in_the_way;  // a file not ours where the first's socket goes
    const char* why;
  };
  const Case cases[] = {
      {"the second has no bus", bus_named("a"), nullptr, false, "there is no session bus here"},
      {"they are on different buses", bus_named("a"), bus_named("b"), false,
       "it is on another session bus"},
      {"the first has neither bus nor socket", nullptr, bus_named("b"), true,
       "it runs without a session bus, and without a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    const fs::path socket = dir() / dorvelle::services::kRequestSocketName;
    if (c.socket_in_the_way) {
      fs::create_directories(dir());
      write(socket, "not a socket");
    }
    Process first(c.first_bus);
    Start running = first.begin(dir());
    ASSERT_FALSE(running.exit_code);
    ASSERT_TRUE(running.lock);
    EXPECT_FALSE(running.listener);
    if (c.socket_in_the_way) {
      EXPECT_NE(
          running.message.find("later starts cannot reach this one: " + socket.string() + " is in the way"),
          std::string::npos)
          << running.message;
      EXPECT_EQ(read_file(socket), "not a socket") << "what is in the way is left alone";
    }

    leave_traces();
    Process second(c.second_bus);
    Start refused = second.begin(dir());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(
        refused.message.find("dorvelle is already running (process " + std::to_string(::getpid()) + ")"),
        std::string::npos)
        << refused.message;
    EXPECT_NE(refused.message.find(c.why), std::string::npos) << refused.message;
    EXPECT_FALSE(refused.lock);
    first.platform.drain();
    EXPECT_EQ(first.shown, 0);
    expect_traces_untouched();
  }
}

TEST_F(SingleInstanceTest, AFirstStillStartingIsWaitedFor) {
  auto bus = bus_named("bus-1");
  // The first holds the lock but has not said yet where it can be reached.
  auto held = DataDirectoryLock::try_take(dir());
  ASSERT_TRUE(held.lock);
  Process first(bus);
  int waits = 0;
  const WaitALittle first_goes_on = [&] {
    ++waits;
    if (waits == 1) {
      EXPECT_TRUE(held.lock->write_note("starting"));
    }
    if (waits == 2) {
      EXPECT_TRUE(
          first.platform.claim_application_id(kAppId, {}, [&](const std::string&) { ++first.shown; }));
      EXPECT_TRUE(held.lock->write_note("bus bus-1"));
    }
    return waits < 10;
  };
  Process second(bus);
  Start handed = second.begin(dir(), first_goes_on);
  EXPECT_EQ(handed.exit_code, 0) << handed.message;
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(first.shown, 1);
}

TEST_F(SingleInstanceTest, AFirstThatIsEndingGivesWayToTheNext) {
  auto bus = bus_named("bus-1");
  auto first = std::make_unique<Process>(bus);
  Start running = first->begin(dir());
  ASSERT_TRUE(running.lock);
  // It no longer answers: its loop has ended and it is writing its files.
  bus->fail_activation = true;
  int waits = 0;
  const WaitALittle first_ends = [&] {
    ++waits;
    running.lock.reset();
    first.reset();
    bus->fail_activation = false;
    return true;
  };
  Process second(bus);
  Start next = second.begin(dir(), first_ends);
  EXPECT_FALSE(next.exit_code) << next.message;
  EXPECT_TRUE(next.lock);
  EXPECT_EQ(waits, 1);

  // The next one now owns both.
  EXPECT_EQ(Process(bus).begin(dir()).exit_code, 0);
  EXPECT_EQ(second.shown, 1);
}

TEST_F(SingleInstanceTest, PatienceWithTheFirstEnds) {
  auto bus = bus_named("bus-1");
  struct Case {
    const char* name;
    const char* note;  // what the first has said
    bool owns_the_id;  // it is on the bus but does not answer
    const char* why;
  };
  const Case cases[] = {
      {"never finishes starting", "starting", false, "it has not finished starting"},
      {"says nothing at all", nullptr, false, "it has not finished starting"},
      {"does not answer", "bus bus-1", true,
       "it does not answer (no reply from com.quentaro.dorvelle.desktop)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = DataDirectoryLock::try_take(dir());
    ASSERT_TRUE(held.lock);
    if (c.note) {
      ASSERT_TRUE(held.lock->write_note(c.note));
    }
    Process first(bus);
    if (c.owns_the_id) {
      ASSERT_TRUE(first.platform.claim_application_id(kAppId, {}, kIgnored));
    }
    bus->fail_activation = c.owns_the_id;
    int waits = 0;
    Process second(bus);
    Start refused = second.begin(dir(), [&] { return ++waits < 3; });
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(waits, 3);
    EXPECT_NE(refused.message.find(c.why), std::string::npos) << refused.message;
    EXPECT_FALSE(refused.lock);
  }
}

TEST_F(SingleInstanceTest, WithoutALockTheBusAloneDecides) {
  // The data directory cannot be made, so it cannot be locked.
  fs::create_directories(dir().parent_path());
  write(dir(), "in the way");
  auto bus = bus_named("bus-1");

  Process first(bus);
  Start running = first.begin(dir());
  EXPECT_FALSE(running.exit_code);
  EXPECT_FALSE(running.lock);
  EXPECT_NE(running.message.find(dir().string()), std::string::npos) << "it says why there is no lock";

  Process second(bus);
  EXPECT_EQ(second.begin(dir()).exit_code, 0);
  EXPECT_EQ(first.shown, 1);

  bus->fail_activation = true;
  Start refused = Process(bus).begin(dir());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.message.find("cannot be reached"), std::string::npos) << refused.message;

  // With neither a lock nor a bus, nothing keeps a second start out.
  EXPECT_FALSE(Process(nullptr).begin(dir()).exit_code);
}
