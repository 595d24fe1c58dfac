// The art as written in art/: a shared palette, shared face parts and one
// file per cast member with its layers and the layers of each pose.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace art {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

// '.' leaves a pixel as it is; an erase entry clears it to transparent.
struct PaletteEntry {
  enum class Kind { keep, erase, paint } kind = Kind::paint;
  Colour colour;
};

using Palette = std::map<char, PaletteEntry>;

// A grid of palette characters placed at (x, y) in the member's figure
// coordinates (the body's top-left corner is 0,0).
struct Layer {
  std::string name;
  int x = 0, y = 0;
  std::vector<std::string> rows;
  int width() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
  int height() const { return static_cast<int>(rows.size()); }
};

// The first nine cells are drawn; the other five are shifted copies.
inline constexpr int drawn_poses = 9;

struct Member {
  std::string id;
  int step = 0;
  int portrait_pose = 1;
  std::map<std::string, Layer> layers;
  // Layers of each drawn pose in drawing order; the shadow comes first always.
  std::array<std::vector<std::string>, drawn_poses> poses;
};

struct Icons {
  Layer tray;   // single-colour template silhouette
  Layer small;  // the 32 x 32 application icon
};

struct Source {
  Palette palette;
  std::map<std::string, Member> members;
  Icons icons;
};

// Where something went wrong in a source file, for a build log.
struct SourceError {
  std::string file;
  int line = 0;
  std::string message;
  std::string text() const;
};

struct LoadResult {
  std::optional<Source> source;
  std::optional<SourceError> error;
};

// The cast in catalogue-independent id order, with the step each member's
// animations are built on.
struct CastEntry {
  const char* id;
  int step;
};
inline constexpr std::array<CastEntry, 10> cast = {{
    {"brick", 3},
    {"coat", 3},
    {"dale", 3},
    {"husk", 4},
    {"kit", 5},
    {"moe", 4},
    {"ned", 3},
    {"post", 3},
    {"shush", 3},
    {"sit", 4},
}};

LoadResult load_source(const std::string& dir);

}  // namespace art
