// The HTTP side: the API key, CORS, injected faults, restarts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "service_harness.h"
#include "sqlite_db.h"

using nlohmann::json;

namespace {

// The header map compares names without regard to case and may hold one name several times; this
// takes one match. An absent header gives the empty string, the same as a header with an empty
// value, so a check for a non-empty value also proves the header was sent.
std::string header(const httplib::Headers& headers, const std::string& name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The photo count `pages` lists for a client id; -1 when the page is not held.
int photos_held(const std::string& listing, const std::string& client_id) {
  // A line matches only with the tab right after the id, so "c1" does not pick up the line of
  // "c10". The count is what follows the last tab: a line ending in "\t2" gives 2. A page held
  // without photos gives 0, which callers must keep apart from the -1 below.
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(client_id + "\t")) return std::stoi(line.substr(line.rfind('\t') + 1));
  return -1;
}

}  // namespace

// The token is unknown on purpose. With the right key the request also ends in 401, so the status
// alone cannot show which check refused it; the error text can. Each case spoils one part of the
// key pair while the rest stays right, which shows that both headers are needed and that the
// bearer value must match whole.
TEST_F(ServiceTest, WrongOrMissingKeysGet401) {
  const std::string state = json{{"action", "state"}, {"token", "t"}}.dump();
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"no headers", {}},
      {"apikey only", {{"apikey", app_key}}},
      {"bearer only", {{"Authorization", "Bearer " + app_key}}},
      {"wrong apikey", {{"apikey", app_key + "x"}, {"Authorization", "Bearer " + app_key}}},
      {"wrong bearer", {{"apikey", app_key}, {"Authorization", "Bearer " + app_key.substr(1)}}},
      {"bearer word missing", {{"apikey", app_key}, {"Authorization", app_key}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = client_->Post(endpoint, c.headers, state, "application/json");
    // Ends the test when no reply came, since the lines below read through the result.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(json::parse(result->body).value("error", ""), "the api key is missing or wrong.");
  }
  // The app's own build-time key is the service's default.
  EXPECT_EQ(post(*client_, state).status, 401);  // past the key: an unknown token
  EXPECT_EQ(post(*client_, state).body.value("error", ""), "unpaired");
}

// Runs its own service instead of the fixture's, because the key is chosen by a start argument.
// The directory is declared before the service and so outlives it: locals are destroyed in reverse
// order, and the database and log lie inside.
TEST(ServiceKeyTest, AnotherKeyReplacesTheDefault) {
  TempDir dir;
  RunningService service(dir.path() / "db.sqlite", dir.path() / "log", {"--api-key", "another_key"});
  httplib::Client client = service.client();
  const std::string state = json{{"action", "state"}, {"token", "t"}}.dump();
  // Without a third argument, post sends the app's default key, which this service no longer
  // takes. Both requests end in an error, and it is the change to "unpaired" that shows the second
  // one got past the key.
  EXPECT_EQ(post(client, state).body.value("error", ""), "the api key is missing or wrong.");
  EXPECT_EQ(post(client, state, "another_key").body.value("error", ""), "unpaired");
}

