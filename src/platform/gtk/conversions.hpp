#pragma once
// GDK's descriptions turned into the platform's: logical pixels to physical,
// monitors, images, the theme.
#include <gtk/gtk.h>

#include <cstdint>

#include "platform/gtk/handles.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

inline std::int32_t to_physical(int logical, int scale) {
  return static_cast<std::int32_t>(logical * scale);
}

Monitor describe(GdkMonitor* monitor);

// Null unless the image is whole RGBA.
Ref<GdkPixbuf> pixbuf_from(const Image& image);

// Dark where GTK draws the widget dark: a dark variant or a theme named
// "…-dark", or the settings' dark preference.
Theme theme_of(GtkWidget* widget);

}  // namespace dorvelle::platform::gtk
