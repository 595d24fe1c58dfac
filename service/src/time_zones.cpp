/*
 * Finds a zone by name in the system's zone folder and answers which UTC offset rules at an
 * instant. named() vets the name, reads the whole file, walks it once with a Reader and fills two
 * parallel vectors: the transition times and the offset each one starts. offset_at() is then a
 * binary search that touches no file. A name or file that fails a check gives nullopt, so a zone
 * that named() hands out has sorted times and one offset for each.
 */
#include "time_zones.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Names such as Europe/Paris: letters, digits and _+- between slashes, no
// part that climbs out of the zone folder.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/') return false;
  std::size_t part = 0;
  // Runs one step past the end so that the last part is checked too: "a/.." yields "a", then "..",
  // and is refused.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      std::string_view piece = name.substr(part, i - part);
      if (piece.empty() || piece == "." || piece == "..") return false;
      part = i + 1;
      continue;
    }
    char c = name[i];
    bool fine = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '+' || c == '-' || c == '.';
    if (!fine) return false;
  }
  return true;
}

// A cursor over big-endian bytes. be(), byte() and skip() do not check bounds, so the caller asks
// has() for the whole stretch first.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool has(std::size_t n) const { return at_ + n <= bytes_.size(); }
  std::int64_t be(std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += n;
    // Sign-extend the 4-byte fields.
    if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(bytes_[at_++]); }
  void skip(std::size_t n) { at_ += n; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct Counts {
  std::int64_t isut, isstd, leap, time, type, chars;
};

std::optional<Counts> header(Reader& in) {
  if (!in.has(44)) return std::nullopt;
  in.skip(20);  // magic, version, reserved: checked by the caller
  // Braces evaluate the six reads from left to right, which the order of the fields in the file
  // depends on.
  Counts c{in.be(4), in.be(4), in.be(4), in.be(4), in.be(4), in.be(4)};
  if (c.isut < 0 || c.isstd < 0 || c.leap < 0 || c.time < 0 || c.type < 1 || c.chars < 0 || c.type > 256 ||
      c.time > 100000)
    return std::nullopt;
  return c;
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  if (!plausible_name(name)) return std::nullopt;
  std::ifstream file("/usr/share/zoneinfo/" + std::string(name), std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || bytes.compare(0, 4, "TZif") != 0) return std::nullopt;

  Reader in(bytes);
  auto counts = header(in);
  if (!counts) return std::nullopt;
  std::size_t time_size = 4;
  if (bytes[4] >= '2') {
    // Version 2 and later repeat the data with 64-bit times: skip the first.
    std::size_t v1 = static_cast<std::size_t>(counts->time * 5 + counts->type * 6 + counts->chars +
                                              counts->leap * 8 + counts->isstd + counts->isut);
    if (!in.has(v1)) return std::nullopt;
    in.skip(v1);
    counts = header(in);
    if (!counts) return std::nullopt;
    time_size = 8;
  }
  // Each transition takes its time plus a one-byte type index, and each type six bytes: with
  // 8-byte times, 2 transitions and 3 types need 2 * 9 + 3 * 6 = 36 bytes.
  std::size_t data = static_cast<std::size_t>(counts->time * (static_cast<std::int64_t>(time_size) + 1) +
                                              counts->type * 6);
  if (!in.has(data)) return std::nullopt;

  TimeZone zone;
  for (std::int64_t i = 0; i < counts->time; ++i) zone.transitions_.push_back(in.be(time_size));
  std::vector<std::uint8_t> kinds;
  for (std::int64_t i = 0; i < counts->time; ++i) kinds.push_back(in.byte());
  std::vector<std::int32_t> type_offsets;
  for (std::int64_t i = 0; i < counts->type; ++i) {
    type_offsets.push_back(static_cast<std::int32_t>(in.be(4)));
    in.skip(2);  // is-DST, abbreviation
  }
  for (std::uint8_t kind : kinds) {
    if (kind >= type_offsets.size()) return std::nullopt;
    zone.offsets_.push_back(type_offsets[kind]);
  }
  if (!std::is_sorted(zone.transitions_.begin(), zone.transitions_.end())) return std::nullopt;
  // The first type rules before any transition. header() refuses a type count below 1, so front()
  // exists.
  zone.first_offset_ = type_offsets.front();
  return zone;
}

std::int64_t TimeZone::offset_at(std::int64_t utc_seconds) const {
  // The last transition at or before the instant rules it. Beyond the last
  // one (Debian's files list them to 2037) its offset goes on.
  auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc_seconds);
  // With transitions at 100 and 200, instant 99 gets first_offset_, 199 gets offsets_[0] and 200
  // gets offsets_[1].
  if (after == transitions_.begin()) return first_offset_;
  return offsets_[static_cast<std::size_t>(after - transitions_.begin() - 1)];
}