// An origin that is not allowed still gets a 2xx reply, but the header then names the app's own
// scheme instead of echoing the origin. A browser compares the two, finds them different and keeps
// the reply from the page.
TEST_F(ServiceTest, PreflightAllowsTheAppAndLoopbackOriginsOnly) {
  struct Case {
    std::string origin, allowed;
  };
  const Case cases[] = {
      {"dorvelle://localhost", "dorvelle://localhost"},
      {"http://localhost:1420", "http://localhost:1420"},
      {"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
      {"http://localhost", "http://localhost"},
      {"https://dorvelle.example", "dorvelle://localhost"},
      {"http://localhost.evil.example", "dorvelle://localhost"},
      {"http://127.0.0.1:80@evil.example", "dorvelle://localhost"},
      {"null", "dorvelle://localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto result = client_->Options(
        endpoint, {{"Origin", c.origin},
                   {"Access-Control-Request-Method", "POST"},
                   {"Access-Control-Request-Headers", "apikey,authorization,content-type"}});
    ASSERT_TRUE(result);
    // Integer division keeps the hundreds digit, so 200 and 204 both give 2 and the test does not
    // depend on which of them is sent.
    EXPECT_EQ(result->status / 100, 2);
    EXPECT_EQ(header(result->headers, "Access-Control-Allow-Origin"), c.allowed);
    EXPECT_EQ(header(result->headers, "Access-Control-Allow-Methods"), "POST, OPTIONS");
    EXPECT_EQ(header(result->headers, "Access-Control-Allow-Headers"),
              "apikey, authorization, content-type");
  }
}

// A page in a browser cannot read a reply that lacks this header, not even its error text, so the
// failures need it as much as the success does.
TEST_F(ServiceTest, EveryReplyCarriesTheAllowOriginHeader) {
  const httplib::Headers from_app = {{"Origin", "dorvelle://localhost"}};
  std::string token = pair();
  struct Case {
    const char* name;
    Reply reply;
  };
  // The requests are all sent here, in the order written, while the array is being filled; the
  // loop below only looks at the stored replies. The last body is 17 MiB of spaces, and it too
  // must get a real reply instead of a dropped connection.
  const Case cases[] = {
      {"success", post(*client_, json{{"action", "state"}, {"token", token}}.dump(), app_key, from_app)},
      {"unpaired", post(*client_, json{{"action", "state"}, {"token", "x"}}.dump(), app_key, from_app)},
      {"bad key", post(*client_, "{}", "wrong", from_app)},
      {"bad json", post(*client_, "{", app_key, from_app)},
      {"too large", post(*client_, std::string(17 * 1024 * 1024, ' '), app_key, from_app)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.reply.status, 0);
    EXPECT_EQ(header(c.reply.headers, "Access-Control-Allow-Origin"), "dorvelle://localhost");
    EXPECT_TRUE(c.reply.body.contains("error") || c.reply.status == 200) << c.reply.raw.substr(0, 200);
  }
  auto lost = client_->Get("/elsewhere", from_app);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->status, 404);
  EXPECT_EQ(header(lost->headers, "Access-Control-Allow-Origin"), "dorvelle://localhost");
}

// Each case sets a fault for two requests and sends three. The first two must show the fault and
// the third the normal reply, so a count that is off by one in either direction fails.
TEST_F(ServiceTest, StatusFaultsHitTheNextNRequestsThenStop) {
  std::string token = pair();
  const json state = {{"action", "state"}, {"token", token}};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string content_type;
  };
  // The last case is the subtle one: a 200 whose body is HTML. A client that looks at the status
  // alone would take it for a success.
  const Case cases[] = {
      {{"--status", "503"}, 503, "application/json"},
      {{"--status", "502", "--html"}, 502, "text/html"},
      {{"--status", "200", "--html"}, 200, "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"fault", "--next", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    tool(args);
    for (int i = 0; i < 2; ++i) {
      Reply reply = call(state);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(header(reply.headers, "Content-Type"), c.content_type);
      // The key today_key belongs to a real state reply, so its absence shows that the normal
      // answer was replaced. The check also holds for HTML, because contains gives false on a
      // value that is not an object.
      EXPECT_FALSE(reply.body.contains("today_key")) << reply.raw;
      if (c.content_type == "text/html") {
        // A discarded value is what the JSON library gives for text it could not parse without
        // throwing, so this proves that the body is not JSON.
        EXPECT_TRUE(reply.body.is_discarded()) << reply.raw;
      }
      if (c.content_type == "application/json") {
        EXPECT_NE(reply.body.value("error", ""), "");
      }
    }
    EXPECT_EQ(call(state).status, 200);
  }
}

