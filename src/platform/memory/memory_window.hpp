#pragma once
// A window of the in-process platform: it records what was asked of it and
// answers from what a test set, as a window under X11 would.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dorvelle::platform {

class MemoryPlatform;

// The area two rectangles share, in square pixels.
std::int64_t overlap(const Rect& a, const Rect& b);

class MemoryWindow final : public Window {
 public:
  MemoryWindow(MemoryPlatform& platform, WindowDefinition definition, Position position, double scale);

  const std::string& label() const override { return definition_.label; }
  Result<Position> outer_position() const override;
  Result<Position> inner_position() const override;
  Result<Size> outer_size() const override;
  Result<Size> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::string> title() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_always_on_top() const override;
  Result<Theme> theme() const override;
  Result<bool> is_fullscreen() const override { return fullscreen; }
  // As on GTK: a window held at its size cannot be maximised.
  Result<bool> is_maximizable() const override { return definition_.resizable; }
  Result<bool> is_minimizable() const override { return minimizable; }
  Result<bool> is_closable() const override { return closable; }
  Result<bool> is_enabled() const override { return enabled; }
  Status set_size(LogicalSize size) override;
  Status set_position(Position position) override;
  Status set_bounds(Position position, LogicalSize size) override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  Status toggle_maximize() override;
  Status start_drag() override;
  Status set_skip_taskbar(bool skip) override;
  Status set_input_region(const std::vector<LogicalRect>& region) override;
  Status set_sprite_sheet(std::string_view png) override;
  Status show_sprite(const SpriteFrame& frame) override;
  Status hide_sprite() override;
  Status close() override;
  void evaluate_script(const std::string& script) override;

  // What tests look at and set.
  const WindowDefinition& definition() const { return definition_; }
  std::vector<std::string> calls;    // every change asked, in order
  std::vector<std::string> scripts;  // every script evaluated
  Position position;                 // outer top-left, physical
  LogicalSize logical_size;
  double scale = 1.0;
  bool visible = true;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool skip_taskbar = false;
  std::vector<LogicalRect> input_region;  // empty: the whole window
  std::string sprite_sheet;               // the bytes last given
  std::optional<SpriteFrame> sprite;      // the frame shown, if any
  bool fullscreen = false;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool fail_size = false;     // outer/inner size queries fail
  bool fail_monitor = false;  // current monitor query fails
  bool fail_changes = false;  // every change fails
  void minimize() { minimized = true; }
  // The desktop's close request (the window manager's close button).
  void request_close();
  // A move the user made (a drag): reported to the observers later.
  void user_move(Position to);

 private:
  friend class MemoryPlatform;
  Status change(std::string what);
  // As X11 does: the window manager confirms each change with a configure
  // event on a later turn; each one reports the position if it is new.
  void configure_later();
  void configured();
  MemoryPlatform& platform_;
  WindowDefinition definition_;
  std::optional<Position> reported_;
  bool closing_ = false;  // asked to close: no lookup by label finds it
};

}  // namespace dorvelle::platform
