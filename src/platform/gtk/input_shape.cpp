// Where a window takes pointer presses. A see-through window would otherwise
// take every press over its whole box, even where nothing of it shows.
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
  if (!window_) return fail("window gone");
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!gdk_display_supports_input_shapes(gtk_widget_get_display(widget)))
    return fail("the display does not shape input");
  const Ref<cairo_region_t, cairo_region_destroy> shape(cairo_region_create());
  for (const LogicalRect& r : region) {
    if (!(r.width > 0 && r.height > 0)) continue;
    const cairo_rectangle_int_t pixels = covering(r);
    cairo_region_union_rectangle(shape.get(), &pixels);
  }
  // GDK takes the region in the window's own (logical) pixels and scales it
  // to the device's. Nothing to take presses is never asked for: a window no
  // one can click could not be dragged back or opened again.
  gtk_widget_input_shape_combine_region(widget, cairo_region_is_empty(shape.get()) ? nullptr : shape.get());
  return {};
}

}  // namespace dorvelle::platform::gtk