TEST_F(ServiceTest, ResetFaultDropsTheConnectionWithoutAReply) {
  std::string token = pair();
  tool({"fault", "--next", "1", "--reset"});
  // Uses the client directly, because here the missing reply is itself the expected result. The
  // message below reads the status only when the expectation fails, which is just when there is a
  // reply to read.
  auto result = client_->Post(endpoint, {{"apikey", app_key}, {"Authorization", "Bearer " + app_key}},
                              json{{"action", "state"}, {"token", token}}.dump(), "application/json");
  EXPECT_FALSE(result) << "a reply came: " << result->status;
  EXPECT_EQ(call({{"action", "state"}, {"token", token}}).status, 200);
}

TEST_F(ServiceTest, DelayFaultHoldsTheReplyBack) {
  std::string token = pair();
  tool({"fault", "--next", "1", "--delay", "800"});
  // The steady clock is not moved by changes to the system time. Only a lower bound is checked, so
  // a slow machine cannot fail the test.
  auto started = std::chrono::steady_clock::now();
  Reply delayed = call({{"action", "state"}, {"token", token}});
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(delayed.status, 200);
  EXPECT_GE(waited, std::chrono::milliseconds(800));

  // A client that gives up sooner sees no reply at all.
  tool({"fault", "--next", "1", "--delay", "3000"});
  httplib::Client impatient = service_->client();
  // The arguments are seconds and microseconds: 300000 is 0.3 seconds, a tenth of the delay set
  // above. The status of 0 below stands for no reply.
  impatient.set_read_timeout(0, 300000);
  EXPECT_EQ(post(impatient, json{{"action", "state"}, {"token", token}}).status, 0);
}

TEST_F(ServiceTest, ReadRateFaultTakesTheBodyNoFasterThanItsRateThenAnswers) {
  std::string token = pair();
  const json state = {{"action", "state"}, {"token", token}};
  // Saved before the fault is set, since a photo needs the id of a page that is already held.
  std::string entry_id =
      call({{"action", "save"}, {"token", token}, {"client_id", "slow"}, {"body", "b"}, {"title", ""}})
          .body.at("entry_id");
  // About 40 kB of photo, read at 20 kB a second: two seconds at least.
  const json photo = {{"action", "photo"},    {"token", token},
                      {"entry_id", entry_id}, {"jpeg", to_base64(sample_jpeg() + std::string(30000, '\0'))},
                      {"width", 4},           {"height", 3}};
  // The time limit below follows from this size. Base64 turns 3 bytes into 4, so the 30000 zero
  // bytes alone become 40000 characters; at 20000 a second that is 2 seconds, and the factor 0.95
  // lowers the bound to 1.9.
  const auto bytes = static_cast<double>(photo.dump().size());
  tool({"fault", "--next", "1", "--action", "photo", "--read-rate", "20000"});

  EXPECT_EQ(call(state).status, 200) << "other actions are read as usual and leave the fault pending";
  auto started = std::chrono::steady_clock::now();
  Reply slow = call(photo);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(slow.status, 200) << slow.raw;
  EXPECT_EQ(slow.body, (json{{"ok", true}}));
  EXPECT_GE(took.count(), bytes / 20000 * 0.95) << "the body came in at the fault's rate";
  EXPECT_EQ(photos_held(tool({"pages"}), "slow"), 1) << "the request was carried out";

  // Used up by the photo.
  Database db(db_);
  // A count yields one row even for an empty table, so a failed step means that the query went
  // wrong, not that no fault is left.
  auto pending = db.prepare("SELECT COUNT(*) FROM faults");
  ASSERT_TRUE(pending.step());
  EXPECT_EQ(pending.integer(0), 0);
}

