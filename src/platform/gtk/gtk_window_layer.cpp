// The window's part in the layer-shell path: the surface holds the place,

#include "platform/gtk/signals.hpp"
// the window its content and size.
#include <gdk/gdkwayland.h>

#include <cmath>

#include "platform/gtk/gtk_platform_impl.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace dorvelle::platform::gtk {

void GtkWindowImpl::make_wayland_window(const WindowDefinition& definition) {
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_.get())))) return;
  if (LayerSurface::wanted(definition)) {
    layer_ = std::make_unique<LayerSurface>(window_.get(), web_->widget(), definition,
                                            [this] { tell_if_moved(); });
    return;
  }
  if (!definition.resizable || definition.decorations) return;
  // A tiling compositor floats a window of one fixed size as it maps and
  // tiles the others: a sheet is held at its size for its first map, and
  // may be resized once it floats.
  const int width = static_cast<int>(std::lround(definition.size.width));
  const int height = static_cast<int>(std::lround(definition.size.height));
  hold_size(width, height);
  min_size_ = definition.min_size.value_or(definition.size);
  connect_after<signals::Draw>(GTK_WIDGET(window_.get()), on_first_draw, this);
}

// The compositor decides at the surface's first commit with content, which
// follows the first draw: the size is let go on the loop's next turn.
gboolean GtkWindowImpl::on_first_draw(GtkWidget*, cairo_t*, GtkWindowImpl* self) {
  g_signal_handlers_disconnect_by_func(self->window_.get(), reinterpret_cast<gpointer>(on_first_draw),
                                       self);
  self->platform_.post([platform = &self->platform_, label = self->label_] {
    auto* window = static_cast<GtkWindowImpl*>(platform->window(label));
    if (!window || !window->window_.get()) return;
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(window->min_size_->width));
    hints.min_height = static_cast<int>(std::lround(window->min_size_->height));
    gtk_window_set_geometry_hints(window->window_.get(), nullptr, &hints, GDK_HINT_MIN_SIZE);
  });
  return FALSE;
}

Status GtkWindowImpl::set_layer_bounds(std::optional<Position> position, std::optional<LogicalSize> size) {
  const int s = scale();
  if (size) {
    const int width = static_cast<int>(std::lround(size->width));
    const int height = static_cast<int>(std::lround(size->height));
    if (!resizable_) hold_size(width, height);
    gtk_window_resize(window_.get(), width, height);
    layer_->resize(width, height);
  }
  if (position) layer_->move_to(position->x / s, position->y / s);
  tell_if_moved();
  return {};
}

}  // namespace dorvelle::platform::gtk
