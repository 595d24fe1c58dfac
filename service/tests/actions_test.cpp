// The paired actions: the desk state, nudges, pages and photos.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "service_harness.h"

using nlohmann::json;

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string emoji = "\xF0\x9F\x8D\x8C";  // one banana: two UTF-16 units

// Starts each test with one pairing. The helpers read token_ when they are called, so a test that
// assigns a new token speaks as the new pairing from then on.
class PairedTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    token_ = pair();
  }
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. After a wrong status the body still goes back to the test.
  json state() {
    Reply reply = call({{"action", "state"}, {"token", token_}});
    EXPECT_EQ(reply.status, 200) << reply.raw;
    return reply.body;
  }
  Reply save(const std::string& client_id, const std::string& body = "a page",
             const std::string& title = "") {
    return call({{"action", "save"},
                 {"token", token_},
                 {"client_id", client_id},
                 {"body", body},
                 {"title", title}});
  }
  // Width and height are json, not int, so that a test can send a text, a fraction or null in
  // their place.
  Reply photo(const std::string& entry_id, const std::string& jpeg_base64, json width = 640,
              json height = 480) {
    return call({{"action", "photo"},
                 {"token", token_},
                 {"entry_id", entry_id},
                 {"jpeg", jpeg_base64},
                 {"width", width},
                 {"height", height}});
  }
  std::string token_;
};

// The form every refusal is held to here: not empty, ending in a full stop, with no ASCII capital.
// Callers pass value("error", ""), so a reply without an error member fails as well.
bool is_error_sentence(const std::string& text) {
  if (text.empty() || text.back() != '.') return false;
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

}  // namespace

