/*
 * Checks day keys and makes today's from the machine's clock and time zone.
 */
#include "day_keys.h"

#include <chrono>
#include <ctime>

bool is_day_key(std::string_view text) {
  // The length is tested first, so the fixed positions exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  std::size_t part = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++part;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return false;
    parts[part] = parts[part] * 10 + (text[i] - '0');
  }
  std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                   std::chrono::month(static_cast<unsigned>(parts[1])),
                                   std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Month lengths and leap years count here: 2024-02-29 passes, 2023-02-29 does not.
  return date.ok();
}

std::string local_day_key() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Holds the ten characters and the terminator.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}