TEST_F(ServiceTest, AFaultForOneActionLeavesTheOthersAloneAndIsCountedOnlyByIt) {
  std::string token = pair();
  const json state = {{"action", "state"}, {"token", token}};
  const json save = {
      {"action", "save"}, {"token", token}, {"client_id", "c1"}, {"body", "b"}, {"title", ""}};
  // The count of 2 must outlast a state, a save and another state, none of which are photos. The
  // next two photos then use it up, and the third is handled as usual.
  tool({"fault", "--next", "2", "--action", "photo", "--status", "200", "--html"});
  EXPECT_EQ(call(state).status, 200);
  std::string entry_id = call(save).body.at("entry_id");
  const json photo = {{"action", "photo"},    {"token", token},
                      {"entry_id", entry_id}, {"jpeg", to_base64(sample_jpeg())},
                      {"width", 4},           {"height", 3}};
  EXPECT_EQ(call(state).status, 200) << "other actions do not use the fault up";
  for (int i = 0; i < 2; ++i) {
    Reply faulty = call(photo);
    EXPECT_EQ(faulty.status, 200);
    EXPECT_EQ(header(faulty.headers, "Content-Type"), "text/html");
    EXPECT_TRUE(faulty.body.is_discarded()) << faulty.raw;
  }
  // The faulty replies had status 200 as well, so the body is what tells this real success from
  // them.
  Reply taken = call(photo);
  EXPECT_EQ(taken.body, (json{{"ok", true}}));
  EXPECT_EQ(photos_held(tool({"pages"}), "c1"), 1) << "only the photo after the fault was stored";
}

TEST_F(ServiceTest, StoppingEndsAHeldBackReplyAtOnce) {
  std::string token = pair();
  // The delay is ten minutes, far longer than the test should run, so a prompt reply can only come
  // from the stop. Limiting the fault to saves lets the state request further down through
  // untouched.
  tool({"fault", "--next", "1", "--action", "save", "--delay", "600000"});
  httplib::Client held = service_->client();
  Reply reply;
  // The held save blocks its caller, so it gets a thread and a client of its own, leaving the
  // fixture's client free for the state request. The thread writes the reply, which must not be
  // read before the join.
  std::thread waiter([&] {
    reply = post(
        held,
        json{{"action", "save"}, {"token", token}, {"client_id", "c1"}, {"body", "b"}, {"title", ""}});
  });
  // The fault is used up once the save is being held back.
  auto pending = [this] {
    Database db(db_);
    auto st = db.prepare("SELECT COUNT(*) FROM faults");
    return st.step() && st.integer(0) > 0;
  };
  // Stopping too early could catch the save before it reached the service and so test nothing. The
  // loop looks every 20 ms and gives up after 30 seconds, and the assertion after it tells the two
  // endings apart.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       pending() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(pending());
  EXPECT_EQ(call({{"action", "state"}, {"token", token}}).status, 200)
      << "other requests are answered meanwhile";
  EXPECT_EQ(service_->stop(), 0);
  waiter.join();
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body.value("error", ""), "the service is stopping.");
  restart();
  // A page that was stored without photos would give 0; -1 means that no page is listed for this
  // id.
  EXPECT_EQ(photos_held(tool({"pages"}), "c1"), -1) << "the held-back page was not stored";
}

// Five faults are set and then cleared, once with a status given beside the zero and once without.
// The unknown token's 401 is the normal answer, while a fault left over would show as 500.
TEST_F(ServiceTest, FaultWithNextZeroClearsIt) {
  for (std::vector<std::string> clear :
       {std::vector<std::string>{"fault", "--next", "0", "--status", "500"},
        std::vector<std::string>{"fault", "--next", "0"}}) {
    tool({"fault", "--next", "5", "--status", "500"});
    tool(clear);
    EXPECT_EQ(call({{"action", "state"}, {"token", "x"}}).status, 401);
  }
}

