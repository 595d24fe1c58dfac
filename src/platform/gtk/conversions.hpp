#pragma once
// GDK's descriptions turned into the platform's: logical pixels to physical,
// monitors, images.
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

}  // namespace dorvelle::platform::gtk
