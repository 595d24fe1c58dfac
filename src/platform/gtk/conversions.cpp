/*
 * Reads monitors and theme settings from GDK and GTK and copies raw RGBA images into pixbufs; the
 * three functions keep no state and do not call one another.
 */
#include "platform/gtk/conversions.hpp"

#include <string_view>

namespace dorvelle::platform::gtk {

// GDK gives positions and sizes in logical pixels, so each is multiplied by this monitor's own
// scale: at scale 2, a 1920 by 1080 area at x 1920 becomes 3840 by 2160 at x 3840.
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
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so the
  // result outlives both the image and this local handle.
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  return adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                         image.width * 4));
}

// GTK_THEME ("name" or "name:variant") overrides the settings.
Theme theme_of(GtkWidget* widget) {
  const auto dark_name = [](std::string_view name) {
    constexpr std::string_view suffix = "-dark";
    if (name.size() < suffix.size()) return false;
    return bool(
        g_ascii_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0);
  };
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced) {
    const std::string_view value(forced);
    const auto colon = value.find(':');
    // With a colon the variant alone decides: "Foo-dark:light" is light, while "Foo-dark" without
    // one goes by its ending.
    if (colon != std::string_view::npos)
      return value.substr(colon + 1) == "dark" ? Theme::dark : Theme::light;
    return dark_name(value) ? Theme::dark : Theme::light;
  }
  gboolean prefer_dark = FALSE;
  g_autofree gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  return prefer_dark || (name && dark_name(name)) ? Theme::dark : Theme::light;
}

}  // namespace dorvelle::platform::gtk
