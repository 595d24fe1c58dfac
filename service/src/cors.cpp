#include "cors.h"

namespace {

bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool is_allowed_origin(std::string_view origin) {
  if (origin == app_origin) return true;
  for (std::string_view host : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
    if (!origin.starts_with(host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() == ':' && is_port(rest.substr(1))) return true;
  }
  return false;
}

std::string allow_origin_for(std::string_view origin) {
  return std::string(is_allowed_origin(origin) ? origin : app_origin);
}
