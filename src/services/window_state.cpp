/*
 * Remembers where windows stand and puts them back, across restarts and while monitors come and
 * go. Observer calls update a map of records keyed by window label; once moves pause, a timer
 * turns the map into JSON and hands it to a writer thread, while an orderly exit writes on the
 * calling thread. The same map drives restoring: a recorded place is re-anchored to its monitor,
 * then checked against the monitors present. Moves made here are noted beforehand so that their
 * reports are not recorded, and a window pushed off a lost monitor keeps its old record until that
 * monitor returns.
 */
#include "services/window_state.hpp"

#include <algorithm>
#include <limits>

#include "services/paths.hpp"
#include "services/private_file.hpp"
#include "services/store_format.hpp"

namespace dorvelle::services {

namespace {

template <class Int>
bool read_int(const nlohmann::json& record, const char* name, Int& out) {
  auto it = record.find(name);
  if (it == record.end()) return true;  // a missing member keeps its default
  if (!it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(v);
    return true;
  }
  // From parsed text only negative numbers get here; an unsigned `Int` has minimum 0, so a width
  // of -1 fails the lower bound.
  const auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
    return false;
  out = static_cast<Int>(v);
  return true;
}

bool read_string(const nlohmann::json& record, const char* name, std::string& out) {
  auto it = record.find(name);
  if (it == record.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_bool(const nlohmann::json& record, const char* name, bool& out) {
  auto it = record.find(name);
  if (it == record.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowRecord> read_record(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  WindowRecord r;
  const bool ok = read_int(value, "width", r.width) && read_int(value, "height", r.height) &&
                  read_int(value, "x", r.x) && read_int(value, "y", r.y) &&
                  read_int(value, "prev_x", r.prev_x) && read_int(value, "prev_y", r.prev_y) &&
                  read_bool(value, "maximized", r.maximized) && read_bool(value, "visible", r.visible) &&
                  read_bool(value, "decorated", r.decorated) &&
                  read_bool(value, "fullscreen", r.fullscreen) &&
                  read_string(value, "monitor", r.monitor) && read_int(value, "monitor_x", r.monitor_x) &&
                  read_int(value, "monitor_y", r.monitor_y);
  if (!ok) return std::nullopt;
  // A place on a monitor means nothing without the monitor's name (and is
  // not written without it).
  if (r.monitor.empty()) r.monitor_x = r.monitor_y = 0;
  return r;
}

// Right and bottom edges are exclusive, so adjoining monitors share no pixel: on one 1920 wide
// starting at 0, x 1919 is inside and 1920 is not.
bool inside(const platform::Monitor& m, std::int64_t x, std::int64_t y) {
  const std::int64_t left = m.position.x;
  const std::int64_t top = m.position.y;
  return x >= left && x < left + m.size.width && y >= top && y < top + m.size.height;
}

const platform::Monitor* named(const std::vector<platform::Monitor>& monitors, const std::string& name) {
  if (name.empty()) return nullptr;
  for (const auto& m : monitors)
    if (m.name == name) return &m;
  return nullptr;
}

// Coordinates are added in 64 bits and clamped here, so an extreme value from the file sticks at
// the limit instead of wrapping to the opposite sign.
std::int32_t narrow(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

WindowRecords parse_window_state(std::string_view text) {
  auto document = parse_object(text);
  if (!document) return {};
  WindowRecords records;
  for (auto it = document->begin(); it != document->end(); ++it) {
    auto record = read_record(*it);
    if (!record) return {};
    records.emplace(it.key(), *record);
  }
  return records;
}

std::string format_window_state(const WindowRecords& records) {
  // Ordered so each record's members come out in their documented order.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, r] : records) {
    document[label] = nlohmann::ordered_json{{"width", r.width},
                                             {"height", r.height},
                                             {"x", r.x},
                                             {"y", r.y},
                                             {"prev_x", r.prev_x},
                                             {"prev_y", r.prev_y},
                                             {"maximized", r.maximized},
                                             {"visible", r.visible},
                                             {"decorated", r.decorated},
                                             {"fullscreen", r.fullscreen}};
    // Older files have no monitor; one not known is left out as they do.
    if (!r.monitor.empty()) {
      document[label]["monitor"] = r.monitor;
      document[label]["monitor_x"] = r.monitor_x;
      document[label]["monitor_y"] = r.monitor_y;
    }
  }
  return format_document(document);
}

platform::Position same_corner(platform::Position at, platform::Size size, const platform::Rect& from,
                               const platform::Rect& to) {
  const auto along = [](std::int64_t at, std::int64_t extent, std::int64_t from, std::int64_t from_extent,
                        std::int64_t to, std::int64_t to_extent) {
    const std::int64_t before = at - from;
    const std::int64_t after = from + from_extent - (at + extent);
    // On an axis from 0 to 1920, a window at 1500 with extent 400 has 1500 before it and 20 after,
    // so the far edge is nearer; on a target from 0 to 1280 it lands at 1280 - 20 - 400 = 860. A
    // tie goes to the near edge.
    std::int64_t v = before <= after ? to + before : to + to_extent - after - extent;
    // Kept inside; one larger than the area keeps its far edge in.
    v = std::min(v, to + to_extent - extent);
    // The lower bound is normally the area's start. For an extent of 1500 in an area from 0 to
    // 1280 it becomes -220, so the overhang falls on the near side.
    return narrow(std::max(v, std::min<std::int64_t>(to, to + to_extent - extent)));
  };
  return {along(at.x, size.width, from.position.x, from.size.width, to.position.x, to.size.width),
          along(at.y, size.height, from.position.y, from.size.height, to.position.y, to.size.height)};
}

namespace {

// The record as it stands on its monitor where that is still there (it may
// have been laid out elsewhere since).
WindowRecord on_its_monitor(WindowRecord r, const std::vector<platform::Monitor>& monitors) {
  // With no name, or with that monitor absent, the absolute coordinates stand as recorded. If the
  // monitor's left edge went from 1920 to 2560, a window recorded at 2000 with offset 80 gets x
  // 2640.
  if (const auto* m = named(monitors, r.monitor)) {
    const std::int32_t x = narrow(std::int64_t{m->position.x} + r.monitor_x);
    const std::int32_t y = narrow(std::int64_t{m->position.y} + r.monitor_y);
    // Reads the old `r.x`, so it must come before the assignment below; when x goes from 2000 to
    // 2640, the previous position shifts by the same 640.
    r.prev_x = narrow(std::int64_t{r.prev_x} + x - r.x);
    r.prev_y = narrow(std::int64_t{r.prev_y} + y - r.y);
    r.x = x, r.y = y;
  }
  return r;
}

}  // namespace

std::optional<platform::Position> restore_position(const WindowRecord& record,
                                                   const std::vector<platform::Monitor>& monitors,
                                                   std::optional<platform::Size> current) {
  const WindowRecord r = on_its_monitor(record, monitors);
  const std::int64_t left = r.x, top = r.y;
  const std::int64_t right = left + r.width, bottom = top + r.height;
  // The corners of the window's own pixels: one whose edge only touches a
  // monitor has none on it.
  const std::int64_t last_x = r.width > 0 ? right - 1 : left;
  const std::int64_t last_y = r.height > 0 ? bottom - 1 : top;
  bool on_screen = false;
  for (const auto& m : monitors) {
    if (inside(m, left, top) || inside(m, last_x, top) || inside(m, left, last_y) ||
        inside(m, last_x, last_y)) {
      on_screen = true;
      break;
    }
  }
  if (!on_screen) return std::nullopt;
  if (r.maximized) return platform::Position{r.prev_x, r.prev_y};
  // Put the bottom-right corner back: the window starts at its defined size
  // and the desk view grows or shrinks it around that corner.
  if (r.width > 0 && r.height > 0 && current && current->width > 0 && current->height > 0) {
    // A record at x 1000 with width 800 ends at 1800; a window now 600 wide goes to 1200, which
    // puts its right edge at 1800 again.
    return platform::Position{static_cast<std::int32_t>(right - current->width),
                              static_cast<std::int32_t>(bottom - current->height)};
  }
  return platform::Position{r.x, r.y};
}

// `thread_` is the last member declared, so the lock, conditions and flags that `run` uses exist
// before the thread starts.
BackgroundFileWriter::BackgroundFileWriter(std::filesystem::path file)
    : file_(std::move(file)), thread_([this] { run(); }) {}

// A write already under way is completed: `join` waits until `run` has retaken the lock and seen
// `stopping_`.
BackgroundFileWriter::~BackgroundFileWriter() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundFileWriter::write_later(std::string text) {
  {
    std::lock_guard guard(lock_);
    waiting_ = std::move(text);
  }
  wake_.notify_all();
}

Status BackgroundFileWriter::write_now(const std::string& text) {
  {
    std::unique_lock guard(lock_);
    // Dropping the older text first keeps the thread from writing it after this newer one.
    waiting_.reset();
    idle_.wait(guard, [this] { return !writing_; });
    // Claims the file before the lock is released. `run` and other callers hold off while the flag
    // is set, so two writes do not overlap.
    writing_ = true;
  }
  Status status = put(text);
  {
    std::lock_guard guard(lock_);
    writing_ = false;
  }
  idle_.notify_all();
  // A text queued during this write was held back by `writing_`, so the thread must be woken to
  // check its condition again.
  wake_.notify_all();
  return status;
}

// `run` clears `waiting_` and sets `writing_` under one hold of the lock, so a text passing from
// queued to being written leaves no gap that looks idle.
void BackgroundFileWriter::wait_until_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return !waiting_ && !writing_; });
}

Status BackgroundFileWriter::put(const std::string& text) const {
  if (auto made = create_private_directories(file_.parent_path()); !made) return made;
  return write_file_atomically(file_, text, kPrivateFileMode);
}

void BackgroundFileWriter::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    // The condition is checked before sleeping, so a text or stop request that came during the
    // last write is noticed even though its notification found nobody waiting.
    wake_.wait(guard, [this] { return stopping_ || (waiting_ && !writing_); });
    if (stopping_) return;
    std::string text = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    guard.unlock();
    static_cast<void>(put(text));  // the position memory reports nothing
    guard.lock();
    writing_ = false;
    idle_.notify_all();
  }
}

// `writer_` is built from the member `file_`, declared before it, because the parameter has been
// moved from by then. A file that cannot be read leaves the records empty.
WindowPositionMemory::WindowPositionMemory(platform::Platform& platform, std::filesystem::path file,
                                           std::set<std::string, std::less<>> untracked)
    : platform_(platform), file_(std::move(file)), untracked_(std::move(untracked)), writer_(file_) {
  if (auto text = read_whole_file(file_)) records_ = parse_window_state(*text);
}

// The timer callbacks capture `this`, so pending ones are cancelled before the members go.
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
  // Relies on `r.x` and `r.y` being updated first, as both callers do; x 2000 on a monitor
  // starting at 1920 gives 80.
  r.monitor_x = narrow(std::int64_t{r.x} - m.position.x);
  r.monitor_y = narrow(std::int64_t{r.y} - m.position.y);
}

