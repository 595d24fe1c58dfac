/*
 * Simulates a window in memory: queries answer from plain fields, and nothing is drawn. Setters go
 * through change(), which logs the request and may refuse it, and they update their fields only
 * when it succeeds. Moves and resizes then post a callback to the platform's loop, which tells
 * observers the position if it differs from the last one reported. Closing also finishes on the
 * loop, where the platform destroys the window.
 */
#include "platform/memory/memory_window.hpp"

#include "platform/log.hpp"
#include "platform/memory/memory_platform.hpp"

#include <cmath>

namespace dorvelle::platform {

// The definition is moved last: members initialise in declaration order, and definition_ is
// declared after the fields that read the parameter. A window defined as focused but not visible
// starts unfocused.
MemoryWindow::MemoryWindow(MemoryPlatform& platform, WindowDefinition definition, Position at,
                           double scale_factor)
    : position(at),
      logical_size(definition.size),
      scale(scale_factor),
      visible(definition.visible),
      focused(definition.visible && definition.focused),
      skip_taskbar(definition.skip_taskbar),
      platform_(platform),
      definition_(std::move(definition)) {}

Result<Position> MemoryWindow::outer_position() const { return position; }
Result<Position> MemoryWindow::inner_position() const { return position; }

Result<Size> MemoryWindow::outer_size() const {
  if (fail_size) return fail("size unavailable");
  return Size{static_cast<std::int32_t>(std::lround(logical_size.width * scale)),
              static_cast<std::int32_t>(std::lround(logical_size.height * scale))};
}

Result<Size> MemoryWindow::inner_size() const { return outer_size(); }
Result<double> MemoryWindow::scale_factor() const { return scale; }

Result<std::optional<Monitor>> MemoryWindow::current_monitor() const {
  if (fail_monitor) return fail("monitor unavailable");
  // With fail_size set, a single pixel at the window's position stands in, so a monitor can still
  // be found.
  const Size size = outer_size().value_or(Size{1, 1});
  const Rect frame{position, size};
  std::optional<Monitor> best;
  std::int64_t best_area = 0;
  for (const auto& m : platform_.monitor_list) {
    const auto area = overlap(frame, Rect{m.position, m.size});
    // Strictly greater, so on a tie the monitor listed first wins, and a window that overlaps none
    // yields an empty optional rather than an error.
    if (area > best_area) best = m, best_area = area;
  }
  return best;
}

Result<std::string> MemoryWindow::title() const { return definition_.title; }
Result<bool> MemoryWindow::is_visible() const { return visible; }
Result<bool> MemoryWindow::is_focused() const { return focused; }
Result<bool> MemoryWindow::is_minimized() const { return minimized; }
Result<bool> MemoryWindow::is_maximized() const { return maximized; }
Result<bool> MemoryWindow::is_decorated() const { return definition_.decorations; }
Result<bool> MemoryWindow::is_resizable() const { return definition_.resizable; }
Result<bool> MemoryWindow::is_always_on_top() const { return definition_.always_on_top; }
Result<Theme> MemoryWindow::theme() const { return platform_.theme; }

// The request is logged before the refusal check, so calls also holds changes that failed.
Status MemoryWindow::change(std::string what) {
  calls.push_back(std::move(what));
  if (fail_changes) return fail("refused");
  return {};
}

Status MemoryWindow::set_size(LogicalSize size) {
  auto status = change("set_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
  if (!status) return status;
  logical_size = size;
  configure_later();
  return status;
}

Status MemoryWindow::set_position(Position to) {
  auto status = change("set_position " + std::to_string(to.x) + "," + std::to_string(to.y));
  if (!status) return status;
  // Queries answer the request at once, as the GTK backend's do.
  position = to;
  configure_later();
  return status;
}

Status MemoryWindow::set_bounds(Position to, LogicalSize size) {
  auto status = change("set_bounds " + std::to_string(to.x) + "," + std::to_string(to.y) + " " +
                       std::to_string(size.width) + "x" + std::to_string(size.height));
  if (!status) return status;
  logical_size = size;
  position = to;
  configure_later();
  return status;
}

// Bypasses change(): a user's move leaves no entry in calls and still works while fail_changes is
// set.
void MemoryWindow::user_move(Position to) {
  position = to;
  configure_later();
}

void MemoryWindow::configure_later() {
  // The window may be gone by then.
  platform_.post([platform = &platform_, self = this] {
    if (platform->holds(self)) self->configured();
  });
}

void MemoryWindow::configured() {
  // Moves to A and then B before the loop turns queue two callbacks: the first reports B, the
  // second stops here. As reported_ starts empty, the first callback reports even an unmoved
  // window, for example after set_size.
  if (reported_ == position) return;
  reported_ = position;
  // A copy, so every observer gets the same position even if one of them moves the window.
  const Position at = position;
  platform_.observers().each([&](WindowObserver& o) { o.window_moved(*this, at); });
}

Status MemoryWindow::show() {
  auto status = change("show");
  if (status) visible = true;
  return status;
}

Status MemoryWindow::hide() {
  auto status = change("hide");
  // Hiding drops focus as well, and show() does not bring it back.
  if (status) visible = false, focused = false;
  return status;
}

Status MemoryWindow::set_focus() {
  auto status = change("set_focus");
  if (status) focused = true;
  return status;
}

Status MemoryWindow::unminimize() {
  auto status = change("unminimize");
  if (status) minimized = false;
  return status;
}

Status MemoryWindow::toggle_maximize() {
  auto status = change("toggle_maximize");
  if (status) maximized = !maximized;
  return status;
}

Status MemoryWindow::start_drag() { return change("start_drag"); }

Status MemoryWindow::set_skip_taskbar(bool skip) {
  auto status = change(skip ? "skip_taskbar on" : "skip_taskbar off");
  if (status) skip_taskbar = skip;
  return status;
}

Status MemoryWindow::set_input_region(const std::vector<LogicalRect>& region) {
  auto status = change("set_input_region " + std::to_string(region.size()));
  if (status) input_region = region;
  return status;
}

// The in-memory window decodes nothing: any bytes are a sheet.
Status MemoryWindow::set_sprite_sheet(std::string_view png) {
  auto status = change("set_sprite_sheet " + std::to_string(png.size()));
  if (status) sprite_sheet = png;
  return status;
}

Status MemoryWindow::show_sprite(const SpriteFrame& frame) {
  // Checked before change(), so a frame asked for without a sheet is not logged in calls.
  if (sprite_sheet.empty()) return fail("no sprite sheet");
  auto status = change("show_sprite");
  if (!status) return status;
  const bool other = !sprite || sprite->cell.x != frame.cell.x || sprite->cell.y != frame.cell.y ||
                     sprite->offset_x != frame.offset_x || sprite->offset_y != frame.offset_y;
  sprite = frame;
  // Observers hear only of a new cell or offset. Since hide_sprite() clears the stored frame,
  // showing the same one again afterwards is reported.
  if (other) platform_.observers().each([&](WindowObserver& o) { o.sprite_shown(*this, frame); });
  return status;
}

Status MemoryWindow::hide_sprite() {
  auto status = change("hide_sprite");
  if (status) sprite.reset();
  return status;
}

Status MemoryWindow::close() {
  auto status = change("close");
  // A repeated close is logged and succeeds, but neither notifies observers nor queues a second
  // destroy.
  if (!status || closing_) return status;
  // Set before observers run, so one that calls close() again returns early instead of recursing.
  closing_ = true;
  platform_.observers().each([&](WindowObserver& o) { o.window_close_requested(*this); });
  // Posted rather than done here, so the window outlives the observers' calls and this function's
  // return.
  platform_.post([p = &platform_, self = this] { p->destroy(self); });
  return status;
}

void MemoryWindow::request_close() {
  // Hiding this way never tells observers of a close request and leaves the window usable.
  if (definition_.close_request_hides)
    log::if_failed("window", "a window asked to close was not hidden", hide());
  else
    log::if_failed("window", "a window asked to close did not", close());
}

// Scripts are only recorded, never run, and fail_changes does not affect them.
void MemoryWindow::evaluate_script(const std::string& script) { scripts.push_back(script); }

}  // namespace dorvelle::platform
