#pragma once
// A keep-above window as a layer-shell surface, where the compositor cannot
// keep an X11 window above (the wlroots family): it stands in the layer
// over every window on its output and every workspace, anchored to the
// nearer corner so a resize keeps that corner by construction. Its place
// is its output and margins; the global position the shell works with is
// read from and written to those.
#include <gtk/gtk.h>

#include <functional>

#include "platform/window.hpp"

namespace dorvelle::platform::gtk {

class LayerSurface {
 public:
  // Whether a window of this definition becomes one: a keep-above window
  // on a Wayland display whose compositor speaks the layer shell.
  static bool wanted(const WindowDefinition& definition);

  // Before `window` is realised. `view` is the widget taking its pointer
  // events; `moved` runs after each change of place.
  LayerSurface(GtkWindow* window, GtkWidget* view, const WindowDefinition& definition,
               std::function<void()> moved);
  ~LayerSurface();
  LayerSurface(const LayerSurface&) = delete;
  LayerSurface& operator=(const LayerSurface&) = delete;

  // Logical pixels, global: where the surface stands and its size.
  GdkRectangle frame() const;
  GdkMonitor* monitor() const;
  void move_to(int x, int y);
  // The anchored corner stays.
  void resize(int width, int height);
  // Follows the pointer while the press at (root_x, root_y) is held.
  Status begin_drag(int button, int root_x, int root_y);

 private:
  void apply();
  static gboolean on_press(GtkWidget*, GdkEventButton*, LayerSurface* self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, LayerSurface* self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, LayerSurface* self);
  static gboolean on_release(GtkWidget*, GdkEventButton*, LayerSurface* self);
  void follow(double root_x, double root_y);

  std::function<void()> moved_;
  GtkWindow* window_;              // borrowed: the window's, which ends this first
  GtkWidget* view_;                // borrowed: the window's view, likewise
  GdkMonitor* monitor_ = nullptr;  // GDK's, for as long as the display lives
  bool right_ = true;
  bool bottom_ = true;
  int margin_x_ = 12;
  int margin_y_ = 12;
  int width_ = 1;
  int height_ = 1;
  struct Drag {
    int button = 0;
    int grip_x = 0;
    int grip_y = 0;
    int from_x = 0;  // the surface's place at the press
    int from_y = 0;
  } drag_;
};

}  // namespace dorvelle::platform::gtk
