#pragma once
// The banana the desk last showed, drawn by the window as soon as it is
// made: the desk's page takes a few hundred milliseconds more to start, and
// takes the picture over (the same picture, in the same place).
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "services/settings_store.hpp"

namespace dorvelle::shell {

// The store key the desk keeps its opening picture under: a JSON text of
// {v: 1, sheet, frame, days: {day key: {cell, offset, mirrored, opacity}}},
// the frame's look for each coming local day.
inline constexpr const char* kOpeningKey = "desk.opening";

// The local calendar day of `now` as the views write it, "2026-12-16".
std::string local_day_key(std::time_t now);

// Shows the opening picture kept for `today` on `desk`; nothing, quietly,
// when the store holds none for that day, or no token, or one that does not
// read as a whole picture of the app's own sheets.
void show_opening_sprite(platform::Window& desk, const services::SettingsStore& store,
                         std::string_view today);

}  // namespace dorvelle::shell
