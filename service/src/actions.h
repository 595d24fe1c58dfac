// The five actions of the pairing endpoint: one JSON request in, one status
// and JSON reply out. The API key has been checked before this point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store.h"

struct ActionReply {
  int status = 200;
  nlohmann::ordered_json body;
};

inline constexpr std::int64_t max_body_units = 100000;
inline constexpr std::int64_t max_title_units = 120;
inline constexpr std::size_t max_photo_base64 = 12u << 20;  // characters of base64 (12 MiB)
inline constexpr std::int64_t max_photo_side = 65535;       // the largest size a JPEG can declare
inline constexpr std::size_t max_photo_key_bytes = 200;
inline constexpr ClaimRules claim_rules{.code_lifetime_s = 600, .failure_window_s = 60, .max_failures = 5};

ActionReply handle_action(Store& store, std::string_view request_body, std::int64_t now);

// The fixed day when one is set, else the machine's local date.
std::string service_today(Store& store);

// Length as the views count text: UTF-16 code units of valid UTF-8.
std::int64_t utf16_length(std::string_view utf8);