void WindowPositionMemory::see_monitors(const std::vector<platform::Monitor>& monitors) {
  // Entries are replaced but not removed, so a vanished monitor's size and work area stay
  // available to `monitors_changed`.
  for (const auto& m : monitors) seen_monitors_[m.name] = m;
}

void WindowPositionMemory::move_unrecorded(platform::Window& window, platform::Position to) {
  // Noted before the call because the report may arrive while it runs. If the move fails the note
  // goes, or a later real move to that spot would be ignored.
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
    if (name.empty() || !inside(m, mid_x, mid_y)) continue;
    r.monitor = name;
    r.monitor_x = narrow(std::int64_t{r.x} - m.position.x);
    r.monitor_y = narrow(std::int64_t{r.y} - m.position.y);
  }
}

void WindowPositionMemory::remember_left(const std::string& label, const WindowRecord& before) {
  // Without the cancel, the earlier timer would fire and erase the newer entry before its own time
  // is up.
  if (auto old = left_monitor_.find(label); old != left_monitor_.end())
    platform_.cancel_timer(old->second.timer);
  const auto timer = platform_.start_timer(kMonitorLeftFor, [this, label] { left_monitor_.erase(label); });
  left_monitor_[label] = LeftMonitor{before, timer};
}

// `see_monitors` runs last, so throughout the loop `seen_monitors_` still holds what was known
// before this call; that is how a new monitor is told from a known one.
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
      // `window_moved` has already recorded the new monitor by now, so the earlier record is put
      // back. If the old monitor is still listed, the move counts and the record stands.
      if (!named(monitors, left->second.record.monitor)) r = left->second.record;
      platform_.cancel_timer(left->second.timer);
      left_monitor_.erase(left);
    }
    name_monitor(r);
    if (r.monitor.empty()) continue;
    const auto size = window->outer_size();
    if (displaced_.contains(window->label()) && !named(monitors, r.monitor)) {
      // XWayland names an output that comes back anew (XWAYLAND2 for
      // XWAYLAND1): a monitor first seen now, of the gone one's size, is
      // taken for it.
      const auto gone = seen_monitors_.find(r.monitor);
      for (const auto& m : monitors) {
        if (gone == seen_monitors_.end() || seen_monitors_.contains(m.name) || m.size != gone->second.size)
          continue;
        // Only the name changes; the offsets stay, and `restore_position` applies them to the new
        // monitor's origin.
        r.monitor = m.name;
        break;
      }
    }
    if (named(monitors, r.monitor)) {
      // Its monitor is back: so is the window, at its own place.
      if (displaced_.erase(window->label()) == 0) continue;
      if (auto target = restore_position(r, monitors, size ? std::optional(*size) : std::nullopt))
        move_unrecorded(*window, *target);
      continue;
    }
    const auto gone = seen_monitors_.find(r.monitor);
    // Moving needs both a monitor to go to and the lost one's work area to measure from.
    if (monitors.empty() || gone == seen_monitors_.end()) continue;
    const platform::Monitor& to = primary ? *primary : monitors.front();
    const platform::Size now = size && size->width > 0 && size->height > 0
                                   ? *size
                                   : platform::Size{static_cast<std::int32_t>(r.width),
                                                    static_cast<std::int32_t>(r.height)};
    // The recorded place, with the window's bottom-right corner where it was.
    platform::Position at{r.x, r.y};
    if (r.width > 0 && r.height > 0)
      at = {narrow(std::int64_t{r.x} + r.width - now.width),
            narrow(std::int64_t{r.y} + r.height - now.height)};
    // Marked before the move, so that reports of it and later refreshes leave the recorded place
    // alone.
    displaced_.insert(window->label());
    move_unrecorded(*window, same_corner(at, now, gone->second.work_area, to.work_area));
  }
  see_monitors(monitors);
}

void WindowPositionMemory::window_ready(platform::Window& window) {
  if (!tracked(window)) return;
  see_monitors(platform_.monitors());
  std::optional<WindowRecord> saved;
  // A default record counts as unsaved: the window stays where it is and is recorded afresh.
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
  // A failed query counts as not minimized, so the move is still recorded.
  if (auto minimized = window.is_minimized(); minimized && *minimized) return;
  if (displaced_.contains(window.label())) return;
  auto& r = records_[window.label()];
  // Copied before the fields change, then given a monitor if it has none, so the comparison below
  // can see a crossing.
  WindowRecord before = r;
  name_monitor(before);
  // Keeps one step of history: moving from 100 to 140 leaves `prev_x` at 100 and `x` at 140.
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
  // Each call restarts the delay: moves at 0, 400 and 800 ms lead to one write at about 1800 ms.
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
  // Cancelling first keeps a settled write from being queued behind this one; `write_now` drops a
  // text that is already waiting.
  cancel_settle();
  refresh_all();
  return writer_.write_now(format_window_state(records_));
}

// Leaves out `refresh_all`, which would query the windows; recorded moves are already in the map.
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
