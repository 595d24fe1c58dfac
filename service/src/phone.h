// What the phone does for a computer, shared by the command line and the
// companion page: hand out pairing codes and show its choices.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "store.h"

struct IssuedCode {
  std::string code;
  std::int64_t expires_at = 0;  // seconds since the epoch
};

// A fresh code, stored, that a computer's card can claim once before it expires.
IssuedCode issue_pairing_code(Store& store, std::int64_t now);

nlohmann::ordered_json phone_json(const PhoneSettings& phone);
