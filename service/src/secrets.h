// Randomness from the kernel's secure source, pairing tokens and their hashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Fills with bytes from getrandom(); throws std::runtime_error if the kernel refuses.
std::string secure_random_bytes(std::size_t count);

// 256 random bits as 64 lower-case hex digits.
std::string new_token();

// SHA-256 as 64 lower-case hex digits: the only form in which a token is stored.
std::string token_hash(std::string_view token);

// A random (version 4) UUID in lower case.
std::string new_uuid_v4();
