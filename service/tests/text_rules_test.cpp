// The small text rules the actions rest on.
#include <gtest/gtest.h>

#include "actions.h"
#include "base64.h"
#include "day_keys.h"
#include "json_text.h"

TEST(Base64Test, DecodesStrictStandardBase64Only) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"/9j/", std::string("\xff\xd8\xff")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"YQ", std::nullopt},        // padding left off
      {"YQ=a", std::nullopt},      // padding inside
      {"YQ==YWJj", std::nullopt},  // padding before the end
      {"====", std::nullopt},
      {"Y===", std::nullopt},  // more padding than a group can have
      {"YWJjZA==", std::string("abcd")},
      {"YW Jj", std::nullopt},
      {"-_-_", std::nullopt},  // the URL-safe alphabet
      {"YWJj\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64(c.text), c.bytes);
  }
}

TEST(DayKeyTest, OnlyRealDatesInTheLongForm) {
  for (const char* good : {"2025-03-10", "2024-02-29", "2000-02-29", "1999-12-31"})
    EXPECT_TRUE(is_day_key(good)) << good;
  for (const char* bad : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-04-31", "2025-3-10",
                          "2025/03/10", "20250310", "2025-03-10 ", "+025-03-10", ""})
    EXPECT_FALSE(is_day_key(bad)) << bad;
}

TEST(Utf16LengthTest, CountsAsTheViewsCount) {
  EXPECT_EQ(utf16_length(""), 0);
  EXPECT_EQ(utf16_length("abc"), 3);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1);          // é
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1);      // €
  EXPECT_EQ(utf16_length("\xF0\x9F\x8D\x8C"), 2);  // a banana, outside the basic plane
}

// The reading page's replies are written without the library's serializer:
// byte for byte what it writes, people's odd text included.
TEST(JsonTextTest, WritesWhatTheLibraryWrites) {
  using json = nlohmann::ordered_json;
  std::vector<std::string> texts = {
      "",
      "plain words",
      "quote \" backslash \\ slash /",
      std::string("controls \b\f\n\r\t \x01\x1f\x7f and a nul ") + '\0' + " inside",
      "caf\xc3\xa9, \xe2\x82\xac, \xf0\x9f\x8d\x8c, \xef\xbf\xbf, \xf4\x8f\xbf\xbf",
      "a lone continuation \x80 here",
      "cut short \xe2\x82",
      "\xc3",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "a surrogate \xed\xa0\x80 and past the end \xf4\x90\x80\x80",
      "\xff\xfe",
      "mixed \xc3\xa9\xc3 then \"quoted\"\n",
  };
  // Each kind of byte that is not copied as it is, at each place within and
  // across a run of plain text, which is skipped eight bytes at a time.
  for (std::string odd : {"\"", "\\", "\x1f", "\n", "\xc3\xa9", "\xc3", "\x80"})
    for (std::size_t at = 0; at <= 17; ++at)
      texts.push_back(std::string(at, 'a') + odd + std::string(9, 'b'));
  for (const std::string& text : texts) {
    SCOPED_TRACE(json(text).dump(-1, ' ', true, json::error_handler_t::replace));
    const json value = {{"id", text},
                        {text, json::array({text, 1, -2, 3.5, true, false, nullptr})},
                        {"n", std::uint64_t{18446744073709551615ULL}},
                        {"empty", json::object()},
                        {"none", json::array()}};
    EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
}