// The expected values are the defaults of PhoneSettings, with paper reported under the name mood.
// at() throws when a member is absent, so a missing one fails the test instead of passing as null.
TEST_F(PairedTest, StateOfAFreshDeskHasEveryMember) {
  json s = state();
  EXPECT_EQ(s.at("banana_id"), "ned");
  EXPECT_EQ(s.at("banana_name"), "");
  EXPECT_EQ(s.at("day_count"), 0);
  EXPECT_TRUE(s.at("last_saved_day_key").is_null());
  EXPECT_TRUE(std::regex_match(s.at("today_key").get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  EXPECT_EQ(s.at("look"), "pixel");
  EXPECT_EQ(s.at("mood"), "cream");
}

// The tool writes the settings and the running server reports them on the next request, with no
// restart between. An empty --name counts as given: it clears the name, while the banana, left
// out, stays "moe".
TEST_F(PairedTest, ThePhonesChoicesReachTheState) {
  tool({"phone", "--banana", "moe", "--name", "Mo Mo", "--look", "book", "--paper", "grid"});
  json s = state();
  EXPECT_EQ(s.at("banana_id"), "moe");
  EXPECT_EQ(s.at("banana_name"), "Mo Mo");
  EXPECT_EQ(s.at("look"), "book");
  EXPECT_EQ(s.at("mood"), "grid");

  // Options left out keep their values.
  tool({"phone", "--name", ""});
  EXPECT_EQ(state().at("banana_id"), "moe");
  EXPECT_EQ(state().at("banana_name"), "");
}

TEST_F(PairedTest, TodayIsTheFixedDayOrTheLocalDate) {
  tool({"today", "2025-03-10"});
  EXPECT_EQ(state().at("today_key"), "2025-03-10");

  tool({"today", "--clear"});
  std::string before = state().at("today_key");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The expected date is made in this process's time zone, so it matches only while the server
  // works in the same zone.
  localtime_r(&now, &local);
  char expected[16];
  std::strftime(expected, sizeof expected, "%Y-%m-%d", &local);
  EXPECT_EQ(before, expected);
}

// Days are counted as a set over saved pages and days recorded with "wrote". Pages on the 10th,
// 12th and 12th plus "wrote" for the 11th and 12th leave three days: 10, 11 and 12.
TEST_F(PairedTest, DayCountCountsDistinctDaysFromBothSides) {
  tool({"today", "2025-03-10"});
  ASSERT_EQ(save("page-1").status, 200);
  tool({"today", "2025-03-12"});
  ASSERT_EQ(save("page-2").status, 200);
  ASSERT_EQ(save("page-3").status, 200);  // same day: no new day
  tool({"wrote", "2025-03-11"});
  tool({"wrote", "2025-03-12"});  // a day the computer already has
  json s = state();
  EXPECT_EQ(s.at("day_count"), 3);
  EXPECT_EQ(s.at("last_saved_day_key"), "2025-03-12");

  // A page written on the phone later than anything saved here is the latest day.
  tool({"wrote", "2025-04-01"});
  EXPECT_EQ(state().at("last_saved_day_key"), "2025-04-01");
  EXPECT_EQ(state().at("day_count"), 4);
}

// An absent phone is an answer, not a failed request: the status stays 200 and only ok turns
// false, with a sentence saying why. Coming back restores the plain reply.
TEST_F(PairedTest, NudgeFollowsThePhonesPresence) {
  EXPECT_EQ(call({{"action", "nudge"}, {"token", token_}}).body, json({{"ok", true}}));
  tool({"phone", "--away"});
  Reply away = call({{"action", "nudge"}, {"token", token_}});
  EXPECT_EQ(away.status, 200);
  EXPECT_EQ(away.body.at("ok"), false);
  EXPECT_TRUE(is_error_sentence(away.body.value("error", ""))) << away.raw;
  tool({"phone", "--present"});
  EXPECT_EQ(call({{"action", "nudge"}, {"token", token_}}).body, json({{"ok", true}}));
}

// The client id alone decides whether a page is new. Its first save draws an entry id, in the form
// of a version 4 UUID, and each repeat must return that same id.
TEST_F(PairedTest, SaveIsIdempotentOnTheClientId) {
  Reply first = save("0b7f5bde-4f3c-4c9e-9a53-0d4f3b2f9e10", "first words", "a title");
  ASSERT_EQ(first.status, 200) << first.raw;
  std::string entry_id = first.body.at("entry_id");
  EXPECT_TRUE(std::regex_match(
      entry_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << entry_id;

  // A delivery repeated after a lost reply, even by a new pairing, is the same page.
  EXPECT_EQ(save("0b7f5bde-4f3c-4c9e-9a53-0d4f3b2f9e10", "first words", "a title").body.at("entry_id"),
            entry_id);
  // save() picks up the new token here, so the next repeat comes from a second pairing and must
  // still find the first one's page.
  token_ = pair();
  EXPECT_EQ(save("0b7f5bde-4f3c-4c9e-9a53-0d4f3b2f9e10", "first words", "a title").body.at("entry_id"),
            entry_id);
  std::string other = save("another-page").body.at("entry_id");
  EXPECT_NE(other, entry_id);

  std::string listing = tool({"pages"});
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;  // header and two pages
  EXPECT_NE(listing.find("0b7f5bde-4f3c-4c9e-9a53-0d4f3b2f9e10\t" + entry_id + "\t"), std::string::npos)
      << listing;
  // The end of the row is the quoted title, the body length and the photo count: "first words" is
  // 11 units long and the page has no photos.
  EXPECT_NE(listing.find("\"a title\"\t11\t0"), std::string::npos) << listing;
}

// Emoji tell UTF-16 units apart from other counts. 50000 of them are 200000 UTF-8 bytes and 50000
// code points, but exactly 100000 units, so they pass and one more "a" is refused. For titles, 60
// emoji make 120 units, and the added "e" makes 121.
TEST_F(PairedTest, TextLimitsCountUtf16Units) {
  struct Case {
    const char* name;
    std::string body, title;
    int status;
  };
  const Case cases[] = {
      {"body at the limit", repeat("a", 100000), "", 200},
      {"body one over", repeat("a", 100001), "", 400},
      {"body of pairs at the limit", repeat(emoji, 50000), "", 200},
      {"body of pairs one pair over", repeat(emoji, 50000) + "a", "", 400},
      {"title at the limit", "x", repeat(emoji, 60), 200},
      {"title one over", "x", repeat(emoji, 60) + "e", 400},
      {"empty body and title", "", "", 200},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a client id of its own; with a shared one, a later save could be answered as
    // a repeat of an earlier page.
    Reply reply = save("limit-" + std::to_string(n++), c.body, c.title);
    EXPECT_EQ(reply.status, c.status) << reply.raw.substr(0, 200);
    if (c.status == 400) {
      EXPECT_TRUE(is_error_sentence(reply.body.value("error", ""))) << reply.raw;
    }
  }
}

TEST_F(PairedTest, PhotoIsStoredAndWrittenOutForAPerson) {
  std::string entry_id = save("with-photo").body.at("entry_id");
  Reply reply = photo(entry_id, to_base64(sample_jpeg()));
  EXPECT_EQ(reply.status, 200) << reply.raw;
  // Bytes after the end of the picture are accepted, and 65535 is the largest side a JPEG's 16-bit
  // size field can hold. PhotoRefusals tries 65536.
  EXPECT_EQ(photo(entry_id, to_base64(sample_jpeg() + "xy"), 1, 65535).status, 200);

  fs::path out = dir_.path() / "photos";
  std::string listing = tool({"pages", "--photos", out.string()});
  EXPECT_NE(listing.find(entry_id + "\t"), std::string::npos);
  // The photo count is the last column, so the tab and the line break around it keep 2 from
  // matching inside a longer number.
  EXPECT_NE(listing.find("\t2\n"), std::string::npos) << listing;
  std::ifstream first(out / (entry_id + "-1.jpg"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(first)), {}), sample_jpeg());
  EXPECT_TRUE(fs::exists(out / (entry_id + "-2.jpg")));
}

// A photo key is matched within its page only. The cases build on one another, as each count
// includes the photos stored by the rows before it, so their order matters.
TEST_F(PairedTest, APhotoSentAgainWithItsKeyIsStoredOnce) {
  std::string entry_id = save("keyed").body.at("entry_id");
  std::string other_entry = save("another").body.at("entry_id");
  auto keyed = [&](const std::string& entry, const json& key, const std::string& bytes = sample_jpeg()) {
    json request = {{"action", "photo"},        {"token", token_}, {"entry_id", entry},
                    {"jpeg", to_base64(bytes)}, {"width", 4},      {"height", 3}};
    // A null key is left out of the request altogether, which is how a client that knows no keys
    // would send it.
    if (!key.is_null()) request["photo_key"] = key;
    return call(request);
  };
  struct Case {
    const char* name;
    std::string entry;
    json key;
    int held_keyed, held_another;  // photos each page holds afterwards
  };
  const Case cases[] = {
      {"a first photo", entry_id, "keyed/0", 1, 0},
      {"the same photo after a lost answer", entry_id, "keyed/0", 1, 0},
      {"the page's next photo", entry_id, "keyed/1", 2, 0},
      {"the same key on another page", other_entry, "keyed/0", 2, 1},
      {"no key, as older clients send", entry_id, nullptr, 3, 1},
      {"no key again: nothing to match it by", entry_id, nullptr, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = keyed(c.entry, c.key);
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.body, (json{{"ok", true}})) << "a repeat is answered as the first copy was";
    std::string listing = tool({"pages"});
    std::istringstream lines(listing);
    // Maps each row's first column, the client id, to its last, the photo count. The header row
    // lands in the map too, but under a key that is not looked up.
    std::map<std::string, int> held;
    for (std::string line; std::getline(lines, line);)
      held[line.substr(0, line.find('\t'))] = std::atoi(line.substr(line.rfind('\t') + 1).c_str());
    EXPECT_EQ(held["keyed"], c.held_keyed) << listing;
    EXPECT_EQ(held["another"], c.held_another) << listing;
  }

  // A repeat keeps the first copy, whatever it carries.
  EXPECT_EQ(keyed(entry_id, "keyed/1", sample_jpeg() + "later").status, 200);
  fs::path out = dir_.path() / "photos";
  tool({"pages", "--photos", out.string()});
  // Files are numbered by arrival, so "-2.jpg" is the photo that first came with "keyed/1". Had
  // the repeat replaced it, the file would end in "later".
  std::ifstream second(out / (entry_id + "-2.jpg"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(second)), {}), sample_jpeg());

  const std::pair<const char*, json> refused[] = {
      {"a number", 7},
      {"empty", ""},
      {"an object", json::object()},
      {"201 bytes", std::string(201, 'k')},
  };
  for (const auto& [name, key] : refused) {
    SCOPED_TRACE(name);
    Reply reply = keyed(entry_id, key);
    EXPECT_EQ(reply.status, 400) << reply.raw;
    EXPECT_EQ(reply.body.value("error", ""), "photo_key must be a text of 1 to 200 bytes.");
  }
  // The longest key allowed, one byte shorter than the last one refused above.
  EXPECT_EQ(keyed(entry_id, std::string(200, 'k')).status, 200);
}

// Each case spoils one thing in an otherwise good request, so its status can be traced to that. An
// unknown page gives 404 and too large a photo 413; the other cases give 400.
TEST_F(PairedTest, PhotoRefusals) {
  std::string entry_id = save("refusals").body.at("entry_id");
  const std::string png = "\x89PNG\r\n\x1a\n0000";
  struct Case {
    const char* name;
    std::string entry_id, jpeg;
    json width, height;
    int status;
  };
  const std::string good = to_base64(sample_jpeg());
  // photo() puts both sizes into every request, so the nullptr height travels as a JSON null. The
  // oversized text has a length divisible by four and is valid base64, but decodes to zero bytes,
  // which are no JPEG: getting 413 and not 400 shows that size is judged first.
  const Case cases[] = {
      {"not a jpeg", entry_id, to_base64(png), 10, 10, 400},
      {"empty", entry_id, "", 10, 10, 400},
      {"not base64", entry_id, "/9j/4AAQ!!!=", 10, 10, 400},
      {"a data url", entry_id, "data:image/jpeg;base64," + good, 10, 10, 400},
      {"unknown entry", "6f1c3a52-8d7e-4b1a-9c3d-2e4f5a6b7c8d", good, 10, 10, 404},
      {"width a text", entry_id, good, "640", 10, 400},
      {"width zero", entry_id, good, 0, 10, 400},
      {"height a fraction", entry_id, good, 10, 1.5, 400},
      {"height past what a jpeg can say", entry_id, good, 10, 65536, 400},
      {"height missing", entry_id, good, 10, nullptr, 400},
      {"over the size limit", entry_id, std::string(12 * 1024 * 1024 + 4, 'A'), 10, 10, 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = photo(c.entry_id, c.jpeg, c.width, c.height);
    EXPECT_EQ(reply.status, c.status) << reply.raw;
    EXPECT_TRUE(is_error_sentence(reply.body.value("error", ""))) << reply.raw;
  }
  // The page saved at the top is the only one, so a row ending in 0 means that none of the cases
  // left a photo behind.
  std::string listing = tool({"pages"});
  EXPECT_NE(listing.find("\t0\n"), std::string::npos) << "no refused photo may be stored: " << listing;
}

// Where a case names a paired action it mostly carries the valid token, so the 400 is owed to the
// malformed member and not to a missing pairing.
TEST_F(PairedTest, MalformedRequestsGet400WithAnErrorSentence) {
  const std::string t = token_;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not json", "{\"action\": \"state\","},
      {"an array", "[\"state\"]"},
      {"a text", "\"state\""},
      {"no action", json{{"token", t}}.dump()},
      {"unknown action", json{{"action", "delete"}, {"token", t}}.dump()},
      {"action a number", json{{"action", 1}, {"token", t}}.dump()},
      {"claim code a number", json{{"action", "claim"}, {"code", 123456}, {"device_name", "d"}}.dump()},
      {"claim without device name", json{{"action", "claim"}, {"code", "ABCDEF"}}.dump()},
      {"state token a number", json{{"action", "state"}, {"token", 5}}.dump()},
      {"save body a number",
       json{{"action", "save"}, {"token", t}, {"client_id", "c"}, {"body", 1}, {"title", ""}}.dump()},
      {"save title null",
       json{{"action", "save"}, {"token", t}, {"client_id", "c"}, {"body", ""}, {"title", nullptr}}.dump()},
      {"save without client id",
       json{{"action", "save"}, {"token", t}, {"body", ""}, {"title", ""}}.dump()},
      {"photo entry id a number", json{{"action", "photo"},
                                       {"token", t},
                                       {"entry_id", 7},
                                       {"jpeg", "/9g="},
                                       {"width", 1},
                                       {"height", 1}}
                                      .dump()},
      {"photo jpeg an array", json{{"action", "photo"},
                                   {"token", t},
                                   {"entry_id", "e"},
                                   {"jpeg", json::array()},
                                   {"width", 1},
                                   {"height", 1}}
                                  .dump()},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    // Sent as raw text rather than through call(), since the first case is cut-off JSON that no
    // json value could produce.
    Reply reply = post(*client_, body);
    EXPECT_EQ(reply.status, 400) << reply.raw;
    EXPECT_TRUE(is_error_sentence(reply.body.value("error", ""))) << reply.raw;
  }
  // The save cases carry a working token, so an empty listing shows that they were refused before
  // anything was stored.
  std::string listing = tool({"pages"});
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << "only the header: " << listing;
}
