#include "platform/gtk/conversions.hpp"

namespace dorvelle::platform::gtk {

Monitor describe(GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor m;
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.position = {to_physical(geometry.x, scale), to_physical(geometry.y, scale)};
  m.size = {to_physical(geometry.width, scale), to_physical(geometry.height, scale)};
  m.work_area = {{to_physical(work.x, scale), to_physical(work.y, scale)},
                 {to_physical(work.width, scale), to_physical(work.height, scale)}};
  m.scale_factor = scale;
  return m;
}

Ref<GdkPixbuf> pixbuf_from(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  return adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                         image.height, image.width * 4));
}

}  // namespace dorvelle::platform::gtk
