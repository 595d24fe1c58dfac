// Where a window takes pointer presses. A see-through window would otherwise
// take every press over its whole box, even where nothing of it shows.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib names a type of its own so; ours is the one meant here.
#undef Status

#include <algorithm>
#include <cmath>

#include "platform/gtk/gtk_window.hpp"

namespace dorvelle::platform::gtk {

namespace {

// Far beyond any screen, and small enough that GDK's scaling of it to device
// pixels stays an int.
constexpr double kFarthest = 1 << 20;

int clamped(double v) { return static_cast<int>(std::clamp(v, -kFarthest, kFarthest)); }

// The whole pixels a rectangle touches: the edge pixels of a part take
// presses as well.
cairo_rectangle_int_t covering(const LogicalRect& r) {
  const int left = clamped(std::floor(r.x));
  const int top = clamped(std::floor(r.y));
  const int right = clamped(std::ceil(r.x + r.width));
  const int bottom = clamped(std::ceil(r.y + r.height));
  return {left, top, right - left, bottom - top};
}

}  // namespace

Status GtkWindowImpl::set_input_region(const std::vector<LogicalRect>& region) {
  if (!window_.get()) return fail("window gone");
  GtkWidget* widget = GTK_WIDGET(window_.get());
  if (!gdk_display_supports_input_shapes(gtk_widget_get_display(widget)))
    return fail("the display does not shape input");
  InputShape shape(cairo_region_create());
  for (const LogicalRect& r : region) {
    if (!(r.width > 0 && r.height > 0)) continue;
    const cairo_rectangle_int_t pixels = covering(r);
    cairo_region_union_rectangle(shape.get(), &pixels);
  }
  // Nothing to take presses is never asked for: a window no one can click
  // could not be dragged back or opened again.
  if (cairo_region_is_empty(shape.get())) shape.reset();
  input_shape_ = std::move(shape);
  apply_input_shape();
  return {};
}

// GDK takes the region in the window's own (logical) pixels and scales it to
// the device's.
void GtkWindowImpl::apply_input_shape() {
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window_.get()), input_shape_.get());
}

// A reparenting window manager (openbox) shapes its frame after the window
// inside when that window's shape changes, not when it frames a window
// shaped already: under one that takes over later (a restart of the
// desktop's, `--replace`) the new frame would take presses over the whole
// box. So the shape is set again each time the window is put in another
// frame. (The screen's window-manager-changed comes before that frame is.)
void GtkWindowImpl::follow_reparenting() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_window_add_filter(gdk, on_x_event, this);
}

void GtkWindowImpl::stop_following_reparenting() {
  GdkWindow* gdk = window_.get() ? gtk_widget_get_window(GTK_WIDGET(window_.get())) : nullptr;
  if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_window_remove_filter(gdk, on_x_event, this);
}

GdkFilterReturn GtkWindowImpl::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == ReparentNotify && self->window_.get() && self->input_shape_ &&
      event->xreparent.window == GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(self->window_.get()))))
    self->apply_input_shape();
  return GDK_FILTER_CONTINUE;
}

}  // namespace dorvelle::platform::gtk
