#pragma once
// Which of GDK's backends the app runs on. X11 lets a client place its
// window and keep it above; compositors that cannot keep an XWayland window
// above (the wlroots family) offer the layer shell instead, which only a
// Wayland client can use.
#include <string>
#include <vector>

namespace dorvelle::platform::gtk {

struct BackendChoice {
  bool wayland = false;
  std::string reason;
};

// `forced` is DORVELLE_BACKEND ("x11", "wayland" or empty); `globals` the
// interfaces the Wayland compositor announces (empty without one).
BackendChoice choose_backend(const std::string& forced, bool wayland_session,
                             const std::vector<std::string>& globals);

// The interfaces the compositor at WAYLAND_DISPLAY announces; empty when
// there is none to connect to.
std::vector<std::string> wayland_globals();

}  // namespace dorvelle::platform::gtk
