// Many desks on one service at once: every page and photo is stored once,
// whatever happens to the connections carrying them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "codes.h"
#include "service_harness.h"
#include "store.h"

namespace {

constexpr int desks = 100;
constexpr int pages_per_desk = 3;

std::string request_text(int port, const nlohmann::json& body) {
  std::string json = body.dump();
  return "POST " + std::string(endpoint) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\napikey: " + app_key + "\r\nAuthorization: Bearer " +
         app_key + "\r\nContent-Length: " + std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" +
         json;
}

// Sends the first `bytes` of a request, then hangs up without reading: a
// desk whose connection drops mid-request (or, with the whole request,
// just before the answer).
void send_and_hang_up(int port, const nlohmann::json& body, std::size_t bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    std::string text = request_text(port, body);
    text.resize(std::min(bytes, text.size()));
    std::size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
}

std::string photo_bytes(int desk, int page) {
  return sample_jpeg() +
         std::string(8000 + static_cast<std::size_t>(desk * 10 + page), static_cast<char>('a' + page));
}

class LoadTest : public ServiceTest {
 protected:
  // One pairing for each desk.
  std::vector<std::string> pair_desks() {
    std::vector<std::string> codes;
    {
      Store store(db_);
      while (codes.size() < desks) {
        std::string code = new_pairing_code();
        if (store.add_code(code, static_cast<std::int64_t>(std::time(nullptr)))) codes.push_back(code);
      }
    }
    std::vector<std::string> tokens;
    for (const auto& code : codes) {
      Reply claimed = call({{"action", "claim"}, {"code", code}, {"device_name", "desk"}});
      EXPECT_EQ(claimed.status, 200) << claimed.raw;
      tokens.push_back(claimed.body.value("token", ""));
    }
    return tokens;
  }
};

TEST_F(LoadTest, HundredDesksAtOnceStoreEveryPageAndPhotoOnce) {
  std::vector<std::string> tokens = pair_desks();

  const int port = service_->port();
  std::atomic<int> failures = 0;
  std::vector<std::string> failure_texts(desks);
  auto desk = [&](int n) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    client.set_connection_timeout(300, 0);
    auto send = [&](const nlohmann::json& body) {
      Reply reply = post(client, body);
      if (reply.status != 200) {
        ++failures;
        failure_texts[static_cast<std::size_t>(n)] = std::to_string(reply.status) + " " + reply.raw;
      }
      return reply;
    };
    for (int p = 0; p < pages_per_desk; ++p) {
      send({{"action", "state"}, {"token", tokens[n]}});
      std::string client_id = "desk-" + std::to_string(n) + "-page-" + std::to_string(p);
      nlohmann::json save = {{"action", "save"},
                             {"token", tokens[n]},
                             {"client_id", client_id},
                             {"title", client_id},
                             {"body", "written at desk " + std::to_string(n)}};
      // Every other desk loses a connection: half the request, or all of
      // it with the answer lost; then it sends again, as the outbox does.
      std::size_t whole = request_text(port, save).size();
      if (n % 2 == 0) send_and_hang_up(port, save, p % 2 == 0 ? whole / 2 : whole);
      std::string entry = send(save).body.value("entry_id", "");
      nlohmann::json photo = {{"action", "photo"},
                              {"token", tokens[n]},
                              {"entry_id", entry},
                              {"jpeg", to_base64(photo_bytes(n, p))},
                              {"width", 640},
                              {"height", 480},
                              {"photo_key", client_id + "/0"}};
      if (n % 3 == 0) send_and_hang_up(port, photo, p % 2 == 0 ? request_text(port, photo).size() : 2000);
      send(photo);
    }
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < desks; ++n) threads.emplace_back(desk, n);
  for (auto& thread : threads) thread.join();
  for (const auto& text : failure_texts)
    if (!text.empty()) ADD_FAILURE() << text;
  EXPECT_EQ(failures, 0);

  Store store(db_);
  std::set<std::string> seen;
  std::map<std::string, std::string> client_of;
  for (const PageSummary& page : store.pages()) {
    client_of[page.entry_id] = page.client_id;
    EXPECT_TRUE(seen.insert(page.client_id).second) << page.client_id << " stored twice";
    EXPECT_EQ(page.photo_count, 1) << page.client_id;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(desks * pages_per_desk));
  for (int n = 0; n < desks; ++n)
    for (int p = 0; p < pages_per_desk; ++p)
      EXPECT_TRUE(seen.contains("desk-" + std::to_string(n) + "-page-" + std::to_string(p)))
          << n << " " << p;
  // Each photo arrived whole, on its own page.
  std::size_t photos = 0;
  for (const StoredPhoto& photo : store.photos()) {
    ++photos;
    int n = -1, p = -1;
    std::sscanf(client_of[photo.entry_id].c_str(), "desk-%d-page-%d", &n, &p);
    EXPECT_EQ(photo.jpeg, photo_bytes(n, p)) << client_of[photo.entry_id];
  }
  EXPECT_EQ(photos, static_cast<std::size_t>(desks * pages_per_desk));
}

// Desks on kept-alive connections, as the views hold them, all saving at
// once while the command line writes to the same file: none fails, and every
// page answered is in the file under the entry id it was given, even when the
// service is killed the moment the last answer is in.
TEST_F(LoadTest, HundredDesksSavingAtOnceEachFindTheirPagesKept) {
  constexpr int saves_per_desk = 10;
  std::vector<std::string> tokens = pair_desks();
  const int port = service_->port();
  std::mutex lock;
  std::map<std::string, std::string> answered;  // client id -> entry id
  std::vector<std::string> failures;
  std::latch ready(desks + 1);
  auto desk = [&](int n) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    client.set_connection_timeout(300, 0);
    ready.arrive_and_wait();
    for (int p = 0; p < saves_per_desk; ++p) {
      std::string client_id = "desk-" + std::to_string(n) + "-page-" + std::to_string(p);
      Reply reply = post(client, nlohmann::json{{"action", "save"},
                                                {"token", tokens[static_cast<std::size_t>(n)]},
                                                {"client_id", client_id},
                                                {"title", client_id},
                                                {"body", std::string(900, 'w')}});
      std::lock_guard hold(lock);
      if (reply.status == 200 && reply.body.contains("entry_id"))
        answered[client_id] = reply.body["entry_id"];
      else
        failures.push_back(client_id + ": " + std::to_string(reply.status) + " " + reply.raw);
    }
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < desks; ++n) threads.emplace_back(desk, n);
  ready.arrive_and_wait();
  // Another process writing meanwhile, as a phone's day recorded from the command line.
  for (int day = 1; day <= 5; ++day) tool({"wrote", "2025-01-0" + std::to_string(day)});
  for (auto& thread : threads) thread.join();
  service_->kill_now();

  for (const auto& failure : failures) ADD_FAILURE() << failure;
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(desks * saves_per_desk));
  std::map<std::string, std::string> stored;
  for (const PageSummary& page : Store(db_).pages()) stored[page.client_id] = page.entry_id;
  EXPECT_EQ(stored, answered);
}

}  // namespace
