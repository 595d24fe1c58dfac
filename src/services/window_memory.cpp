#include "services/window_memory.hpp"

#include "services/private_file.hpp"
#include "services/window_geometry.hpp"

namespace dorvelle::services {

WindowPositionMemory::WindowPositionMemory(platform::Platform& platform, std::filesystem::path file,
                                           std::set<std::string, std::less<>> untracked)
    : platform_(platform), file_(std::move(file)), untracked_(std::move(untracked)), writer_(file_) {
  if (auto text = read_whole_file(file_)) records_ = parse_window_state(*text);
}

WindowPositionMemory::~WindowPositionMemory() {
  cancel_settle();
  for (const auto& [label, left] : left_monitor_) platform_.cancel_timer(left.timer);
}

bool WindowPositionMemory::tracked(const platform::Window& window) const {
  return !untracked_.contains(window.label());
}

void WindowPositionMemory::refresh(platform::Window& window) {
  // Where a window stands for a monitor that went away is not its place.
  if (displaced_.contains(window.label())) return;
  auto& r = records_[window.label()];
  if (auto at = window.outer_position()) r.x = at->x, r.y = at->y;
  if (auto size = window.outer_size(); size && size->width > 0 && size->height > 0) {
    r.width = static_cast<std::uint32_t>(size->width);
    r.height = static_cast<std::uint32_t>(size->height);
  }
  note_monitor(window, r);
}

void WindowPositionMemory::note_monitor(platform::Window& window, WindowRecord& r) {
  auto monitor = window.current_monitor();
  if (!monitor || !*monitor || (*monitor)->name.empty()) return;
  const auto& m = **monitor;
  r.monitor = m.name;
  r.monitor_x = to_coordinate(std::int64_t{r.x} - m.position.x);
  r.monitor_y = to_coordinate(std::int64_t{r.y} - m.position.y);
}

void WindowPositionMemory::see_monitors(const std::vector<platform::Monitor>& monitors) {
  for (const auto& m : monitors) seen_monitors_[m.name] = m;
}

void WindowPositionMemory::move_unrecorded(platform::Window& window, platform::Position to) {
  restored_[window.label()] = to;
  if (!window.set_position(to)) restored_.erase(window.label());
}

// A record from before monitors had names, or from a restore: the monitor
// that held its middle.
void WindowPositionMemory::name_monitor(WindowRecord& r) const {
  if (!r.monitor.empty()) return;
  const std::int64_t mid_x = std::int64_t{r.x} + r.width / 2;
  const std::int64_t mid_y = std::int64_t{r.y} + r.height / 2;
  for (const auto& [name, m] : seen_monitors_) {
    if (name.empty() || !on_monitor(m, mid_x, mid_y)) continue;
    r.monitor = name;
    r.monitor_x = to_coordinate(std::int64_t{r.x} - m.position.x);
    r.monitor_y = to_coordinate(std::int64_t{r.y} - m.position.y);
  }
}

void WindowPositionMemory::remember_left(const std::string& label, const WindowRecord& before) {
  if (auto old = left_monitor_.find(label); old != left_monitor_.end())
    platform_.cancel_timer(old->second.timer);
  const auto timer = platform_.start_timer(kMonitorLeftFor, [this, label] { left_monitor_.erase(label); });
  left_monitor_[label] = LeftMonitor{before, timer};
}

void WindowPositionMemory::monitors_changed() {
  const auto monitors = platform_.monitors();
  const auto primary = platform_.primary_monitor();
  for (auto* window : platform_.windows()) {
    if (!tracked(*window)) continue;
    auto it = records_.find(window->label());
    if (it == records_.end()) continue;
    WindowRecord& r = it->second;
    // Moved off a monitor that is gone now: that move was the compositor's.
    if (auto left = left_monitor_.find(window->label()); left != left_monitor_.end()) {
      if (!monitor_named(monitors, left->second.record.monitor)) r = left->second.record;
      platform_.cancel_timer(left->second.timer);
      left_monitor_.erase(left);
    }
    name_monitor(r);
    if (r.monitor.empty()) continue;
    const auto size = window->outer_size();
    if (displaced_.contains(window->label()) && !monitor_named(monitors, r.monitor)) {
      // XWayland names an output that comes back anew (XWAYLAND2 for
      // XWAYLAND1): a monitor first seen now, of the gone one's size, is
      // taken for it.
      const auto gone = seen_monitors_.find(r.monitor);
      for (const auto& m : monitors) {
        if (gone == seen_monitors_.end() || seen_monitors_.contains(m.name) || m.size != gone->second.size)
          continue;
        r.monitor = m.name;
        break;
      }
    }
    if (monitor_named(monitors, r.monitor)) {
      // Its monitor is back: so is the window, at its own place.
      if (displaced_.erase(window->label()) == 0) continue;
      if (auto target = restore_position(r, monitors, size ? std::optional(*size) : std::nullopt))
        move_unrecorded(*window, *target);
      continue;
    }
    const auto gone = seen_monitors_.find(r.monitor);
    if (monitors.empty() || gone == seen_monitors_.end()) continue;
    const platform::Monitor& to = primary ? *primary : monitors.front();
    const platform::Size now = size && size->width > 0 && size->height > 0
                                   ? *size
                                   : platform::Size{static_cast<std::int32_t>(r.width),
                                                    static_cast<std::int32_t>(r.height)};
    // The recorded place, with the window's bottom-right corner where it was.
    platform::Position at{r.x, r.y};
    if (r.width > 0 && r.height > 0)
      at = {to_coordinate(std::int64_t{r.x} + r.width - now.width),
            to_coordinate(std::int64_t{r.y} + r.height - now.height)};
    displaced_.insert(window->label());
    move_unrecorded(*window, same_corner(at, now, gone->second.work_area, to.work_area));
  }
  see_monitors(monitors);
}

void WindowPositionMemory::window_ready(platform::Window& window) {
  if (!tracked(window)) return;
  see_monitors(platform_.monitors());
  std::optional<WindowRecord> saved;
  if (auto it = records_.find(window.label()); it != records_.end() && !it->second.is_default())
    saved = it->second;
  if (saved) {
    auto size = window.outer_size();
    auto target = restore_position(*saved, platform_.monitors(),
                                   size ? std::optional(*size) : std::nullopt);
    if (target) {
      // The platform reports this move while it is made or on a later turn
      // (X11 answers with configure events); either way it is not recorded.
      restored_[window.label()] = *target;
      if (!window.set_position(*target)) restored_.erase(window.label());
    }
    return;
  }
  auto& r = records_[window.label()];
  r = WindowRecord{};
  refresh(window);
}

void WindowPositionMemory::window_moved(platform::Window& window, platform::Position to) {
  if (!tracked(window)) return;
  if (auto restored = restored_.find(window.label()); restored != restored_.end()) {
    // The first report after the restore settles it: the restore itself, or
    // a move made since, which counts.
    const bool is_restore = restored->second == to;
    restored_.erase(restored);
    if (is_restore) return;
  }
  if (auto minimized = window.is_minimized(); minimized && *minimized) return;
  if (displaced_.contains(window.label())) return;
  auto& r = records_[window.label()];
  WindowRecord before = r;
  name_monitor(before);
  r.prev_x = r.x;
  r.prev_y = r.y;
  r.x = to.x;
  r.y = to.y;
  if (auto size = window.outer_size(); size && size->width > 0 && size->height > 0) {
    r.width = static_cast<std::uint32_t>(size->width);
    r.height = static_cast<std::uint32_t>(size->height);
  }
  note_monitor(window, r);
  if (!before.monitor.empty() && before.monitor != r.monitor) remember_left(window.label(), before);
  // A session that ends without an orderly exit (a logout that takes the
  // display first) still finds the place the window settled at.
  write_when_settled();
}

void WindowPositionMemory::window_close_requested(platform::Window& window) {
  if (!tracked(window)) return;
  restored_.erase(window.label());
  refresh(window);
  write_when_settled();
}

void WindowPositionMemory::refresh_all() {
  for (auto* window : platform_.windows())
    if (tracked(*window)) refresh(*window);
}

void WindowPositionMemory::write_when_settled() {
  cancel_settle();
  settle_ = platform_.start_timer(kSettleDelay, [this] {
    settle_.reset();
    refresh_all();
    auto text = format_window_state(records_);
    if (text == settled_) return;
    settled_ = text;
    writer_.write_later(std::move(text));
  });
}

void WindowPositionMemory::cancel_settle() {
  if (settle_) platform_.cancel_timer(*settle_);
  settle_.reset();
}

Status WindowPositionMemory::write() {
  cancel_settle();
  refresh_all();
  return writer_.write_now(format_window_state(records_));
}

Status WindowPositionMemory::write_recorded() {
  cancel_settle();
  return writer_.write_now(format_window_state(records_));
}

std::optional<WindowRecord> WindowPositionMemory::record(std::string_view label) const {
  auto it = records_.find(label);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

}  // namespace dorvelle::services