TEST_F(ServiceTest, EverythingSurvivesARestart) {
  std::string token = pair();
  tool({"today", "2025-06-01"});
  tool({"phone", "--banana", "kit", "--away"});
  std::string entry_id =
      call({{"action", "save"}, {"token", token}, {"client_id", "kept"}, {"body", "b"}, {"title", "t"}})
          .body.at("entry_id");
  std::string unused_code = fresh_code();
  // Set last because it names no action: any request would use it up, including the save above. It
  // is meant for the first request after the restart.
  tool({"fault", "--next", "1", "--status", "500"});

  EXPECT_EQ(service_->stop(), 0) << "SIGTERM ends the service cleanly";
  restart();

  // This has to be the first request after the restart. It takes the stored fault, so the checks
  // below see normal replies.
  EXPECT_EQ(call({{"action", "state"}, {"token", token}}).status, 500)
      << "the fault waits for the next request";
  json state = call({{"action", "state"}, {"token", token}}).body;
  EXPECT_EQ(state.at("banana_id"), "kit");
  EXPECT_EQ(state.at("today_key"), "2025-06-01");
  EXPECT_EQ(state.at("day_count"), 1);
  EXPECT_EQ(state.at("last_saved_day_key"), "2025-06-01");
  EXPECT_EQ(call({{"action", "nudge"}, {"token", token}}).body.at("ok"), false);
  // Saving again with the same client id returns the first entry id instead of making a second
  // page, so the link between the two ids was kept on disk and not just in memory.
  EXPECT_EQ(
      call({{"action", "save"}, {"token", token}, {"client_id", "kept"}, {"body", "b"}, {"title", "t"}})
          .body.at("entry_id"),
      entry_id);
  // The code was issued before the stop and not used until now, so unclaimed codes outlast a
  // restart too.
  EXPECT_EQ(call({{"action", "claim"}, {"code", unused_code}, {"device_name", "d"}}).status, 200);
}

TEST(ServiceListenTest, ABusyPortIsAnErrorNotASilentMove) {
  TempDir dir;
  RunningService first(dir.path() / "db.sqlite", dir.path() / "log");
  // The first service still holds the port. The second must end by itself with an error that names
  // the address; choosing another port would leave clients talking to the wrong service.
  ToolResult second = run_tool(
      {"serve", "--db", (dir.path() / "db.sqlite").string(), "--port", std::to_string(first.port())});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
            std::string::npos)
      << second.err;
}

