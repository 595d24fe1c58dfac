// Pairing: codes, tokens, their limits and their end.
#include <sqlite3.h>

#include <fstream>
#include <regex>

#include "service_harness.h"

using nlohmann::json;

namespace {

// Trades short codes for tokens through the claim action and checks what a token opens until it is
// revoked. Time limits are tested without waiting, because age_codes shifts the stored timestamps
// while the service runs. Order therefore matters inside a test: a code or a failure must be
// recorded before it is aged, and the claim that depends on its age comes last.
json claim(const std::string& code) {
  return {{"action", "claim"}, {"code", code}, {"device_name", "desk"}};
}

void age_codes(const fs::path& db, int seconds) {
  // The service keeps real time; the test moves its records into the past.
  sqlite3* handle = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
  // because the helper returns void.
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  // The running service uses the same file, so a lock is waited on for up to five seconds instead
  // of failing at once.
  sqlite3_busy_timeout(handle, 5000);
  // Every row of both tables moves, not just the newest, so one call serves the code expiry and
  // the wrong-code limit alike.
  std::string sql = "UPDATE codes SET created_at = created_at - " + std::to_string(seconds) +
                    "; UPDATE claim_failures SET at = at - " + std::to_string(seconds) + ";";
  EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(handle);
}

}  // namespace

TEST_F(ServiceTest, ClaimGivesA256BitTokenThatOpensTheOtherActions) {
  std::string code = fresh_code();
  ASSERT_EQ(code.size(), 6u);
  // The alphabet has 31 characters: I, L, O, 0 and 1 are left out.
  for (char c : code)
    EXPECT_NE(std::string("ABCDEFGHJKMNPQRSTUVWXYZ23456789").find(c), std::string::npos) << code;

  Reply reply = call(claim(code));
  ASSERT_EQ(reply.status, 200) << reply.raw;
  std::string token = reply.body.at("token");
  // regex_match must cover the whole string, and 64 hex digits of 4 bits each make the 256 bits.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_EQ(call({{"action", "state"}, {"token", token}}).status, 200);

  // Only the hash is kept: the token itself appears nowhere in the file.
  service_->stop();
  // The whole directory is read, so a token left in a file beside the database would fail the test
  // too.
  for (const auto& file : fs::directory_iterator(dir_.path())) {
    std::ifstream in(file.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find(token), std::string::npos) << file.path();
  }
}

TEST_F(ServiceTest, CodesAreCaseInsensitive) {
  std::string code = fresh_code();
  std::string lower;
  // The cast to unsigned char matters because tolower is undefined for negative char values;
  // digits pass through unchanged.
  for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(call(claim(lower)).status, 200);
}

TEST_F(ServiceTest, CodesWorkOnceAndForTenMinutes) {
  struct Case {
    const char* name;
    int age_s;
    bool claim_before;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"fresh", 0, false, 200, nullptr},
      {"nearly ten minutes old", 590, false, 200, nullptr},
      {"used already", 0, true, 400, "that code does not work. ask the phone for a new one."},
      {"over ten minutes old", 601, false, 400, "that code has expired. ask the phone for a new one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string code = fresh_code();
    if (c.claim_before) {
      ASSERT_EQ(call(claim(code)).status, 200);
    }
    // Ageing comes after the code is made. 590 leaves ten seconds of slack under the 600 second
    // limit for a slow run, while 601 is just past it.
    if (c.age_s) age_codes(db_, c.age_s);
    Reply reply = call(claim(code));
    EXPECT_EQ(reply.status, c.status) << reply.raw;
    if (c.error) {
      EXPECT_EQ(reply.body.value("error", ""), c.error);
    }
  }
}

TEST_F(ServiceTest, RepeatedWrongCodesAreRefusedForAMinute) {
  // WRONG0 to WRONG4 have the length of a real code but contain O, which codes do not use, so none
  // can match by chance. All five still get 400; the limit shows on the next claim.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(call(claim("WRONG" + std::to_string(i))).status, 400);

  // Even a good code is refused while the limit holds, or guessing would go on.
  std::string good = fresh_code();
  Reply refused = call(claim(good));
  EXPECT_EQ(refused.status, 429) << refused.raw;
  EXPECT_EQ(refused.body.value("error", ""), "too many wrong codes. wait a minute and try again.");

  age_codes(db_, 61);
  good = fresh_code();
  EXPECT_EQ(call(claim(good)).status, 200);
}

TEST_F(ServiceTest, UnknownAndRevokedTokensAreUnpairedForEveryAction) {
  std::string token = pair();
  json saved =
      call({{"action", "save"}, {"token", token}, {"client_id", "c1"}, {"body", "x"}, {"title", ""}}).body;
  // A real entry id means the photo request below can fail only for its token, not for a missing
  // page.
  std::string entry_id = saved.at("entry_id");

  auto requests = [&](const std::string& t) {
    return std::vector<json>{
        {{"action", "state"}, {"token", t}},
        {{"action", "nudge"}, {"token", t}},
        {{"action", "save"}, {"token", t}, {"client_id", "c2"}, {"body", "x"}, {"title", ""}},
        {{"action", "photo"},
         {"token", t},
         {"entry_id", entry_id},
         {"jpeg", to_base64(sample_jpeg())},
         {"width", 1},
         {"height", 1}},
    };
  };
  for (const json& request : requests("not-a-token")) {
    SCOPED_TRACE(request.dump());
    Reply reply = call(request);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, json({{"error", "unpaired"}}));
  }

  tool({"revoke"});
  for (const json& request : requests(token)) {
    SCOPED_TRACE(request.dump());
    Reply reply = call(request);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body.value("error", ""), "unpaired");
  }
  // Unpaired pages stay: pairing again shows the same desk.
  std::string again = pair();
  // The one day counted is that of the page saved before the revoke.
  EXPECT_EQ(call({{"action", "state"}, {"token", again}}).body.at("day_count"), 1);
}
