#pragma once
// A window of the platform: what it is made from, what may be asked of it
// and what it tells. The threading rules are platform.hpp's.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/result.hpp"

namespace dorvelle::platform {

// Whether the desktop draws the window light or dark.
enum class Theme { light, dark };

struct WindowDefinition {
  std::string label;
  std::string url;  // full address the webview starts at
  std::string title;
  // What screen readers call the window and its view; empty: the title.
  std::string accessible_name;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  // See-through parts of the view change while it runs (content moving or
  // vanishing over nothing), and the content is laid out from the bottom.
  // Some webviews need extra work to keep such parts clean.
  bool clear_moving_content = false;
  // A still see-through margin around the content (a shadow), which
  // repaints of the whole content paint again; the content is laid out from
  // the top. Some webviews need extra work to keep it as first drawn.
  bool clear_margin = false;
  bool shadow = true;
  bool always_on_top = false;
  bool all_workspaces = false;
  // An always-on-top window that goes below while the active window is
  // full-screen on its monitor (a film, slides, a game), and comes back
  // above when that ends. Showing and hiding it work as before.
  bool step_aside_for_fullscreen = false;
  bool skip_taskbar = false;
  // In the taskbar, the pager and the window switcher even under the
  // accessory policy: a window someone must be able to find again while it
  // is open.
  bool always_listed = false;
  // A close request from the desktop (the window manager's close, Alt+F4)
  // hides the window instead; Window::close still closes it.
  bool close_request_hides = false;
  bool visible = true;
  bool focused = true;
};

// A picture the window draws over its view: one cell of a sheet of pictures,
// scaled without smoothing, so that a sprite which changes often costs no
// repaint of the view (in some webviews a repaint of see-through content is
// the dearest thing a window does). Lengths are logical pixels unless said.
struct SpriteFrame {
  LogicalRect cell;     // in the sheet's pixels
  double scale = 1;     // box pixels per sheet pixel
  double offset_x = 0;  // where the cell's corner lands in the box, box pixels
  double offset_y = 0;
  LogicalSize box;        // the picture's own pixels; nothing is drawn outside
  bool mirrored = false;  // flipped left to right within the box
  double opacity = 1;
  // Where the box lands, from the view's bottom-right corner (the content
  // holding it is laid out from there), and its size there.
  double right = 0;
  double bottom = 0;
  LogicalSize size;
  // A soft shadow of the picture: offset, blur radius (twice the standard
  // deviation) and colour, in the box's pixels.
  double shadow_x = 0;
  double shadow_y = 0;
  double shadow_blur = 0;
  double shadow_rgba[4] = {0, 0, 0, 0};
  // Comes in from `enter_from_x` pixels to the right and from transparent
  // over `enter_ms`, eased by the cubic Bezier `enter_ease`, of which
  // `enter_elapsed_ms` have passed. No entrance when `enter_ms` is zero.
  double enter_from_x = 0;
  double enter_ms = 0;
  double enter_elapsed_ms = 0;
  double enter_ease[4] = {0, 0, 1, 1};
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<Position> outer_position() const = 0;
  virtual Result<Position> inner_position() const = 0;
  virtual Result<Size> outer_size() const = 0;
  virtual Result<Size> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  virtual Result<std::string> title() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_always_on_top() const = 0;
  virtual Result<Theme> theme() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  // Whether the desktop lets the user maximise, minimise or close the window
  // (through its decorations, keys or menus).
  virtual Result<bool> is_maximizable() const = 0;
  virtual Result<bool> is_minimizable() const = 0;
  virtual Result<bool> is_closable() const = 0;
  // Whether the window takes input.
  virtual Result<bool> is_enabled() const = 0;

  virtual Status set_size(LogicalSize size) = 0;
  virtual Status set_position(Position position) = 0;
  // Position and size in one change, so no one ever sees (or reads back)
  // the one applied without the other.
  virtual Status set_bounds(Position position, LogicalSize size) = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status start_drag() = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  // Where the window takes pointer presses: rectangles of its content in
  // logical pixels; a press anywhere else goes to the window below. An empty
  // list gives the whole window back. Keyboard focus is not affected.
  virtual Status set_input_region(const std::vector<LogicalRect>& region) = 0;
  // The sheet later sprite frames are cut from: PNG bytes. A sheet that does
  // not decode fails and leaves the one before.
  virtual Status set_sprite_sheet(std::string_view png) = 0;
  // Draws a frame over the view, in place of the one before; hide_sprite
  // takes it away. A new document in the view takes it away too.
  virtual Status show_sprite(const SpriteFrame& frame) = 0;
  virtual Status hide_sprite() = 0;
  // Asks the window to close; it goes away on the loop's next turn, and
  // lookups by label no longer find it meanwhile.
  virtual Status close() = 0;

  // Runs script in the window's document; fire and forget.
  virtual void evaluate_script(const std::string& script) = 0;
};

// What the platform tells about windows' lives.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  virtual void window_ready(Window&) {}
  virtual void window_moved(Window&, Position) {}
  virtual void window_close_requested(Window&) {}
  virtual void window_destroyed(const std::string& /*label*/) {}
  // A sprite picture other than the one before reached the window.
  virtual void sprite_shown(Window&, const SpriteFrame&) {}
  // Monitors came, went or were laid out anew.
  virtual void monitors_changed() {}
};

// Several parts watch windows (position memory, the bridge); each is told in
// the order it was added. A copy is walked so an observer may add another.
class WindowObservers {
 public:
  void add(WindowObserver* observer) {
    if (observer) list_.push_back(observer);
  }
  template <class F>
  void each(F&& tell) const {
    const auto copy = list_;
    for (auto* observer : copy) tell(*observer);
  }

 private:
  std::vector<WindowObserver*> list_;
};

}  // namespace dorvelle::platform
