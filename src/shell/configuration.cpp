#include "shell/configuration.hpp"

namespace dorvelle::shell {

std::string view_url(const Configuration& configuration, const std::string& document) {
  return configuration.origin + "/" + document;
}

bool is_app_address(const Configuration& configuration, const std::string& uri) {
  const std::string prefix = configuration.origin + "/";
  return uri.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> bridge_origins(const Configuration& configuration) {
  if (configuration.dev_server.empty()) return {};
  return {configuration.dev_server};
}

Result<Configuration> build_configuration() {
  Configuration c;
  c.identity.version = DORVELLE_VERSION;
#ifdef DORVELLE_DEV_SERVER
  c.dev_server = "http://localhost:1420";
#endif
  c.origin = c.dev_server.empty() ? c.scheme + "://localhost" : c.dev_server;
  auto& w = c.desk_window;
  w.label = kDeskLabel;
  w.url = view_url(c, "index.html");
  w.title = "Dorvelle";
  w.size = {376, 154};
  w.resizable = false;
  w.decorations = false;
  w.transparent = true;
  w.clear_moving_content = true;  // the banana moves over nothing
  w.shadow = false;
  w.always_on_top = true;
  w.all_workspaces = true;
  w.step_aside_for_fullscreen = true;
  w.skip_taskbar = true;
  // The desk window lives for the whole run; the tray brings it back.
  w.close_request_hides = true;
  w.visible = true;
  w.focused = true;

  auto& p = c.page_window;
  p.label = kPageLabel;
  p.url = view_url(c, "page.html");
  p.title = c.identity.short_name;
  // The title stays the app's short name; a screen reader hears which window.
  p.accessible_name = c.identity.short_name + " page";
  p.size = {480, 720};
  p.min_size = platform::LogicalSize{400, 560};
  p.resizable = true;
  p.decorations = false;
  p.transparent = true;
  p.clear_margin = true;  // the sheet's shadow
  p.shadow = false;
  p.always_on_top = false;
  // Someone writing must find the page again once another window covers it.
  p.always_listed = true;
  // Shown by open_page once placed: a window shown first is placed by the
  // window manager and then jumps.
  p.visible = false;
  p.focused = true;
  return c;
}

}  // namespace dorvelle::shell