namespace {

// The raw bytes of one reply, read until the service closes the connection:
// what a client sees of a reply that stops halfway.
std::string raw_exchange(int port, const std::string& body) {
  // The request is written by hand so that the bytes of an incomplete reply can be examined, where
  // an HTTP client would report a failed read. "Connection: close" makes the service end the
  // connection, which is what ends the reading. The Host must carry the service's own port, or the
  // request is refused with 421 before it reaches the route.
  return send_raw(port,
                  "POST " + std::string(endpoint) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n" + "apikey: " + app_key + "\r\nAuthorization: Bearer " +
                      app_key + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace

TEST_F(ServiceTest, BodyFileFaultSendsTheFileAsItIsWithTheChosenType) {
  std::string token = pair();
  const json state = {{"action", "state"}, {"token", token}};
  // Invalid UTF-8, a NUL and markup: the bytes must arrive untouched.
  static const char raw[] = "{\"banana_name\":\"<b>\xff\xfe\x00</b>\"}";
  // The length is given because the text holds a NUL, at which a plain C string would end. The 1
  // taken off is the terminator that the compiler adds to the literal.
  const std::string bytes(raw, sizeof raw - 1);
  fs::path file = dir_.path() / "reply.bin";
  {
    // The inner block closes the file, so all bytes are written out before the tool reads it.
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  struct Case {
    std::vector<std::string> extra;
    int status;
    std::string content_type;
  };
  const Case cases[] = {
      {{"--status", "200"}, 200, "application/json"},
      {{"--status", "418", "--type", "text/plain; charset=latin1"}, 418, "text/plain; charset=latin1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    std::vector<std::string> args = {"fault", "--next", "1", "--body-file", file.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    tool(args);
    fs::remove(file);  // read when the fault is set, not when it is used
    Reply reply = call(state);
    EXPECT_EQ(reply.status, c.status);
    // Compares the raw text, since these bytes are not valid JSON and the parsed body could not
    // show that they arrived unchanged.
    EXPECT_EQ(reply.raw, bytes);
    EXPECT_EQ(header(reply.headers, "Content-Type"), c.content_type);
    EXPECT_FALSE(header(reply.headers, "Access-Control-Allow-Origin").empty());
    EXPECT_TRUE(call(state).body.contains("today_key")) << "one request only";
    // Puts back the file removed above, so that the next case has one to read.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // An empty file stands for an empty 200.
  std::ofstream(file, std::ios::binary | std::ios::trunc).close();
  tool({"fault", "--next", "1", "--status", "200", "--body-file", file.string()});
  Reply empty = call(state);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.raw, "");
}

TEST_F(ServiceTest, SizeFaultPadsTheNormalReplyToTheByte) {
  std::string token = pair();
  const json state = {{"action", "state"}, {"token", token}};
  for (std::int64_t size : {std::int64_t{1'000'000}, std::int64_t{5'000'000}}) {
    tool({"fault", "--next", "1", "--action", "state", "--size", std::to_string(size)});
    Reply padded = call(state);
    EXPECT_EQ(padded.status, 200);
    EXPECT_EQ(static_cast<std::int64_t>(padded.raw.size()), size);
    // Reading a field from the parsed body also shows that the padded reply is still valid JSON,
    // not a reply with loose bytes behind it.
    EXPECT_EQ(padded.body.value("banana_id", ""), "ned") << "the reply itself is kept";
    EXPECT_EQ(header(padded.headers, "Content-Length"), std::to_string(size));
  }
  // Smaller than the reply: the reply as it is; a chosen type is used.
  tool({"fault", "--next", "1", "--size", "3", "--type", "text/html"});
  // A size of 3 is less than the reply already has. It must not be shortened, and no padding field
  // is added.
  Reply small = call(state);
  EXPECT_TRUE(small.body.contains("today_key"));
  EXPECT_FALSE(small.body.contains("padding"));
  EXPECT_EQ(header(small.headers, "Content-Type"), "text/html");
}

TEST_F(ServiceTest, CutFaultAnnouncesTheWholeReplyAndStopsHalfway) {
  std::string token = pair();
  tool({"fault", "--next", "1", "--action", "save", "--cut", "10"});
  std::string raw = raw_exchange(
      service_->port(),
      json{{"action", "save"}, {"token", token}, {"client_id", "c1"}, {"body", "b"}, {"title", ""}}.dump());
  // The first blank line ends the head. The 4 skips its two line ends, so the body starts at its
  // own first byte.
  auto end_of_head = raw.find("\r\n\r\n");
  ASSERT_NE(end_of_head, std::string::npos) << raw;
  std::string head = raw.substr(0, end_of_head), body = raw.substr(end_of_head + 4);
  EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
  // The announced length is that of the whole reply: 13 characters up to and including the quote
  // that opens the id, 36 for the id and 2 to close, 51 in all. The body that arrives is just the
  // first 10.
  EXPECT_NE(head.find("Content-Length: 51"), std::string::npos) << head;  // {"entry_id":"<36>"}
  EXPECT_EQ(body, R"({"entry_id)");
  // The page was taken even though its answer was lost on the way.
  EXPECT_EQ(photos_held(tool({"pages"}), "c1"), 0);
}

TEST_F(ServiceTest, RedirectFaultPointsElsewhereAndCarriesNothingOut) {
  std::string token = pair();
  tool({"fault", "--next", "1", "--redirect", "http://127.0.0.1:9/functions/v1/desktop-pair"});
  Reply moved = call(
      {{"action", "save"}, {"token", token}, {"client_id", "c1"}, {"body", "b"}, {"title", ""}});
  // The client does not follow the redirect, so the 307 itself is seen here. That status tells a
  // client to repeat the same method and body at the new address.
  EXPECT_EQ(moved.status, 307);
  EXPECT_EQ(header(moved.headers, "Location"), "http://127.0.0.1:9/functions/v1/desktop-pair");
  EXPECT_FALSE(header(moved.headers, "Access-Control-Allow-Origin").empty());
  // Unlike the cut reply, which comes after the page is stored and leaves a count of 0, the
  // redirect is sent instead of the work, so no page is held.
  EXPECT_EQ(photos_held(tool({"pages"}), "c1"), -1);
}
