#include "platform/gtk/layer_surface.hpp"

#include "platform/gtk/signals.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace dorvelle::platform::gtk {

bool LayerSurface::wanted(const WindowDefinition& definition) {
  return definition.always_on_top && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) &&
         gtk_layer_is_supported();
}

LayerSurface::LayerSurface(GtkWindow* window, GtkWidget* view, const WindowDefinition& definition,
                           std::function<void()> moved)
    : moved_(std::move(moved)), window_(window), view_(view) {
  gtk_layer_init_for_window(window_);
  resize(static_cast<int>(std::lround(definition.size.width)),
         static_cast<int>(std::lround(definition.size.height)));
  gtk_layer_set_namespace(window_, "dorvelle");
  // The top layer is over every window but below a full-screen one, which
  // is the step aside; the overlay is over everything.
  gtk_layer_set_layer(window_, definition.step_aside_for_fullscreen ? GTK_LAYER_SHELL_LAYER_TOP
                                                                    : GTK_LAYER_SHELL_LAYER_OVERLAY);
  // The keyboard is offered only once the surface is pressed (the banana
  // tapped, a field clicked), and withdrawn once it moves on: sway gives it
  // to any surface that may take it, as soon as it may.
  gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  connect<signals::FocusOutEvent>(GTK_WIDGET(window_), on_focus_out, this);
  GdkDisplay* display = gdk_display_get_default();
  monitor_ = gdk_display_get_primary_monitor(display);
  if (!monitor_ && gdk_display_get_n_monitors(display) > 0) monitor_ = gdk_display_get_monitor(display, 0);
  if (monitor_) gtk_layer_set_monitor(window_, monitor_);
  apply();
  connect<signals::PressEvent>(view_, on_press, this);
  connect<signals::MotionEvent>(view_, on_motion, this);
  connect<signals::ReleaseEvent>(view_, on_release, this);
}

LayerSurface::~LayerSurface() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
}

gboolean LayerSurface::on_press(GtkWidget*, GdkEventButton*, LayerSurface* self) {
  gtk_layer_set_keyboard_mode(self->window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  return FALSE;
}

gboolean LayerSurface::on_focus_out(GtkWidget*, GdkEventFocus*, LayerSurface* self) {
  gtk_layer_set_keyboard_mode(self->window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  return FALSE;
}

GdkMonitor* LayerSurface::monitor() const { return monitor_; }

GdkRectangle LayerSurface::frame() const {
  GdkRectangle area{0, 0, 0, 0};
  if (monitor_) gdk_monitor_get_geometry(monitor_, &area);
  const int x = right_ ? area.x + area.width - margin_x_ - width_ : area.x + margin_x_;
  const int y = bottom_ ? area.y + area.height - margin_y_ - height_ : area.y + margin_y_;
  return {x, y, width_, height_};
}

void LayerSurface::move_to(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* at = gdk_display_get_monitor_at_point(display, x + width_ / 2, y + height_ / 2);
  if (at && at != monitor_) {
    monitor_ = at;
    gtk_layer_set_monitor(window_, monitor_);
  }
  GdkRectangle area{0, 0, 0, 0};
  if (monitor_) gdk_monitor_get_geometry(monitor_, &area);
  // Anchored to the nearer edge on each axis.
  const int left = x - area.x;
  const int right = area.x + area.width - (x + width_);
  const int top = y - area.y;
  const int bottom = area.y + area.height - (y + height_);
  right_ = right < left;
  bottom_ = bottom < top;
  margin_x_ = right_ ? right : left;
  margin_y_ = bottom_ ? bottom : top;
  apply();
}

void LayerSurface::resize(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  // GTK holds a window's drawing until the size it asked for is configured,
  // and a layer surface configured at the size it already has is never told
  // so: asked of the window itself, the size is the one it has.
  gtk_widget_set_size_request(GTK_WIDGET(window_), width_, height_);
}

void LayerSurface::apply() {
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, !right_);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_RIGHT, right_);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, !bottom_);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_BOTTOM, bottom_);
  gtk_layer_set_margin(window_, right_ ? GTK_LAYER_SHELL_EDGE_RIGHT : GTK_LAYER_SHELL_EDGE_LEFT, margin_x_);
  gtk_layer_set_margin(window_, bottom_ ? GTK_LAYER_SHELL_EDGE_BOTTOM : GTK_LAYER_SHELL_EDGE_TOP,
                       margin_y_);
  gtk_layer_set_margin(window_, right_ ? GTK_LAYER_SHELL_EDGE_LEFT : GTK_LAYER_SHELL_EDGE_RIGHT, 0);
  gtk_layer_set_margin(window_, bottom_ ? GTK_LAYER_SHELL_EDGE_TOP : GTK_LAYER_SHELL_EDGE_BOTTOM, 0);
  // The margins take effect with the surface's next commit, which comes
  // with its next frame: a still view would not draw one.
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

// No compositor moves a layer surface for its client: the surface follows
// the pointer itself, by its margins, while the press's implicit grab keeps
// the pointer's events coming outside it. sway reports a grabbed pointer
// against where the surface stood at the press, however it moved since; and
// GDK does not know where a layer surface stands, so its root coordinates
// are those shifted by a constant. The pointer's travel since the press is
// the surface's.
Status LayerSurface::begin_drag(int button, int root_x, int root_y) {
  if (button == 0) return fail("no button is pressed");
  const GdkRectangle at = frame();
  drag_ = {button, root_x, root_y, at.x, at.y};
  return {};
}

void LayerSurface::follow(double root_x, double root_y) {
  const int x = drag_.from_x + static_cast<int>(std::lround(root_x)) - drag_.grip_x;
  const int y = drag_.from_y + static_cast<int>(std::lround(root_y)) - drag_.grip_y;
  const GdkRectangle at = frame();
  if (x == at.x && y == at.y) return;
  move_to(x, y);
  if (moved_) moved_();
}

gboolean LayerSurface::on_motion(GtkWidget*, GdkEventMotion* event, LayerSurface* self) {
  if (self->drag_.button == 0) return FALSE;
  self->follow(event->x_root, event->y_root);
  // The view saw the press turn into a drag; the rest is the window's.
  return TRUE;
}

gboolean LayerSurface::on_release(GtkWidget*, GdkEventButton* event, LayerSurface* self) {
  if (self->drag_.button == 0 || static_cast<int>(event->button) != self->drag_.button) return FALSE;
  self->follow(event->x_root, event->y_root);
  self->drag_ = {};
  // The view hears the release too: a press ends there for it.
  return FALSE;
}

}  // namespace dorvelle::platform::gtk
