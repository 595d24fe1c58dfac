/*
 * Loads an art directory into a Source, or stops at the first problem. The palette comes first
 * because grid characters are checked against it while files are parsed; then come the shared
 * parts, the cast members and the icons. The same parser turns members, parts and icons into raw
 * layers and keyword lines, and the loader for each kind decides which of them it accepts. A
 * problem is thrown as a Failure from any depth and turned into the returned error in load_source.
 */
#include "art_source.hpp"

#include <fstream>
#include <set>
#include <sstream>

namespace art {

std::string SourceError::text() const {
  std::ostringstream out;
  out << file;
  if (line > 0) out << ':' << line;
  out << ": " << message;
  return out.str();
}

namespace {

// Stays inside this file: fail throws it and load_source catches it. The catch-all in parse_int
// encloses only std::stoi, so it cannot swallow one.
struct Failure {
  SourceError error;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
  throw Failure{SourceError{file, line, message}};
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, 0, "cannot be read");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // trim takes off spaces and tabs only, so a carriage return left here would reach the palette
    // check as a grid character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Accepts only a string that is a number to its end: for "12a" stoi uses 2 of 3 characters, so the
// result is empty. Text without digits and values too large for int make stoi throw, which also
// gives an empty result.
std::optional<int> parse_int(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    int v = std::stoi(s, &used);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// "x,y"
std::optional<std::pair<int, int>> parse_point(const std::string& s) {
  // Splits at the first comma. "-3,4" gives (-3, 4); "1,2,3" fails because parse_int is handed
  // "2,3" and stops at its comma.
  auto comma = s.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto x = parse_int(s.substr(0, comma));
  auto y = parse_int(s.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

Palette load_palette(const std::string& path) {
  Palette palette;
  auto lines = read_lines(path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int n = static_cast<int>(i) + 1;
    auto line = trim(lines[i]);
    // A line beginning with '#' is skipped before it is split, so '#' itself cannot be defined as
    // a palette character.
    if (line.empty() || line[0] == '#') continue;
    auto w = words(line);
    if (w.size() < 2 || w[0].size() != 1) fail(path, n, "expected '<char> <rrggbb|keep|erase> [name]'");
    char c = w[0][0];
    if (palette.count(c)) fail(path, n, std::string("colour '") + c + "' defined twice");
    PaletteEntry e;
    if (w[1] == "keep") {
      e.kind = PaletteEntry::Kind::keep;
    } else if (w[1] == "erase") {
      e.kind = PaletteEntry::Kind::erase;
    } else {
      // Checked before the conversion because stoul would also take a sign or a "0x" prefix. Past
      // this point the value has at most 24 bits and the conversion cannot throw.
      if (w[1].size() != 6 || w[1].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail(path, n, "colour must be six hex digits");
      auto v = std::stoul(w[1], nullptr, 16);
      // Each cast keeps the low byte: ff8040 shifted by 16 is ff, shifted by 8 is ff80 and keeps
      // 80, and unshifted it keeps 40.
      e.colour = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                  static_cast<std::uint8_t>(v)};
    }
    palette[c] = e;
  }
  // count goes first because operator[] would insert a default entry for a missing '.'.
  if (!palette.count('.') || palette['.'].kind != PaletteEntry::Kind::keep)
    fail(path, 0, "'.' must be defined as keep");
  return palette;
}

// A layer header and the grid below it, with an anchor name when the
// position is relative to one.
struct RawLayer {
  Layer layer;
  std::string anchor;
  // Line of the header, for errors that show only once the grid or the whole file has been read.
  int line = 0;
};

// Reads one source file: keyword lines go to on_keyword, grids to layers.
struct ParsedFile {
  std::vector<RawLayer> layers;
  std::vector<std::pair<int, std::vector<std::string>>> keywords;  // line, words
};

// Works in two states: while open is set, lines are grid rows, otherwise headers or keywords. Only
// a blank line ends a grid, so a header or keyword placed directly under one is read as a row.
// Keywords are collected unchecked for the caller to judge.
ParsedFile parse_file(const std::string& path, const Palette& palette) {
  ParsedFile parsed;
  auto lines = read_lines(path);
  RawLayer* open = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int n = static_cast<int>(i) + 1;
    auto line = trim(lines[i]);
    if (open) {
      if (line.empty()) {
        open = nullptr;
        continue;
      }
      if (line[0] == '#') continue;
      for (char c : line)
        if (!palette.count(c)) fail(path, n, std::string("'") + c + "' is not in the palette");
      // The first row sets the width. Layer::width reports that row's length and painting indexes
      // all rows up to it, so a shorter row would be read past its end.
      if (!open->layer.rows.empty() && line.size() != open->layer.rows[0].size())
        fail(path, n,
             "row width " + std::to_string(line.size()) + " differs from " +
                 std::to_string(open->layer.rows[0].size()) + " in layer " + open->layer.name);
      open->layer.rows.push_back(line);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // This also rejects a lone "[", so the size - 2 below cannot go under zero.
      if (line.back() != ']') fail(path, n, "layer header must end with ']'");
      auto w = words(line.substr(1, line.size() - 2));
      RawLayer raw;
      raw.line = n;
      if (w.empty() || w.size() > 3) fail(path, n, "expected '[name [anchor] [x,y]]'");
      raw.layer.name = w[0];
      if (w.size() >= 2) {
        // The position is the last word in both forms: "[mouth 2,3]" is absolute, "[mouth face
        // 2,3]" is relative to the anchor face.
        auto p = parse_point(w.back());
        if (!p) fail(path, n, "position must be 'x,y'");
        raw.layer.x = p->first;
        raw.layer.y = p->second;
        if (w.size() == 3) raw.anchor = w[1];
      }
      for (const auto& other : parsed.layers)
        if (other.layer.name == raw.layer.name) fail(path, n, "layer " + raw.layer.name + " defined twice");
      parsed.layers.push_back(raw);
      // Points into the vector, which may move its elements when it grows. That is fine because no
      // layer is added while a grid is open, and open is set anew after each push_back.
      open = &parsed.layers.back();
      continue;
    }
    parsed.keywords.emplace_back(n, words(line));
  }
  // Done after the loop so that a header at the very end of the file is caught too.
  for (const auto& raw : parsed.layers)
    if (raw.layer.rows.empty()) fail(path, raw.line, "layer " + raw.layer.name + " has no rows");
  return parsed;
}

// Reads all keywords first, then places the member's own layers, then adds shared parts, and
// checks the poses last. An anchor line may therefore stand below the layers that use it, and a
// pose may name a shared part.
Member load_member(const std::string& dir, const std::string& id, int expected_step, const Palette& palette,
                   const ParsedFile& parts, const std::string& parts_path) {
  const std::string path = dir + "/" + id + ".txt";
  auto parsed = parse_file(path, palette);
  Member m;
  m.id = id;
  std::map<std::string, std::pair<int, int>> anchors;
  std::set<int> posed;
  for (const auto& [n, w] : parsed.keywords) {
    if (w[0] == "step" && w.size() == 2 && parse_int(w[1]) && *parse_int(w[1]) > 0) {
      m.step = *parse_int(w[1]);
    } else if (w[0] == "anchor" && w.size() == 3 && parse_point(w[2])) {
      anchors[w[1]] = *parse_point(w[2]);
    } else if (w[0] == "portrait" && w.size() == 2 && parse_int(w[1]) && *parse_int(w[1]) >= 0 &&
               *parse_int(w[1]) < drawn_poses) {
      m.portrait_pose = *parse_int(w[1]);
    } else if (w[0] == "pose" && w.size() >= 3 && parse_int(w[1]) && w[2] == "=") {
      int p = *parse_int(w[1]);
      if (p < 0 || p >= drawn_poses) fail(path, n, "pose must be 0 to 8; later cells are shifted copies");
      if (!posed.insert(p).second) fail(path, n, "pose " + w[1] + " defined twice");
      // In "pose 3 = body eyes" the words before index 3 are the keyword, the number and '=', so
      // the layers start there.
      m.poses[p].assign(w.begin() + 3, w.end());
      if (m.poses[p].empty()) fail(path, n, "pose " + w[1] + " has no layers");
    } else {
      fail(path, n, "expected 'step N', 'anchor NAME x,y', 'portrait N' or 'pose N = layers...'");
    }
  }
  if (m.step == 0) fail(path, 0, "no step");
  if (m.step != expected_step)
    fail(path, 0,
         "step " + std::to_string(m.step) + " but " + id + "'s animations move by " +
             std::to_string(expected_step));
  for (const auto& raw : parsed.layers) {
    Layer l = raw.layer;
    if (!raw.anchor.empty()) {
      auto a = anchors.find(raw.anchor);
      if (a == anchors.end()) fail(path, raw.line, "unknown anchor " + raw.anchor);
      // An anchor at 10,4 and a layer at 2,-1 put the layer at 12,3.
      l.x += a->second.first;
      l.y += a->second.second;
    }
    m.layers[l.name] = l;
  }
  // Shared parts fill in what the member does not draw itself.
  for (const auto& raw : parts.layers) {
    // A layer the member draws under the same name wins over the shared part.
    if (m.layers.count(raw.layer.name)) continue;
    auto a = anchors.find(raw.anchor);
    // A part whose anchor this member does not define is left out without an error; a pose that
    // names it is then reported as using an unknown layer.
    if (a == anchors.end()) continue;
    Layer l = raw.layer;
    l.x += a->second.first;
    l.y += a->second.second;
    m.layers[l.name] = l;
  }
  (void)parts_path;
  if (!m.layers.count("body")) fail(path, 0, "no body layer");
  // placement_of and compose fetch the shadow with at(), which would throw if it were missing.
  if (!m.layers.count("shadow")) fail(path, 0, "no shadow layer");
  for (int p = 0; p < drawn_poses; ++p) {
    if (!posed.count(p)) fail(path, 0, "pose " + std::to_string(p) + " is missing");
    for (const auto& name : m.poses[p]) {
      if (!m.layers.count(name)) fail(path, 0, "pose " + std::to_string(p) + " uses unknown layer " + name);
      if (name == "shadow") fail(path, 0, "the shadow is drawn first in every pose; do not list it");
    }
  }
  return m;
}

Icons load_icons(const std::string& dir, const Palette& palette) {
  const std::string path = dir + "/icons.txt";
  auto parsed = parse_file(path, palette);
  if (!parsed.keywords.empty()) fail(path, parsed.keywords[0].first, "icons.txt holds only layers");
  Icons icons;
  bool have_tray = false, have_small = false;
  for (const auto& raw : parsed.layers) {
    if (raw.layer.name == "tray") {
      icons.tray = raw.layer;
      have_tray = true;
      if (icons.tray.width() != 22 || icons.tray.height() != 22)
        fail(path, raw.line, "tray must be 22 x 22");
      // Counts painted palette characters, not colour values: two characters with the same colour
      // count as two. parse_file has already checked the characters, so at() finds them.
      std::set<char> inks;
      for (const auto& row : icons.tray.rows)
        for (char c : row)
          if (palette.at(c).kind == PaletteEntry::Kind::paint) inks.insert(c);
      if (inks.size() != 1) fail(path, raw.line, "tray must use exactly one colour");
    } else if (raw.layer.name == "small") {
      icons.small = raw.layer;
      have_small = true;
      if (icons.small.width() != 32 || icons.small.height() != 32)
        fail(path, raw.line, "small must be 32 x 32");
    } else {
      fail(path, raw.line, "unknown icon " + raw.layer.name);
    }
  }
  if (!have_tray) fail(path, 0, "no tray layer");
  if (!have_small) fail(path, 0, "no small layer");
  return icons;
}

}  // namespace

// Sets exactly one of the two results, which main relies on when it reads the error after finding
// no source.
LoadResult load_source(const std::string& dir) {
  try {
    Source s;
    s.palette = load_palette(dir + "/palette.txt");
    const std::string parts_path = dir + "/parts.txt";
    auto parts = parse_file(parts_path, s.palette);
    if (!parts.keywords.empty()) fail(parts_path, parts.keywords[0].first, "parts.txt holds only layers");
    // load_member places parts by anchor alone, so a part without one would be dropped from all
    // members without a word.
    for (const auto& raw : parts.layers)
      if (raw.anchor.empty())
        fail(parts_path, raw.line, "a shared part needs an anchor: [name anchor x,y]");
    for (const auto& c : cast)
      s.members[c.id] = load_member(dir, c.id, c.step, s.palette, parts, parts_path);
    s.icons = load_icons(dir, s.palette);
    return {std::move(s), std::nullopt};
  } catch (const Failure& f) {
    return {std::nullopt, f.error};
  }
}

}  // namespace art
