/*
 * Decides which origins are echoed to the browser and which Host headers name this service, both
 * against one list of loopback names. Origins are compared letter for letter, while host names
 * ignore ASCII case.
 */
#include "cors.h"

namespace {

bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr std::string_view loopback_names[] = {"localhost", "127.0.0.1", "[::1]"};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_allowed_origin(std::string_view origin) {
  if (origin == app_origin) return true;
  constexpr std::string_view scheme = "http://";
  if (!origin.starts_with(scheme)) return false;
  origin.remove_prefix(scheme.size());
  for (std::string_view host : loopback_names) {
    if (!origin.starts_with(host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    // After the name only a port may follow, so "localhost.example" is refused.
    if (rest.front() == ':' && is_port(rest.substr(1))) return true;
  }
  return false;
}

bool is_own_host(std::string_view host, int port) {
  std::string_view name = host;
  std::string_view given_port;
  auto colon = host.rfind(':');
  // A colon inside brackets belongs to the address: in "[::1]" the last colon has a ']' after it,
  // so the whole text is the name, while "[::1]:8080" splits before 8080.
  if (colon != std::string_view::npos && host.substr(colon).find(']') == std::string_view::npos) {
    name = host.substr(0, colon);
    given_port = host.substr(colon + 1);
  }
  // A browser leaves out the scheme's own port.
  if (given_port.empty() ? port != 80 : given_port != std::to_string(port)) return false;
  for (std::string_view own : loopback_names)
    if (same_letters(name, own)) return true;
  return false;
}

std::string allow_origin_for(std::string_view origin) {
  return std::string(is_allowed_origin(origin) ? origin : app_origin);
}
