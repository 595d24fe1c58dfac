// The reading page's address: a secret only the owner can read, answered
// only with that secret, and never written to the log.
#include <sys/stat.h>

#include <fstream>

#include "journal_secret.h"
#include "service_harness.h"

namespace {

std::string secret_of(const std::string& address) {
  auto start = address.find("/journal/") + 9;
  return address.substr(start, address.find('/', start) - start);
}

class JournalTest : public ServiceTest {
 protected:
  std::string address() {
    std::string out = tool({"journal", "--port", std::to_string(service_->port())});
    return out.substr(0, out.find('\n'));
  }
  httplib::Result get(const std::string& path) { return client_->Get(path); }
};

TEST_F(JournalTest, TheAddressCarriesAPrivateSecretThatStaysTheSame) {
  std::string first = address();
  EXPECT_TRUE(first.starts_with("http://127.0.0.1:" + std::to_string(service_->port()) + "/journal/"))
      << first;
  EXPECT_EQ(address(), first);
  std::string secret = secret_of(first);
  EXPECT_EQ(secret.size(), 64u);

  struct stat info {};
  ASSERT_EQ(stat(journal_secret_file(db_).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Another service's file has a secret of its own.
  TempDir other;
  ToolResult elsewhere = run_tool({"journal", "--db", (other.path() / "db.sqlite").string()});
  ASSERT_EQ(elsewhere.exit_code, 0);
  EXPECT_NE(secret_of(elsewhere.out), secret);
}

TEST_F(JournalTest, OnlyTheRightSecretOpensAnyJournalAddress) {
  std::string secret = secret_of(address());
  auto page = get("/journal/" + secret + "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Your pages</title>"), std::string::npos);
  std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("default-src 'none';")) << policy;
  EXPECT_EQ(page->get_header_value("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(get("/journal/" + secret + "/pages.json")->status, 200);

  std::string wrong = secret;
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  auto unknown = get("/nowhere");
  for (const std::string& path : std::vector<std::string>{
           std::string("/journal"), std::string("/journal/"), "/journal/" + wrong + "/",
           "/journal/" + wrong + "/pages.json", "/journal/" + secret.substr(0, 63) + "/",
           "/journal/" + secret + "0/", "/journal//pages.json", "/journal/pages.json",
           "/journal/" + wrong + "/photo/1.jpg", "/journal/" + secret + "/nothing.js",
           "/journal/" + secret + "/photo/1.jpg", "/journal/" + secret + "/photo/x.jpg"}) {
    auto reply = get(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 404) << path;
    EXPECT_EQ(reply->body, unknown->body) << path;
  }
}

TEST_F(JournalTest, TheLogNeverHoldsTheSecret) {
  std::string secret = secret_of(address());
  ASSERT_EQ(get("/journal/" + secret + "/")->status, 200);
  ASSERT_EQ(get("/journal/" + secret + "/search.json?q=x")->status, 200);
  ASSERT_EQ(get("/journal/" + secret.substr(1) + "x/")->status, 404);
  service_->stop();
  std::ifstream in(dir_.path() / "service.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("GET /journal/"), std::string::npos) << log;
  EXPECT_EQ(log.find(secret.substr(1, 40)), std::string::npos) << log;
}

TEST_F(JournalTest, SearchFindsWordsAndReadsTheQueryAsWordsOnly) {
  std::string token = pair();
  for (auto [client, title, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"a", "Morning", "We walked to the lighthouse at dawn."},
           {"b", "Café", "Crème brûlée AND \"quotes\" OR NOT"},
           {"c", "Evening", "nothing special"}}) {
    ASSERT_EQ(
        call(
            {{"action", "save"}, {"token", token}, {"client_id", client}, {"title", title}, {"body", body}})
            .status,
        200);
  }
  std::string secret = secret_of(address());
  auto found = [&](const std::string& words) {
    auto reply = client_->Get("/journal/" + secret +
                              "/search.json?q=" + httplib::detail::encode_query_param(words));
    EXPECT_TRUE(reply && reply->status == 200) << words;
    std::vector<std::string> titles;
    auto body = nlohmann::json::parse(reply->body);
    for (const auto& page : body["pages"]) titles.push_back(page["title"]);
    return titles;
  };
  using Titles = std::vector<std::string>;
  EXPECT_EQ(found("lighthouse"), Titles{"Morning"});
  EXPECT_EQ(found("light"), Titles{"Morning"});
  EXPECT_EQ(found("walked dawn"), Titles{"Morning"});
  EXPECT_EQ(found("cafe"), Titles{"Café"});
  EXPECT_EQ(found("creme brulee"), Titles{"Café"});
  EXPECT_EQ(found("evening"), Titles{"Evening"});
  // Search syntax in what a person types is only words.
  for (const std::string words :
       {"\"", "OR", "NOT", "AND", "a\"b", "*", "title:x", "(", "NEAR(a b)", "-x", ""})
    EXPECT_NO_FATAL_FAILURE(found(words)) << words;
  EXPECT_EQ(found("\"quotes\""), Titles{"Café"});
  EXPECT_EQ(found("walked OR evening"), Titles{});
}

}  // namespace
