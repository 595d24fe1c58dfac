#pragma once
// The real backend on Linux: GTK 3 windows, WebKitGTK 4.1 webviews, GLib's
// main loop and GtkStatusIcon items.
#include <memory>

#include "platform/platform.hpp"

namespace dorvelle::platform {

// Fails when there is no display to open.
Result<std::unique_ptr<Platform>> make_gtk_platform();

}  // namespace dorvelle::platform
