#pragma once
// The fixed application configuration, built once at start.
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dorvelle::shell {

struct Identity {
  std::string product_name = "Dorvelle";
  std::string version;
  std::string identifier = "com.quentaro.dorvelle.desktop";
  std::string author = "Quentaro";
  std::string description = "a small banana on your desk that keeps your daily page.";
  std::string short_name = "dorvelle";
};

struct Configuration {
  Identity identity;
  std::string scheme = "dorvelle";
  std::string origin;      // where the views come from: the scheme, or the dev server
  std::string dev_server;  // the Vite dev server's origin in a dev-server build; empty otherwise
  // Both windows the app makes, side by side: the desk for the whole run,
  // the page while someone writes.
  platform::WindowDefinition desk_window;
  platform::WindowDefinition page_window;
};

inline constexpr const char* kDeskLabel = "main";
inline constexpr const char* kPageLabel = "page";
inline constexpr const char* kStatusItemId = "main";  // both status items carry it

// Whether an address is one of the app's own documents.
bool is_app_address(const Configuration& configuration, const std::string& uri);

// The address of a document of the views, e.g. "index.html".
std::string view_url(const Configuration& configuration, const std::string& document);

Result<Configuration> build_configuration();

// The origins besides the app's scheme whose documents get the bridge: the
// dev server's in a dev-server build, and none otherwise.
std::vector<std::string> bridge_origins(const Configuration& configuration);

}  // namespace dorvelle::shell
