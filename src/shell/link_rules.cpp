#include "shell/link_rules.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace dorvelle::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool host_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c >= 0x80; }

// "//" authority: optional user info is refused (it hides the real host),
// then a host name or bracketed IPv6 address, then an optional port.
bool valid_authority(std::string_view rest) {
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (unsigned char c : host.substr(1, close - 1))
      if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    port = host.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) port = host.substr(colon), host = host.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    if (!std::all_of(host.begin(), host.end(), host_char)) return false;
  }
  if (!port.empty()) {
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  }
  return true;
}

}  // namespace

bool is_openable_address(std::string_view address) {
  // No spaces, controls or backslashes: browsers read "\" as "/" and spaces
  // get trimmed, both of which let an address say one thing and open another.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F || c == '\\') return false;
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = lower(address.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  const std::string_view rest = address.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return valid_authority(rest);
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

}  // namespace dorvelle::shell
