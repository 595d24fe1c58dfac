// The banana kept for the start: drawn on the desk before its page, only
// when the store holds a whole picture for today, of the app's own sheets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge_fixture.hpp"
#include "content/content_table.hpp"
#include "services/paths.hpp"
#include "shell/opening_sprite.hpp"

using dorvelle::testing::app_sheet;
using dorvelle::testing::BridgeTest;
using nlohmann::json;

namespace {

// A whole picture that is accepted, for the refused cases below to spoil one piece at a time. A
// day gives only its cell's corner and its own look; the cell's size, the scale and the place come
// from the frame. The numbers agree: a cell of 256 at scale 0.46875 is 120 wide, as the box and
// the size say.
json opening() {
  return {{"v", 1},
          {"sheet", app_sheet()},
          {"frame",
           {{"cell", {{"x", 256}, {"y", 0}, {"width", 256}, {"height", 256}}},
            {"scale", 0.46875},
            {"box", {{"width", 120}, {"height", 120}}},
            {"right", 8},
            {"bottom", 6},
            {"size", {{"width", 120}, {"height", 120}}},
            {"enter", {{"from_x", 60}, {"ms", 600}, {"elapsed_ms", 0}, {"ease", {0.2, 0.8, 0.2, 1}}}}}},
          {"days",
           {{"2026-12-16",
             {{"cell", {{"x", 0}, {"y", 0}}},
              {"offset", {{"x", 0}, {"y", 0}}},
              {"mirrored", false},
              {"opacity", 1}}},
            {"2026-12-19",
             {{"cell", {{"x", 1024}, {"y", 0}}},
              {"offset", {{"x", 3}, {"y", -2}}},
              {"mirrored", true},
              {"opacity", 0.7}}}}}};
}

}  // namespace

