// Pairing codes: six characters a person reads off the phone and types.
#pragma once

#include <string>
#include <string_view>

// Upper-case letters and digits without the look-alikes 0/O, 1/I/L.
inline constexpr std::string_view code_alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t code_length = 6;

std::string new_pairing_code();

// Codes are case-insensitive: every comparison goes through this.
std::string normalise_code(std::string_view typed);
