// Day keys: YYYY-MM-DD texts naming a calendar day.
#pragma once

#include <string>
#include <string_view>

// True for four, two and two digits joined by hyphens that name a real date.
bool is_day_key(std::string_view text);

// The machine's local date as a day key.
std::string local_day_key();
