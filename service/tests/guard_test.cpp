// What every request passes before its route: the Host it names, a damaged
// file, control characters in the address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "journal_secret.h"
#include "service_harness.h"
#include "sqlite_db.h"

using nlohmann::json;

namespace {

// One request with the head lines as given (no Host unless they hold one);
// returns the status line's code, 0 without a reply.
int raw_status(int port, const std::string& head_lines) {
  std::string out = send_raw(port,
                             "GET /elsewhere HTTP/1.1\r\n" + head_lines + "Connection: close\r\n\r\n");
  return out.starts_with("HTTP/1.1 ") ? std::stoi(out.substr(9, 3)) : 0;
}

std::string header_of(const httplib::Headers& headers, const std::string& name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

class GuardTest : public ServiceTest {
 protected:
  std::string journal(const std::string& rest) { return "/journal/" + journal_secret(db_) + "/" + rest; }

  // Every route family, asked with this Host; the statuses in order.
  std::vector<int> statuses_with_host(const std::string& host) {
    const httplib::Headers with = {{"Host", host}};
    std::vector<int> out;
    auto status = [&](const httplib::Result& r) { out.push_back(r ? r->status : 0); };
    status(client_->Post(endpoint,
                         {{"Host", host}, {"apikey", app_key}, {"Authorization", "Bearer " + app_key}},
                         json{{"action", "state"}, {"token", "t"}}.dump(), "application/json"));
    status(client_->Options(
        endpoint,
        {{"Host", host}, {"Origin", "http://127.0.0.1:1420"}, {"Access-Control-Request-Method", "POST"}}));
    status(client_->Get(journal(""), with));
    status(client_->Get(journal("pages.json"), with));
    status(client_->Get(journal("search.json?q=word"), with));
    status(client_->Get("/elsewhere", with));
    return out;
  }
};

TEST_F(GuardTest, OnlyTheServicesOwnHostIsAnsweredOnEveryRoute) {
  const std::string port = std::to_string(service_->port());
  // The state is unpaired (401); the unknown path 404.
  const std::vector<int> served = {401, 204, 200, 200, 200, 404};
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port,
                                                          "[::1]:" + port, "LocalHost:" + port}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(statuses_with_host(host), served);
  }
  const std::vector<int> refused(served.size(), 421);
  const std::string other_port = std::to_string(service_->port() == 65535 ? 1 : service_->port() + 1);
  for (const std::string& host : std::vector<std::string>{
           "evil.example:" + port, "evil.example", "127.0.0.1", "127.0.0.1:" + other_port,
           "localhost.evil.example:" + port, "127.0.0.1:" + port + ".evil.example",
           "evil.example:" + port + "@127.0.0.1:" + port, "[::1]", ""}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(statuses_with_host(host), refused);
  }
  // A request that names no host at all.
  EXPECT_EQ(raw_status(service_->port(), ""), 421);
  EXPECT_EQ(raw_status(service_->port(), "Host: 127.0.0.1:" + port + "\r\n"), 404);

  // A foreign page's wrong claims do not count against the person's own code.
  for (int i = 0; i < 6; ++i)
    client_->Post(
        endpoint,
        {{"Host", "evil.example:" + port}, {"apikey", app_key}, {"Authorization", "Bearer " + app_key}},
        json{{"action", "claim"}, {"code", "ABCDEF"}, {"device_name", "x"}}.dump(), "application/json");
  Reply claimed = call({{"action", "claim"}, {"code", fresh_code()}, {"device_name", "desk"}});
  EXPECT_EQ(claimed.status, 200) << claimed.raw;

