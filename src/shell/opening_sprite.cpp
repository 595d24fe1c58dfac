#include "shell/opening_sprite.hpp"

#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"
#include "shell/sprite_timeline.hpp"

namespace dorvelle::shell {

using nlohmann::json;

std::string local_day_key(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

void show_opening_sprite(platform::Window& desk, const services::SettingsStore& store,
                         std::string_view today) {
  if (!store.has("token")) return;
  const auto kept = store.get(kOpeningKey);
  if (!kept || !kept->is_string()) return;
  const json opening = json::parse(kept->get<std::string>(), nullptr, false);
  // Every member's type is looked at before it is taken: a kept value of
  // another type (a hand edit, an older or newer view) is no picture, never
  // an exception at every start.
  if (!opening.is_object() || !opening.contains("v") || !opening["v"].is_number() || opening["v"] != 1 ||
      !opening.contains("sheet") || !opening["sheet"].is_string() || !opening.contains("days") ||
      !opening["days"].is_object())
    return;
  const json& days = opening["days"];
  const auto day = days.find(std::string(today));
  if (day == days.end() || !day->is_object()) return;
  auto frame = sprite_frame(opening.value("frame", json()));
  if (!frame) return;
  // The day's own look over the frame's place, size and shadow.
  const json& look = *day;
  const auto steps = sprite_steps(json::array(
      {{{"after_ms", 0}, {"cell", look.value("cell", json())}, {"offset", look.value("offset", json())}}}));
  if (!steps || !look.contains("mirrored") || !look["mirrored"].is_boolean() || !look.contains("opacity") ||
      !look["opacity"].is_number())
    return;
  frame->cell.x = steps->front().cell_x;
  frame->cell.y = steps->front().cell_y;
  frame->offset_x = steps->front().offset_x;
  frame->offset_y = steps->front().offset_y;
  frame->mirrored = look["mirrored"].get<bool>();
  frame->opacity = look["opacity"].get<double>();
  frame->enter_elapsed_ms = 0;
  const auto sheet = app_sprite_sheet(opening["sheet"].get<std::string>());
  // The view paints the banana itself once loaded: a picture missing until
  // then is said, not fatal.
  if (!sheet) return;
  if (auto taken = desk.set_sprite_sheet(*sheet); !taken)
    return log::if_failed("desk", "the opening picture's sheet was not taken", taken);
  log::if_failed("desk", "the opening picture was not shown", desk.show_sprite(*frame));
}

}  // namespace dorvelle::shell
