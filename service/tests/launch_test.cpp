// How the service is started without a terminal: on a socket it is handed,
// by the journal's desktop entry (`open`), at login where no user manager
// holds its port.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "journal_secret.h"
#include "launch.h"
#include "service_harness.h"

extern char** environ;

namespace {

// A port nothing listens on just now.
int free_port() {
  // Binding with the port left at zero makes the kernel pick an unused one; getsockname reads back
  // which, and closing the socket gives the number up for the caller to use.
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
  close(sock);
  return ntohs(address.sin_port);
}

// The check runs before the clock is looked at, so it is tried at least once, and one that turns
// true during the last sleep still counts. After 30 seconds without success the result is false.
template <class Check>
bool wait_until(Check check) {
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!check()) {
    if (std::chrono::steady_clock::now() > given_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(LaunchTest, ServesTheFirstRequestOnTheSocketItIsHanded) {
  TempDir dir;
  const int port = free_port();
  const fs::path out = dir.path() / "out", err = dir.path() / "err";
  const std::string listen = "127.0.0.1:" + std::to_string(port), db = (dir.path() / "db.sqlite").string();
  // The activator binds the port itself and runs the rest of the list as its command once a
  // connection comes in, passing the bound socket on.
  std::vector<std::string> args = {
      "systemd-socket-activate", "-l", listen, SERVICE_BINARY, "serve", "--db", db};
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Separate files let the test compare standard output exactly while the activator's own messages
  // go to standard error.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The socket is there before the service is: the first request waits in
  // its queue and starts it.
  ASSERT_TRUE(wait_until([&] { return slurp(err).find("Listening on") != std::string::npos; }))
      << slurp(err);
  // No database yet means the service has not run: so far only the activator holds the port.
  EXPECT_FALSE(fs::exists(db));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  // The database is new, so no token has been issued and "t" is refused. The 401 is still an
  // answer from the service, which shows the waiting request reached it.
  Reply first = post(client, nlohmann::json{{"action", "state"}, {"token", "t"}}.dump());
  EXPECT_EQ(first.status, 401) << first.raw << slurp(err);
  EXPECT_EQ(first.body.value("error", ""), "unpaired");
  EXPECT_EQ(slurp(out), "listening on http://127.0.0.1:" + std::to_string(port) + "\n");
  // The Host check goes by the port it was handed.
  auto foreign = client.Get("/elsewhere", {{"Host", "evil.example:" + std::to_string(port)}});
  // The result is empty when no HTTP reply came, so it has to be checked before it is
  // dereferenced.
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 421);

  // Without its accept option the activator replaces itself with the command, so this pid is now
  // the service and the exit status below is the service's own.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(err);
}

TEST(LaunchTest, AtLoginItStepsAsideForWhateverHoldsThePort) {
  TempDir dir;
  RunningService running(dir.path() / "db.sqlite", dir.path() / "log");
  // The second service is given the port the first one holds and a database path of its own. That
  // this file never appears shows it gave way before creating one.
  ToolResult result = run_tool({"serve", "--unless-listening", "--port", std::to_string(running.port()),
                                "--db", (dir.path() / "other.sqlite").string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("is taken already"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(dir.path() / "other.sqlite"));
}

// `open` in a desktop whose only browser is a stand-in that writes down
// what it was given: its entry the default for http, found by GIO as any
// desktop's would be.
class OpenTest : public ::testing::Test {
 protected:
  // Lays out what `open` will find: a script as the browser, a desktop entry that runs it, and
  // that entry as the default for http.
  void SetUp() override {
    fs::create_directories(data_ / "applications");
    fs::create_directories(config_);
    fs::create_directories(dir_.path() / "empty");
    // The script writes the argument count, then each argument on its own line, so one address
    // gives "1", a newline and the address. Writing to a .part file and renaming it means a
    // waiting test never reads a half-written result.
    std::ofstream(dir_.path() / "browser")
        << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << opened_.string() << ".part' && mv '"
        << opened_.string() << ".part' '" << opened_.string() << "'\n";
    fs::permissions(dir_.path() / "browser", fs::perms::owner_all);
    std::ofstream(data_ / "applications" / "test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec="
        << (dir_.path() / "browser").string() << " %u\nMimeType=x-scheme-handler/http;\n";
    set_browser(true);
  }
  // Turning it off also deletes the desktop entry, because its MimeType line alone could still get
  // it chosen without a default. Turning it on writes only the default; the entry comes from
  // SetUp.
  void set_browser(bool on) {
    std::ofstream(config_ / "mimeapps.list") << "[Default Applications]\n"
                                             << (on ? "x-scheme-handler/http=test-browser.desktop\n" : "");
    if (!on) fs::remove(data_ / "applications" / "test-browser.desktop");
  }
  ToolResult open(int port) {
    const std::string empty = (dir_.path() / "empty").string();
    // The data and config paths lead only to this test's directories, and the bus address names a
    // socket that does not exist, so the desktop of whoever runs the test plays no part.
    return run_tool({"open", "--port", std::to_string(port), "--db", db_.string()},
                    {{"XDG_DATA_HOME", data_.string()},
                     {"XDG_DATA_DIRS", empty},
                     {"XDG_CONFIG_HOME", config_.string()},
                     {"XDG_CONFIG_DIRS", empty},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty + "/no-bus"},
                     {"DISPLAY", ""}});
  }
  // Removing the file lets a later `open` be waited for afresh. If nothing is opened in time the
  // text is empty, and the caller's comparison fails.
  std::string opened() {
    wait_until([&] { return fs::exists(opened_); });
    std::string text = slurp(opened_);
    fs::remove(opened_);
    return text;
  }
  std::string expected_address(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/journal/" + journal_secret(db_) + "/";
  }

  // Members are initialised in the order they are declared, so dir_ must stay ahead of the paths
  // built from it.
  TempDir dir_;
  fs::path data_ = dir_.path() / "data", config_ = dir_.path() / "config", opened_ = dir_.path() / "opened",
           db_ = dir_.path() / "db.sqlite";
};

TEST_F(OpenTest, StartsTheServiceWhenNothingAnswersThenOpensTheJournal) {
  const int port = free_port();
  ASSERT_FALSE(answers_on(port));
  ToolResult result = open(port);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // One argument, the address itself: no shell ever sees it.
  EXPECT_EQ(opened(), "1\n" + expected_address(port) + "\n");
  EXPECT_EQ(result.err.find(journal_secret(db_)), std::string::npos) << "the secret was printed";

  // The service's pid is read from the tool's message: adding 5 skips "(pid ", and stoi stops at
  // the first character that is not a digit, so "(pid 4321)" gives 4321.
  auto at = result.err.find("(pid ");
  ASSERT_NE(at, std::string::npos) << result.err;
  pid_t started = std::stoi(result.err.substr(at + 5));
  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/journal/" + journal_secret(db_) + "/pages.json");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  kill(started, SIGTERM);
  // The service was started by the tool and is no child of this test, so waitpid cannot be used;
  // its port going quiet shows the end.
  EXPECT_TRUE(wait_until([&] { return !answers_on(port); }));
}

TEST_F(OpenTest, UsesTheServiceThatRunsAndSaysWhenNoBrowserOpens) {
  // The same database as `open` is given, so both sides work with one journal secret.
  RunningService running(db_, dir_.path() / "log");
  ToolResult result = open(running.port());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("started the service"), std::string::npos) << result.err;
  EXPECT_EQ(opened(), "1\n" + expected_address(running.port()) + "\n");

  // The service keeps running, so the failure that follows can only come from the missing browser.
  set_browser(false);
  result = open(running.port());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("no browser could be opened"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(journal_secret(db_)), std::string::npos) << "the secret was printed";
}

}  // namespace