  // The refusal says why, and the app's scheme may read it.
  auto refusal = client_->Get("/elsewhere", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(json::parse(refusal->body).value("error", ""),
            "this service answers only at 127.0.0.1:" + port + ".");
}

TEST_F(GuardTest, AControlCharacterInASearchIsRefusedNotAFailure) {
  std::string token = pair();
  call({{"action", "save"}, {"token", token}, {"client_id", "c1"}, {"body", "alpha beta"}, {"title", ""}});
  struct Case {
    const char* query;
    int status;
  };
  const Case cases[] = {
      {"al%00pha", 400}, {"alpha%00", 400},     {"%01", 400},          {"al%1Fpha", 400},
      {"al%7Fpha", 400}, {"alpha%09beta", 200}, {"alpha%0Abeta", 200}, {"alpha", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto result = client_->Get(journal(std::string("search.json?q=") + c.query));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.status == 400) {
      EXPECT_EQ(json::parse(result->body).value("error", ""),
                "the address must not hold control characters.");
    }
  }
}

// Breaks the b-tree page that holds this text: a leaf of the pages table
// that a new page's insert never walks through.
void damage_page_holding(const fs::path& db, const std::string& text) {
  {
    Database file(db);
    file.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::string bytes = slurp(db);
  auto at = bytes.find(text);
  ASSERT_NE(at, std::string::npos);
  auto page_size = static_cast<std::size_t>(static_cast<unsigned char>(bytes[16]) << 8 |
                                            static_cast<unsigned char>(bytes[17]));
  std::fstream out(db, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(at / page_size * page_size));
  out.write("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8);  // no valid page type, cell count or offsets
}

TEST_F(GuardTest, ADamagedFileAnswers503AndTakesNothing) {
  std::string token = pair();
  const std::string filler(1500, 'x');
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(call({{"action", "save"},
                    {"token", token},
                    {"client_id", "c" + std::to_string(i)},
                    {"body", "page number " + std::to_string(i) + ", kept. " + filler},
                    {"title", ""}})
                  .status,
              200);
  damage_page_holding(db_, "page number 10, kept.");
  const std::string before = slurp(db_);

  const json save = {
      {"action", "save"}, {"token", token}, {"client_id", "new"}, {"body", "b"}, {"title", ""}};
  Reply saved = call(save);
  EXPECT_EQ(saved.status, 503) << saved.raw;
  EXPECT_EQ(saved.body.value("error", ""),
            "the service's database is damaged, so nothing is saved. restore a backup (see the service's "
            "readme).");
  EXPECT_FALSE(header_of(saved.headers, "Access-Control-Allow-Origin").empty());

  // From then on every request is refused the same way, and the file is as
  // it was.
  EXPECT_EQ(call({{"action", "state"}, {"token", token}}).status, 503);
  EXPECT_EQ(call({{"action", "claim"}, {"code", "ABCDEF"}, {"device_name", "x"}}).status, 503);
  auto page = client_->Get(journal("pages.json"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 503);
  EXPECT_EQ(call(save).status, 503);
  EXPECT_TRUE(slurp(db_) == before) << "the damaged file was written to";
  EXPECT_FALSE(fs::exists(db_.string() + "-wal") && fs::file_size(db_.string() + "-wal") > 0);

  // Started again on that file, it says so at once and what to do.
  restart();
  EXPECT_EQ(call({{"action", "state"}, {"token", token}}).status, 503);
  std::string log = slurp(dir_.path() / "service.log");
  EXPECT_NE(log.find(db_.string() + " is damaged"), std::string::npos) << log;
  EXPECT_NE(log.find("put your latest backup in"), std::string::npos) << log;
  EXPECT_TRUE(slurp(db_) == before) << "the damaged file was written to";
}

// True when a thread of the process is asleep in a timed wait: SQLite's
// busy handler waiting for a write lock held elsewhere (the service's other
// threads wait on polls and condition variables).
bool sleeping_thread(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    if (syscall >> number && (number == 35 || number == 230)) return true;  // nanosleep, clock_nanosleep
  }
  return false;
}

std::int64_t modified_ns(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// Damage that lands while a save waits for its turn to write is looked for
// by that save, and the file's stamp after a save is its own change alone.
TEST_F(GuardTest, DamageWhileASaveWaitsIsFoundBeforeItWrites) {
  std::string token = pair();
  const std::string filler(1500, 'x');
  auto save = [&](const std::string& client_id, const std::string& body) {
    return call(
        {{"action", "save"}, {"token", token}, {"client_id", client_id}, {"body", body}, {"title", ""}});
  };
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(
        save("c" + std::to_string(i), "page number " + std::to_string(i) + ", kept. " + filler).status,
        200);
  {
    Database file(db_);
    file.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Looked at once more after the checkpoint, then known sound.
  ASSERT_EQ(save("settled", "b").status, 200);

  Database other(db_);
  other.exec("BEGIN IMMEDIATE");
  Reply waited;
  std::atomic<bool> answered = false;
  std::thread waiting([&] {
    httplib::Client client = service_->client();
    waited = post(
        client,
        json{{"action", "save"}, {"token", token}, {"client_id", "waited"}, {"body", "b"}, {"title", ""}});
    answered = true;
  });
  while (!sleeping_thread(service_->pid()) && !answered) std::this_thread::yield();
  if (answered) {
    waiting.join();
    FAIL() << "the save did not wait for the lock: " << waited.raw;
  }
  // A change within the clock tick of the last one would leave the file's
  // time as it was: wait for the next tick first.
  const fs::path tick = dir_.path() / "tick";
  do {
    std::ofstream(tick) << "t";
  } while (modified_ns(tick) <= modified_ns(db_));
  std::string bytes = slurp(db_);
  auto at = bytes.find("page number 10, kept.");
  ASSERT_NE(at, std::string::npos);
  auto page_size = static_cast<std::size_t>(static_cast<unsigned char>(bytes[16]) << 8 |
                                            static_cast<unsigned char>(bytes[17]));
  {
    std::fstream out(db_, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at / page_size * page_size));
    out.write("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8);
  }
  other.exec("ROLLBACK");
  waiting.join();
  EXPECT_EQ(waited.status, 503) << waited.raw;
  EXPECT_EQ(save("next", "b").status, 503);
}

TEST(GuardStartTest, AFileThatIsNotADatabaseIsServedAs503) {
  TempDir dir;
  const fs::path db = dir.path() / "service.sqlite";
  { std::ofstream(db, std::ios::binary) << std::string(8192, 'z'); }
  RunningService service(db, dir.path() / "log");
  httplib::Client client = service.client();
  Reply reply = post(client, json{{"action", "state"}, {"token", "t"}}.dump());
  EXPECT_EQ(reply.status, 503) << reply.raw;
  EXPECT_TRUE(slurp(db) == std::string(8192, 'z')) << "the file was written to";
}

}  // namespace
