#pragma once
// The program's own images, carried as decoded pixels.
#include "platform/platform.hpp"

namespace dorvelle::shell {

platform::Image tray_icon();    // 22 x 22, a template silhouette
platform::Image window_icon();  // 32 x 32, the default window icon

}  // namespace dorvelle::shell