TEST(LocalDayKey, IsTheLocalCalendarDay) {
  // The value is copied before the first setenv, which may overwrite what getenv points to. After
  // that the pointer serves only to tell an unset zone from an empty one, so that the end of the
  // test can put back either.
  const char* zone = std::getenv("TZ");
  const std::string was = zone ? zone : "";
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  // 2026-12-15 12:00 UTC is already the next day at UTC+14.
  EXPECT_EQ(dorvelle::shell::local_day_key(1797336000), "2026-12-16");
  // New York is five hours behind UTC in December, so the same instant is 07:00 on the 15th. tzset
  // makes the C library take up the changed variable before the next conversion.
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(dorvelle::shell::local_day_key(1797336000), "2026-12-15");
  if (zone)
    setenv("TZ", was.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(BridgeTest, TheKeptOpeningPictureShowsOnlyWhenWholeAndForToday) {
  ASSERT_FALSE(app_sheet().empty());
  auto store = *stores.open(dorvelle::services::kStoreFileName);
  // Puts one value in an emptied store. The reset matters for the unpaired case: without it the
  // token of the case before would still be there. A string goes in as it stands, so a case can
  // hold broken text; anything else is dumped first, so json(1) is kept as the text 1.
  const auto kept = [&](const json& value, bool paired = true) {
    store->reset();
    if (paired) store->set("token", "t0k3n");
    store->set(dorvelle::shell::kOpeningKey, value.is_string() ? value : json(value.dump()));
  };
  // Both fields are cleared first, so a sprite or sheet seen afterwards comes from this call and
  // not from the one before.
  const auto shown = [&](std::string_view day) {
    desk->sprite.reset();
    desk->sprite_sheet.clear();
    dorvelle::shell::show_opening_sprite(*desk, *store, day);
    return desk->sprite;
  };

  // Today's look over the frame's place: the day three days on is mirrored and dim.
  kept(opening());
  auto later = shown("2026-12-19");
  ASSERT_TRUE(later);
  EXPECT_TRUE(desk->sprite_sheet.starts_with("\x89PNG"));
  // The day's corner with the frame's width: the day itself names no width.
  EXPECT_EQ(later->cell.x, 1024);
  EXPECT_EQ(later->cell.width, 256);
  EXPECT_EQ(later->offset_x, 3);
  EXPECT_TRUE(later->mirrored);
  EXPECT_EQ(later->opacity, 0.7);
  EXPECT_EQ(later->right, 8);
  EXPECT_EQ(later->enter_ms, 600);
  EXPECT_EQ(later->enter_elapsed_ms, 0);

  // Each change works on a fresh opening(), so no damage carries over into the next row.
  const auto with = [](const std::function<void(json&)>& change) {
    json o = opening();
    change(o);
    return o;
  };
  // The defaults leave a row nothing wrong but what it names: a token is present and the day is
  // one that opening() holds.
  struct Case {
    const char* what;
    json value;
    bool paired = true;
    std::string_view day = "2026-12-16";
  } cases[] = {
      {"no day kept for today", opening(), true, "2026-12-17"},
      {"unpaired", opening(), false},
      {"not JSON", json("{\"v\":1,"), true},
      {"another version", with([](json& o) { o["v"] = 2; })},
      {"a sheet the app does not carry", with([](json& o) { o["sheet"] = "/index.html"; })},
      {"a path out of the content", with([](json& o) { o["sheet"] = "/assets/../index.html"; })},
      {"a frame without its size", with([](json& o) { o["frame"].erase("size"); })},
      {"a day without its cell", with([](json& o) { o["days"]["2026-12-16"].erase("cell"); })},
      {"a day's opacity as text", with([](json& o) { o["days"]["2026-12-16"]["opacity"] = "1"; })},
      {"days as a list", with([](json& o) { o["days"] = json::array(); })},
      // Kept values of another type, as a hand edit or another version
      // leaves them: no picture, and no exception.
      {"the version as text", with([](json& o) { o["v"] = "1"; })},
      {"the version null", with([](json& o) { o["v"] = nullptr; })},
      {"the version in a list", with([](json& o) { o["v"] = json::array({1}); })},
      {"the version a fraction", with([](json& o) { o["v"] = 1.5; })},
      {"no version", with([](json& o) { o.erase("v"); })},
      {"the sheet a number", with([](json& o) { o["sheet"] = 7; })},
      {"the frame as text", with([](json& o) { o["frame"] = "frame"; })},
      {"the frame's cell a list", with([](json& o) {
         o["frame"]["cell"] = json::array({0, 0, 256, 256});
       })},
      {"the frame's mirroring as text", with([](json& o) { o["frame"]["mirrored"] = "no"; })},
      {"the frame's scale null", with([](json& o) { o["frame"]["scale"] = nullptr; })},
      {"the frame's ease too short", with([](json& o) { o["frame"]["enter"]["ease"] = json::array({1}); })},
      {"a day as a number", with([](json& o) { o["days"]["2026-12-16"] = 1; })},
      {"a day's cell as text", with([](json& o) { o["days"]["2026-12-16"]["cell"] = "0,0"; })},
      {"a day's offset a list", with([](json& o) {
         // The same two zeros the day already has, so only the form differs.
         o["days"]["2026-12-16"]["offset"] = json::array({0, 0});
       })},
      {"a day's mirroring as text", with([](json& o) { o["days"]["2026-12-16"]["mirrored"] = "true"; })},
      {"the kept text a number", json(1)},
      {"the kept text null", json("null")},
      {"the kept text a list", json("[1]")},
  };
  for (const Case& c : cases) {
    kept(c.value, c.paired);
    EXPECT_FALSE(shown(c.day)) << c.what;
  }
  // Not even a text: the store's value itself of another type.
  for (const json& value : {json(1), json(nullptr), json::array({1}), opening()}) {
    // kept() would turn these values into text, so the store is filled by hand. The last value is
    // the whole picture as an object, refused only because it is no string.
    store->reset();
    store->set("token", "t0k3n");
    store->set(dorvelle::shell::kOpeningKey, value);
    EXPECT_FALSE(shown("2026-12-16")) << value.dump();
  }
}
