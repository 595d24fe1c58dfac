// Which web origins may read the service's replies, and which host names
// reach it.
#pragma once

#include <string>
#include <string_view>

// The app's own scheme, and plain http on the loopback host (any port), which
// is where the views are served when they are tested in a browser.
bool is_allowed_origin(std::string_view origin);

// The value of Access-Control-Allow-Origin for a request's Origin header: the
// origin itself when allowed, otherwise the app's origin, which no foreign
// page matches.
std::string allow_origin_for(std::string_view origin);

// Whether a request's Host header names this service itself: a loopback
// name with the port it listens on. Anything else is a page of another name
// that resolved to this machine (DNS rebinding), whatever its origin says.
bool is_own_host(std::string_view host, int port);

inline constexpr std::string_view app_origin = "dorvelle://localhost";
