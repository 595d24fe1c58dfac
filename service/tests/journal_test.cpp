// The reading page's address: a secret only the owner can read, answered
// only with that secret, and never written to the log.
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <optional>

#include "journal_secret.h"
#include "service_harness.h"

namespace {

std::string secret_of(const std::string& address) {
  auto start = address.find("/journal/") + 9;
  return address.substr(start, address.find('/', start) - start);
}

// The helpers build on each other: address() asks the command line tool, and base() cuts the
// secret out of its answer. change() and json_of() take a path below base(), while get() takes the
// whole path so that a test can ask with a wrong secret.
class JournalTest : public ServiceTest {
 protected:
  // Runs the tool at each call and keeps only the first line it prints. Nothing is cached, so
  // tests that call this or base() repeatedly rely on the secret staying the same.
  std::string address() {
    std::string out = tool({"journal", "--port", std::to_string(service_->port())});
    return out.substr(0, out.find('\n'));
  }
  httplib::Result get(const std::string& path) { return client_->Get(path); }

  std::string base() { return "/journal/" + secret_of(address()) + "/"; }
  std::string origin() { return "http://127.0.0.1:" + std::to_string(service_->port()); }
  // A change as the page itself sends it, or with other headers.
  httplib::Result change(const std::string& path, const std::string& body,
                         const std::string& type = "application/json", httplib::Headers headers = {}) {
    // No headers given means the page's own pair. Headers that are given replace both and are not
    // merged, so a case that leaves out Origin really sends none.
    if (headers.empty()) headers = {{"Origin", origin()}, {"Sec-Fetch-Site", "same-origin"}};
    return client_->Post(base() + path, headers, body, type);
  }
  // A failed request is recorded and then read as JSON null, so a missing reply does not crash the
  // parse.
  nlohmann::json json_of(const std::string& path) {
    auto reply = get(base() + path);
    EXPECT_TRUE(reply && reply->status == 200) << path;
    return nlohmann::json::parse(reply ? reply->body : "null");
  }
  // The client id doubles as the title, so tests can recognise a page by its id. The ASSERT leaves
  // only this helper; the calling test goes on.
  void save_on(const std::string& day, const std::string& token, const std::string& client,
               const std::string& body = "some words") {
    // The day has to be set before the save, because the page is filed under the day the service
    // holds at that moment.
    tool({"today", day});
    ASSERT_EQ(call({{"action", "save"},
                    {"token", token},
                    {"client_id", client},
                    {"title", client},
                    {"body", body}})
                  .status,
              200);
  }
};

TEST_F(JournalTest, TheAddressCarriesAPrivateSecretThatStaysTheSame) {
  std::string first = address();
  EXPECT_TRUE(first.starts_with("http://127.0.0.1:" + std::to_string(service_->port()) + "/journal/"))
      << first;
  // A second run has to find the stored secret rather than make a new one, or an address the owner
  // kept would stop working.
  EXPECT_EQ(address(), first);
  std::string secret = secret_of(first);
  EXPECT_EQ(secret.size(), 64u);

  struct stat info {};
  ASSERT_EQ(stat(journal_secret_file(db_).c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for group or others.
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
  EXPECT_NE(page->body.find("<title>dorvelle journal</title>"), std::string::npos);
  std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("default-src 'none';")) << policy;
  // A missing header reads as an empty string, so this checks that the page grants no other origin
  // leave to read it.
  EXPECT_EQ(page->get_header_value("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(get("/journal/" + secret + "/pages.json")->status, 200);

  std::string wrong = secret;
  // Changes one character and keeps the length, so a length check alone could not refuse it. An
  // 'a' becomes 'b' and anything else becomes 'a', which makes the result differ whatever the
  // secret holds.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  // An address that has nothing to do with the journal gives the yardstick. The refusals below
  // must match its body exactly, so that a reply does not reveal how close the address came.
  auto unknown = get("/nowhere");
  for (const std::string& path : std::vector<std::string>{
           std::string("/journal"), std::string("/journal/"), "/journal/" + wrong + "/",
           "/journal/" + wrong + "/pages.json", "/journal/" + secret.substr(0, 63) + "/",
           "/journal/" + secret + "0/", "/journal//pages.json", "/journal/pages.json",
           "/journal/" + wrong + "/photo/1.jpg", "/journal/" + secret + "/nothing.js",
           "/journal/" + secret + "/photo/1.jpg", "/journal/" + secret + "/photo/x.jpg"}) {
    // The list covers a missing secret, one changed character, one character too few and one too
    // many, and also the right secret with a file or photo that does not exist.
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
  // Drops the first character and adds an x: still 64 characters, but 63 of them are the real
  // secret's. A refused address must stay out of the log too.
  ASSERT_EQ(get("/journal/" + secret.substr(1) + "x/")->status, 404);
  // The service is stopped before its log is read, so the requests above are finished and no line
  // is added during the read.
  service_->stop();
  std::ifstream in(dir_.path() / "service.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Shows that the requests were logged at all; with an empty log the next check would pass
  // without proving anything.
  EXPECT_NE(log.find("GET /journal/"), std::string::npos) << log;
  // Characters 1 to 40 occur in both the right secret and the shifted one, so this one search
  // catches either, even if the log cut off the end.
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
  // Returns the titles found, in the order of the reply. The words are encoded first, so that
  // quotes, spaces and accents arrive as typed.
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
  // The beginning of a word is enough: "light" finds "lighthouse".
  EXPECT_EQ(found("light"), Titles{"Morning"});
  // Both words must be in the page, but they need not stand side by side.
  EXPECT_EQ(found("walked dawn"), Titles{"Morning"});
  // Accents and capitals do not matter, in the title here and in the body on the next line.
  EXPECT_EQ(found("cafe"), Titles{"Café"});
  EXPECT_EQ(found("creme brulee"), Titles{"Café"});
  EXPECT_EQ(found("evening"), Titles{"Evening"});
  // Search syntax in what a person types is only words.
  for (const std::string words :
       {"\"", "OR", "NOT", "AND", "a\"b", "*", "title:x", "(", "NEAR(a b)", "-x", ""})
    EXPECT_NO_FATAL_FAILURE(found(words)) << words;
  EXPECT_EQ(found("\"quotes\""), Titles{"Café"});
  // As an operator, OR would bring both Morning and Evening. As a plain word it has to be found
  // along with the other two, and no page holds all three.
  EXPECT_EQ(found("walked OR evening"), Titles{});
}

TEST_F(JournalTest, ChangesComeOnlyFromThePageItself) {
  struct Case {
    std::string name;
    httplib::Headers headers;
    std::optional<std::string> type;  // nullopt: the change's own type
    int status;
  };
  std::string own = origin();
  // Each case spoils one thing and keeps the rest acceptable, so the status tells which check
  // refused it: 403 for where the request comes from, 415 for its type. The type cases leave out
  // Sec-Fetch-Site, which is allowed when the origin is right.
  std::vector<Case> refused = {
      {"a foreign origin", {{"Origin", "http://evil.example"}}, std::nullopt, 403},
      {"another port", {{"Origin", "http://127.0.0.1:1"}}, std::nullopt, 403},
      {"no origin", {{"Sec-Fetch-Site", "same-origin"}}, std::nullopt, 403},
      {"the app's origin", {{"Origin", "dorvelle://localhost"}}, std::nullopt, 403},
      {"another site", {{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}}, std::nullopt, 403},
      {"the same site, another origin",
       {{"Origin", own}, {"Sec-Fetch-Site", "same-site"}},
       std::nullopt,
       403},
      {"a form's type", {{"Origin", own}}, "application/x-www-form-urlencoded", 415},
      {"plain text", {{"Origin", own}}, "text/plain", 415},
      // The server cannot even read a form that is not one.
      {"a multipart form", {{"Origin", own}}, "multipart/form-data; boundary=x", 400},
      {"no type", {{"Origin", own}}, "", 415},
  };
  // A known value to start from. The refused phone changes below all try to set "kit", so finding
  // "coat" afterwards shows that none of them took effect.
  tool({"phone", "--banana", "coat"});
  for (std::string route : {"code.json", "phone.json", "import.json"}) {
    std::string own_type = route == "import.json" ? "application/octet-stream" : "application/json";
    // The phone route gets a body it would accept, so a refusal can only come from the headers or
    // the type.
    std::string body = route == "phone.json" ? R"({"banana_id":"kit"})" : "{}";
    for (const Case& c : refused) {
      // Without a type of its own a case uses the route's, so the origin cases are not refused for
      // their type. An empty string is still a value and stands for sending no type.
      auto reply = change(route, body, c.type.value_or(own_type), c.headers);
      ASSERT_TRUE(reply) << route << ": " << c.name;
      EXPECT_EQ(reply->status, c.status) << route << ": " << c.name;
      EXPECT_FALSE(reply->has_header("Access-Control-Allow-Origin")) << route;
      EXPECT_TRUE(nlohmann::json::parse(reply->body)["error"].is_string()) << reply->body;
    }
    // The other change's type is refused as well.
    auto wrong = change(route, body,
                        route == "import.json" ? "application/json" : "application/octet-stream");
    // No headers were passed, so change() sent the page's own, and the type is the only thing
    // wrong.
    EXPECT_EQ(wrong->status, 415) << route;
    // A wrong secret looks like nothing at all, whatever the headers.
    auto hidden = client_->Post("/journal/" + std::string(64, 'a') + "/" + route,
                                {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, body, own_type);
    EXPECT_EQ(hidden->status, 404) << route;
  }
  EXPECT_EQ(json_of("companion.json")["phone"]["banana_id"], "coat");

  // From the page itself, each answers; charset parameters are fine.
  auto code = change("code.json", "{}", "application/json; charset=utf-8");
  ASSERT_EQ(code->status, 200) << code->body;
  auto phone = change("phone.json", R"({"banana_id":"kit"})");
  ASSERT_EQ(phone->status, 200) << phone->body;
  EXPECT_EQ(nlohmann::json::parse(phone->body)["banana_id"], "kit");
  EXPECT_FALSE(phone->has_header("Access-Control-Allow-Origin"));
  // Without Sec-Fetch-Site (an older browser), the origin decides.
  EXPECT_EQ(change("code.json", "{}", "application/json", {{"Origin", own}})->status, 200);
  // An import reaches the importer; a file it cannot read is the page's error.
  auto import = change("import.json?name=notes.json", "this is not an export", "application/octet-stream");
  ASSERT_TRUE(import);
  EXPECT_EQ(import->status, 400) << import->body;
  std::string error = nlohmann::json::parse(import->body)["error"];
  EXPECT_TRUE(error.ends_with(".")) << error;
  // Reading never changes anything: GET on a change is nothing here.
  EXPECT_EQ(get(base() + "code.json")->status, 404);
  EXPECT_EQ(change("nothing.json", "{}")->status, 404);
}

TEST_F(JournalTest, ThePagesCodePairsAComputerAndItsChoicesReachTheDesk) {
  auto issued = change("code.json", "{}");
  ASSERT_EQ(issued->status, 200);
  auto code = nlohmann::json::parse(issued->body);
  EXPECT_EQ(code["lifetime_s"], 600);
  std::int64_t now = std::time(nullptr);
  // The clock is read after the reply, so the expiry may differ from now + 600 by the time the
  // request took; five seconds leave room for that.
  EXPECT_NEAR(code["expires_at"].get<std::int64_t>(), now + 600, 5);
  // The code issued to the page is claimed through the service's ordinary call, and the token it
  // returns acts as this computer for the rest of the test.
  Reply claimed = call({{"action", "claim"}, {"code", code["code"]}, {"device_name", "the desk"}});
  ASSERT_EQ(claimed.status, 200) << claimed.raw;
  std::string token = claimed.body["token"];
  // Once only, like any code.
  EXPECT_EQ(call({{"action", "claim"}, {"code", code["code"]}, {"device_name", "again"}}).status, 400);

  auto chosen = change(
      "phone.json", R"({"banana_id":"kit","banana_name":"ada","look":"book","paper":"pad","away":true})");
  ASSERT_EQ(chosen->status, 200) << chosen->body;
  Reply state = call({{"action", "state"}, {"token", token}});
  EXPECT_EQ(state.body["banana_id"], "kit");
  EXPECT_EQ(state.body["banana_name"], "ada");
  EXPECT_EQ(state.body["look"], "book");
  EXPECT_EQ(state.body["mood"], "pad");
  // Members left out keep their value, as with the command line.
  ASSERT_EQ(change("phone.json", R"({"look":"hand"})")->status, 200);
  // Only the look was sent, so the name, the paper and "away" are still those of the change before
  // it.
  EXPECT_EQ(tool({"phone"}), "banana kit\nname ada\nlook hand\npaper pad\nphone away\n");

  // The computer's nudges reach the page, away or present.
  EXPECT_EQ(json_of("companion.json")["nudges"]["count"], 0);
  EXPECT_EQ(call({{"action", "nudge"}, {"token", token}}).body["error"], "the phone is away.");
  ASSERT_EQ(change("phone.json", R"({"away":false})")->status, 200);
  EXPECT_EQ(call({{"action", "nudge"}, {"token", token}}).body["ok"], true);
  auto heard = json_of("companion.json");
  // Two, not one: the nudge that was answered with "the phone is away." is counted as well as the
  // one that succeeded.
  EXPECT_EQ(heard["nudges"]["count"], 2);
  EXPECT_EQ(heard["nudges"]["last_from"], "the desk");
  EXPECT_NEAR(heard["nudges"]["last_at"].get<std::int64_t>(), now, 5);
  EXPECT_EQ(heard["phone"]["away"], false);

  // What the page cannot mean is refused and changes nothing.
  for (std::string body :
       std::vector<std::string>{"[]", "not json", R"({"banana_id":""})", R"({"banana_id":7})",
                                R"({"look":null})", R"({"away":"yes"})", R"({"banana_name":false})",
                                R"({"paper":")" + std::string(65, 'x') + R"("})",
                                R"({"banana_name":")" + std::string(101, 'x') + R"("})"}) {
    // Besides wrong types and nulls, the list holds texts that are too long: a paper of 65
    // characters and a name of 101.
    auto reply = change("phone.json", body);
    EXPECT_EQ(reply->status, 400) << body;
  }
  // Look "hand" and "present" come from the accepted changes above, so this shows that no refused
  // body was applied, not even in part.
  EXPECT_EQ(tool({"phone"}), "banana kit\nname ada\nlook hand\npaper pad\nphone present\n");
}

TEST_F(JournalTest, PagesComeAScreenAtATime) {
  // Goes through json_of(), which expects status 200; the malformed queries at the end therefore
  // use get() directly.
  auto screen = [&](const std::string& query) { return json_of("pages.json" + query); };
  // Nothing yet: an empty list with no next screen, and the strip's days.
  auto empty = screen("");
  EXPECT_EQ(empty["pages"].size(), 0u);
  EXPECT_TRUE(empty["next"].is_null());
  EXPECT_EQ(empty["words"].size(), 0u);

  std::string token = pair();
  // Five pages over three days, two on the first; newest first by day, then by arrival.
  save_on("2026-12-01", token, "a", "one two three");
  // Spaces, a line break and a tab separate words without counting as any, so this body has two.
  save_on("2026-12-01", token, "b", "  four\n\tfive  ");
  // A page without words still takes its place in the list and adds 0 to its day.
  save_on("2026-12-03", token, "c", "");
  save_on("2026-12-02", token, "d", "six");
  save_on("2026-12-03", token, "e", "seven eight");
  auto titles = [](const nlohmann::json& page) {
    std::vector<std::string> out;
    for (const auto& p : page["pages"]) out.push_back(p["title"]);
    return out;
  };
  using Titles = std::vector<std::string>;

  // Exactly one screen's worth: no next screen.
  auto whole = screen("?limit=5");
  // The day comes before arrival: "d" was saved after "c" but belongs to an earlier day, so it
  // follows. Within a day the later arrival is first, "e" before "c" and "b" before "a".
  EXPECT_EQ(titles(whole), (Titles{"e", "c", "d", "b", "a"}));
  // All five pages fit the limit of five, so a full screen alone must not be taken as a sign that
  // more follow.
  EXPECT_TRUE(whole["next"].is_null());
  EXPECT_EQ(whole["today"], "2026-12-03");
  EXPECT_EQ(whole["day_count"], 3);
  // Three words from "a" and two from "b". Titles are not counted, or the sum would be 7.
  EXPECT_EQ(whole["words"]["2026-12-01"], 5);
  EXPECT_EQ(whole["words"]["2026-12-03"], 2);
  EXPECT_EQ(whole["words"]["2026-12-02"], 1);

  // Screens of two walk the list once, with no page twice or left out.
  Titles walked;
  std::string query = "?limit=2";
  int screens = 0;
  for (;;) {
    auto part = screen(query);
    ++screens;
    EXPECT_LE(part["pages"].size(), 2u);
    for (auto& t : titles(part)) walked.push_back(t);
    // A null next is the only way out of the loop; otherwise its value goes into the next query as
    // the cursor.
    if (part["next"].is_null()) break;
    // Later screens carry only the list.
    query = "?limit=2&cursor=" + httplib::detail::encode_query_param(part["next"]);
    EXPECT_FALSE(screen(query).contains("days"));
  }
  EXPECT_EQ(walked, (Titles{"e", "c", "d", "b", "a"}));
  // Five pages in twos make screens of 2, 2 and 1.
  EXPECT_EQ(screens, 3);

  // A cursor past the end: nothing more.
  auto past = screen("?cursor=0001-01-01.0.0");
  // The cursor is well formed but its day lies before every saved page, so the answer is an empty
  // list and not an error.
  EXPECT_EQ(past["pages"].size(), 0u);
  EXPECT_TRUE(past["next"].is_null());

  // A limit has to be a whole number, and both 0 and 101 are out of range. A cursor is a real day
  // and two numbers joined by dots: month 13, a missing or extra part, a negative number or
  // trailing text is refused.
  for (std::string bad :
       {"?limit=0", "?limit=101", "?limit=x", "?limit=", "?limit=2.5", "?cursor=", "?cursor=2026-12-01",
        "?cursor=2026-12-01.1", "?cursor=2026-13-01.1.1", "?cursor=2026-12-01.x.1",
        "?cursor=2026-12-01.1.-1", "?cursor=2026-12-01.1.1;DROP", "?cursor=2026-12-01..1",
        "?cursor=2026-12-01.1.1.1"}) {
    auto reply = get(base() + "pages.json" + bad);
    ASSERT_TRUE(reply) << bad;
    EXPECT_EQ(reply->status, 400) << bad;
  }
}

TEST_F(JournalTest, ThePortraitsAndTheLooksFontsAreThePagesOwn) {
  for (auto [path, type] :
       std::vector<std::pair<std::string, std::string>>{{"banana/ned.png", "image/png"},
                                                        {"banana/kit.png", "image/png"},
                                                        {"fonts/Lora_400Regular.ttf", "font/ttf"},
                                                        {"fonts/DepartureMono-Regular.otf", "font/otf"}}) {
    // These files are served below the secret address like the page itself, and the type must
    // match the file for the browser to use it.
    auto reply = get(base() + path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 200) << path;
    EXPECT_EQ(reply->get_header_value("Content-Type"), type) << path;
  }
  // The policy starts from default-src 'none', which would block fonts too, so the page's own
  // origin has to be allowed for them by name.
  EXPECT_NE(get(base())->get_header_value("Content-Security-Policy").find("font-src 'self'"),
            std::string::npos);
}

}  // namespace
