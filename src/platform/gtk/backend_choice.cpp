#include "platform/gtk/backend_choice.hpp"

#include <wayland-client.h>

#include <algorithm>

namespace dorvelle::platform::gtk {

namespace {

bool offers(const std::vector<std::string>& globals, std::string_view prefix) {
  return std::any_of(globals.begin(), globals.end(), [&](const std::string& g) {
    return std::string_view(g).substr(0, prefix.size()) == prefix;
  });
}

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kListener{on_global, on_global_remove};

}  // namespace

BackendChoice choose_backend(const std::string& forced, bool wayland_session,
                             const std::vector<std::string>& globals) {
  if (forced == "x11") return {false, "DORVELLE_BACKEND=x11"};
  if (forced == "wayland") return {true, "DORVELLE_BACKEND=wayland"};
  if (!wayland_session) return {false, "not a Wayland session"};
  if (globals.empty()) return {false, "the Wayland compositor did not answer"};
  if (!offers(globals, "zwlr_layer_shell_v1")) return {false, "the compositor offers no layer shell"};
  // KWin keeps XWayland windows above and on every desktop as asked, and
  // lets them be placed: its X11 path is the measured one. Its Plasma
  // globals mark it (sway offers some of KDE's other protocols too).
  if (offers(globals, "org_kde_plasma_")) return {false, "KWin honours keep-above for X11 windows"};
  return {true, "the compositor offers the layer shell and cannot keep an X11 window above"};
}

std::vector<std::string> wayland_globals() {
  std::vector<std::string> globals;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &globals);
  if (wl_display_roundtrip(display) < 0) globals.clear();
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return globals;
}

}  // namespace dorvelle::platform::gtk
