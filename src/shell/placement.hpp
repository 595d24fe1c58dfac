#pragma once
// Moving the desk window into a corner of its monitor's work area, and doing
// so once per user on the first run.
#include <cstdint>

#include "platform/platform.hpp"

namespace dorvelle::services {
class SettingsStores;
}  // namespace dorvelle::services

namespace dorvelle::shell {

enum class Corner : int { bottom_right = 0, bottom_left = 1, top_right = 2, top_left = 3 };

inline constexpr platform::Size kFallbackWindowSize{720, 260};
inline constexpr const char* kParkedKey = "parked";

// 12 points in physical pixels, truncated toward zero.
std::int32_t corner_margin(double scale_factor);

// The outer top-left that puts a window of `window` size into `corner` of
// `work_area`. 32-bit arithmetic, no clamping: a window larger than the work
// area sticks out on the far side.
platform::Position corner_position(const platform::Rect& work_area, double scale_factor,
                                   platform::Size window, Corner corner);

// Gives up silently when the window's monitor is unknown; a refused move is
// ignored.
void place_in_corner(platform::Window& window, Corner corner);

// Where a window resized from `old_size` to `new_size` goes so that its
// bottom-right corner stays put, pulled back inside `work_area` when there is
// one; a window larger than the area keeps its right and bottom edges inside.
platform::Position anchor_position(platform::Position old_position, platform::Size old_size,
                                   platform::Size new_size, const platform::Rect* work_area);

// Resizes to `size` (logical) around the bottom-right corner in one change,
// worked out from the geometry last asked for, so the result never depends on
// when the system applies it.
Status resize_anchored(platform::Window& window, platform::LogicalSize size);

// Bottom right, unless the store already says the window was parked; then
// records "parked" (saved by the store's own scheduled save). Fails only
// when the store cannot be opened.
Status first_run_placement(platform::Window& desk, services::SettingsStores& stores);

}  // namespace dorvelle::shell
