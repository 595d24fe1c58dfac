// Checks the generated files as the web build and the shell will take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "art_source.hpp"
#include "png_read.hpp"
#include "render.hpp"
#include "run_generator.hpp"

namespace {

// Stated here on its own rather than taken from art::cell_size, so changing that constant alone
// makes the size checks fail.
constexpr int kCell = 256;

// One generation shared by every check; generating is the slow part.
class Generated : public ::testing::Environment {
 public:
  static fs::path dir;
  void SetUp() override {
    dir = fresh_dir("out");
    auto run = run_generator(dir);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
  }
  void TearDown() override { fs::remove_all(dir); }
};
fs::path Generated::dir;
// GoogleTest takes ownership of the environment and runs its SetUp once before the first test, so
// the tests can count on a finished output folder.
const auto* const env = ::testing::AddGlobalTestEnvironment(new Generated);

void expect_rgba_format(const Png& png, unsigned w, unsigned h, const std::string& what) {
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, w) << what;
  EXPECT_EQ(png.height, h) << what;
  // Colour type 6 is RGBA in the PNG format, and interlace 0 means none, matching what write_png
  // sets.
  EXPECT_EQ(png.colour_type, 6) << what;
  EXPECT_EQ(png.bit_depth, 8) << what;
  EXPECT_EQ(png.interlace, 0) << what;
  ASSERT_EQ(png.rgba.size(), std::size_t(w) * h * 4) << what;
}

bool binary_alpha(const Png& png) {
  // Starts at byte 3 and goes in fours, so it looks at alpha bytes only.
  for (std::size_t i = 3; i < png.rgba.size(); i += 4)
    if (png.rgba[i] != 0 && png.rgba[i] != 255) return false;
  return true;
}

struct Box {
  int x0 = kCell, y0 = kCell, x1 = -1, y1 = -1;  // inclusive; x1 < 0 when empty
  bool empty() const { return x1 < 0; }
};

// The box is in the cell's own coordinates, not the sheet's, so boxes of different cells can be
// compared directly.
Box opaque_box(const Png& png, int cell) {
  Box b;
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      if (png.at(cell * kCell + x, y)[3]) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Pixel of a cell, transparent black outside it: what a cut-off move leaves.
std::array<std::uint8_t, 4> cell_px(const Png& png, int cell, int x, int y) {
  // Without this check, x = 256 of one cell would read the first column of the next cell in the
  // sheet.
  if (x < 0 || y < 0 || x >= kCell || y >= kCell) return {0, 0, 0, 0};
  auto* p = png.at(cell * kCell + x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Rows in which two cells differ.
std::set<int> differing_rows(const Png& png, int a, int b) {
  std::set<int> rows;
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      if (cell_px(png, a, x, y) != cell_px(png, b, x, y)) {
        rows.insert(y);
        break;
      }
  return rows;
}

// Loads the art source once, on first use, so that checks can compare the images with the layers
// and steps they were made from. A source that does not load ends the calling test with its error
// text.
const art::Source& source() {
  static const auto loaded = art::load_source(ART_SOURCE_DIR);
  if (!loaded.source) throw std::runtime_error(loaded.error->text());
  return *loaded.source;
}

// Runs once for each cast member; the member's sheet is read again and its format checked before
// each test.
class Atlas : public ::testing::TestWithParam<art::CastEntry> {
 protected:
  void SetUp() override {
    png = read_png((Generated::dir / "atlas" / (std::string(GetParam().id) + ".png")).string());
    expect_rgba_format(png, 14 * kCell, kCell, GetParam().id);
  }
  Png png;
};

TEST_P(Atlas, IsBinaryAlphaWithEveryCellDrawn) {
  EXPECT_TRUE(binary_alpha(png));
  for (int cell = 0; cell < 14; ++cell) EXPECT_FALSE(opaque_box(png, cell).empty()) << "cell " << cell;
}

TEST_P(Atlas, ShiftedCellsAreExactCopiesCutAtTheEdge) {
  const int step = GetParam().step;
  const struct {
    int cell, source, dx, dy;
  } moves[] = {
      {9, 3, -step, 0}, {10, 3, step, 0}, {11, 2, 0, step}, {12, 2, 0, 2 * step}, {13, 1, 0, step}};
  for (const auto& m : moves) {
    int mismatches = 0;
    // Looks backwards from the copy: with step 3, cell 12 is moved 6 down, so its row 6 must equal
    // row 0 of cell 2, and its rows 0 to 5 must be clear because the source row is negative.
    // Mismatches are counted to give one message per cell, not one per pixel.
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < kCell; ++x)
        if (cell_px(png, m.cell, x, y) != cell_px(png, m.source, x - m.dx, y - m.dy)) ++mismatches;
    EXPECT_EQ(mismatches, 0) << "cell " << m.cell << " against cell " << m.source;
  }
}

// A blink closes the eyes and nothing else: the rows that change must lie
// within the eye layers that the blink swaps.
TEST_P(Atlas, BlinksChangeOnlyTheEyeRows) {
  const auto& member = source().members.at(GetParam().id);
  const auto pl = art::placement_of(member);
  // Each pair is an open-eyed pose and its blink: 0 with 6, and 1 with 7.
  for (auto [open, blink] : {std::pair{0, 6}, std::pair{1, 7}}) {
    const auto& a = member.poses[open];
    const auto& b = member.poses[blink];
    std::set<int> allowed;
    for (const auto* list : {&a, &b})
      for (const auto& name : *list) {
        const auto& other = list == &a ? b : a;
        // A layer in both poses cannot explain a difference, so only layers found in one of the
        // two add allowed rows.
        if (std::find(other.begin(), other.end(), name) != other.end()) continue;
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with "eyes".
        EXPECT_EQ(name.rfind("eyes", 0), 0u)
            << "cell " << blink << " swaps " << name << ", not an eye layer";
        const auto& l = member.layers.at(name);
        // Turns the layer's art rows into cell rows the way render_cell places them: y 5 and
        // height 2 at step 3 cover pl.oy + 15 to pl.oy + 20.
        for (int y = pl.oy + l.y * member.step; y < pl.oy + (l.y + l.height()) * member.step; ++y)
          allowed.insert(y);
      }
    auto rows = differing_rows(png, open, blink);
    EXPECT_FALSE(rows.empty()) << "cell " << blink << " equals cell " << open;
    for (int y : rows) EXPECT_TRUE(allowed.count(y)) << "cell " << blink << " differs in row " << y;
  }
}

// Every unmoved cell stands on the same ground line, with a shadow narrower
// than the cell, and keeps clear of the edges the moved copies would cut.
TEST_P(Atlas, StandsOnTheCommonGroundLineClearOfTheEdges) {
  const int step = GetParam().step;
  // Cells 9 and 10 move only sideways and still stand on the line; 11 to 13 move down and are left
  // out.
  for (int cell = 0; cell <= 10; ++cell) {
    auto box = opaque_box(png, cell);
    // ground_line is the exclusive bottom edge and the box is inclusive, so the last opaque row is
    // 243.
    EXPECT_EQ(box.y1, art::ground_line - 1) << "cell " << cell;
    int shadow = 0;
    // Counts the opaque pixels in the bottom row, which is where the shadow ends.
    for (int x = 0; x < kCell; ++x) shadow += png.at(cell * kCell + x, box.y1)[3] ? 1 : 0;
    EXPECT_LT(shadow, kCell / 2) << "cell " << cell;
    // The margins below are what the moved copies use up, so they are asked of the drawn cells
    // alone.
    if (cell > 8) continue;
    EXPECT_GE(box.x0, step) << "cell " << cell;
    EXPECT_LE(box.x1, kCell - 1 - step) << "cell " << cell;
    EXPECT_GE(box.y0, step) << "cell " << cell;
    // Leaves room for the largest downward move, two steps: with step 5, 243 + 10 = 253 stays
    // within 255.
    EXPECT_LE(box.y1 + 2 * step, kCell - 1) << "cell " << cell;
  }
}

// Uses the member's id as the test name suffix, so a failure can be run again for that member
// alone.
INSTANTIATE_TEST_SUITE_P(Cast, Atlas, ::testing::ValuesIn(art::cast),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(Portraits, AreSquareBinaryAlphaAndDrawn) {
  for (const auto& c : art::cast) {
    auto png = read_png((Generated::dir / "banana" / (std::string(c.id) + ".png")).string());
    expect_rgba_format(png, kCell, kCell, c.id);
    EXPECT_TRUE(binary_alpha(png)) << c.id;
    // A portrait is one cell wide, so the atlas helper can read it as cell 0.
    EXPECT_FALSE(opaque_box(png, 0).empty()) << c.id;
  }
}

TEST(Icons, HaveTheirSizes) {
  const struct {
    const char* name;
    unsigned size;
  } icons[] = {{"tray.png", 22},        {"32x32.png", 32},       {"128x128.png", 128},
               {"128x128@2x.png", 256}, {"256x256.png", 256},    {"256x256@2x.png", 512},
               {"512x512.png", 512},    {"512x512@2x.png", 1024}};
  for (const auto& i : icons) {
    auto png = read_png((Generated::dir / "icons" / i.name).string());
    expect_rgba_format(png, i.size, i.size, i.name);
    EXPECT_TRUE(binary_alpha(png)) << i.name;
  }
}

// The weights add up to 1000, so the result stays within 0 to 255 and white gives exactly 255.
int luma(const std::uint8_t* px) { return (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000; }

// A dark silhouette with a light ring: two inks, the light one only where it
// touches the dark one, the rest clear.
TEST(Icons, TrayIsADarkSilhouetteInALightOutline) {
  auto png = read_png((Generated::dir / "icons" / "tray.png").string());
  ASSERT_TRUE(png.ok) << png.error;
  const int w = static_cast<int>(png.width), h = static_cast<int>(png.height);
  const auto px = [&](int x, int y) { return &png.rgba[(static_cast<std::size_t>(y) * w + x) * 4]; };
  // Coordinates outside the image count as not dark, so the neighbour search below needs no edge
  // checks.
  const auto dark = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && px(x, y)[3] != 0 && luma(px(x, y)) < 64;
  };
  std::set<std::array<std::uint8_t, 3>> inks;
  int clear = 0, shape = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = px(x, y);
      if (p[3] == 0) {
        ++clear;
        continue;
      }
      inks.insert({p[0], p[1], p[2]});
      if (dark(x, y)) {
        ++shape;
        continue;
      }
      // Opaque pixels that are not dark must be clearly light; anything from 64 to 192 fails here,
      // so no middle tones get through.
      EXPECT_GT(luma(p), 192) << x << "," << y;
      bool touches = false;
      // Looks at all eight neighbours, as with_outline does, so a light pixel that meets the shape
      // only at a corner is accepted.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) touches = touches || dark(x + dx, y + dy);
      EXPECT_TRUE(touches) << "light pixel away from the shape at " << x << "," << y;
    }
  EXPECT_EQ(inks.size(), 2u);
  // Guards against an almost empty icon: more than 100 of the 22 x 22 = 484 pixels must be dark.
  EXPECT_GT(shape, 100);
  EXPECT_GT(clear, 0);
}

// Laid over a black and over a white panel, a good share of the icon's
// pixels differ plainly from the panel.
TEST(Icons, TrayReadsOnDarkAndLightPanels) {
  auto png = read_png((Generated::dir / "icons" / "tray.png").string());
  ASSERT_TRUE(png.ok) << png.error;
  for (const int panel : {0, 255}) {
    int opaque = 0, apart = 0;
    for (std::size_t i = 0; i < png.rgba.size(); i += 4) {
      const int a = png.rgba[i + 3];
      if (a == 0) continue;
      ++opaque;
      std::uint8_t over[3];
      // Blends the ink over the panel by its alpha; a fully opaque pixel comes out as the ink
      // itself.
      for (int c = 0; c < 3; ++c)
        over[c] = static_cast<std::uint8_t>((png.rgba[i + c] * a + panel * (255 - a)) / 255);
      if (std::abs(luma(over) - panel) >= 128) ++apart;
    }
    // Asks for at least a quarter of the opaque pixels, written as a product to stay in whole
    // numbers.
    EXPECT_GE(apart * 4, opaque) << "panel " << panel << ": " << apart << " of " << opaque
                                 << " pixels stand out";
  }
}

TEST(ContactSheet, ShowsEveryCellOfEveryMember) {
  auto png = read_png((Generated::dir / "contact-sheet.png").string());
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, 14u * kCell);
  // A lower bound, because the sheet also has a row of portraits under the ten atlas rows.
  EXPECT_GE(png.height, 10u * kCell);
}

// The manifest the desk view reads instead of a copy of its own: every
// member with its source's step and its sheet, every cell named once where
// it lies, and each shifted cell a true copy of the cell it names.
TEST(Manifest, DescribesTheAtlasesWritten) {
  std::ifstream in(Generated::dir / "atlases.json");
  // With exceptions turned off, bad JSON gives a discarded value, which the next line reports as
  // an ordinary failure.
  const auto manifest = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(manifest.is_discarded()) << "atlases.json is not JSON";
  EXPECT_EQ(manifest["cellSize"], kCell);
  EXPECT_EQ(manifest["sheet"], nlohmann::json({14 * kCell, kCell}));

  const auto& cells = manifest["cells"];
  ASSERT_EQ(cells.size(), 14u);
  std::map<std::string, int> index;
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(cells[i]["x"], i * kCell) << "cell " << i;
    // emplace reports false for a name already present. The index is used again below to find the
    // cell that "copies" refers to.
    EXPECT_TRUE(index.emplace(cells[i]["name"].get<std::string>(), i).second)
        << "cell " << i << " named twice";
  }

  const auto& members = manifest["members"];
  ASSERT_EQ(members.size(), art::cast.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    const auto id = members[m]["id"].get<std::string>();
    // Compares by position, so the manifest must also keep the order of the cast table.
    ASSERT_EQ(id, art::cast[m].id);
    const int step = members[m]["step"];
    EXPECT_EQ(step, source().members.at(id).step) << id;
    const auto png = read_png((Generated::dir / members[m]["atlas"].get<std::string>()).string());
    expect_rgba_format(png, 14 * kCell, kCell, id);
    for (int i = 0; i < 14; ++i) {
      // Drawn cells have no "copies" entry, and there is nothing to compare them with.
      if (!cells[i].contains("copies")) continue;
      ASSERT_TRUE(index.count(cells[i]["copies"])) << "cell " << i << " copies a cell with no name";
      const int from = index.at(cells[i]["copies"]);
      // The manifest gives moves in steps, so they are multiplied by this member's step: dySteps 2
      // at step 5 is 10 pixels. Taking the numbers from the manifest tests that a reader of it
      // alone would find the right cells.
      const int dx = cells[i]["dxSteps"].get<int>() * step, dy = cells[i]["dySteps"].get<int>() * step;
      int mismatches = 0;
      for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
          if (cell_px(png, i, x, y) != cell_px(png, from, x - dx, y - dy)) ++mismatches;
      EXPECT_EQ(mismatches, 0) << id << ": cell " << i << " is no copy of cell " << from;
    }
  }
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Generator, WritesTheSameBytesEveryRun) {
  auto again = fresh_dir("again");
  auto run = run_generator(again);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  std::set<fs::path> first, second;
  // Paths are made relative to each run's own folder, since the two roots differ and the sets
  // could never match otherwise.
  for (auto& e : fs::recursive_directory_iterator(Generated::dir))
    if (e.is_regular_file()) first.insert(fs::relative(e.path(), Generated::dir));
  for (auto& e : fs::recursive_directory_iterator(again))
    if (e.is_regular_file()) second.insert(fs::relative(e.path(), again));
  EXPECT_EQ(first, second);
  // All regular files are counted, so a ".tmp" file left over from writing would show up here as
  // well.
  EXPECT_EQ(first.size(), 30u);  // 10 atlases and their manifest, 10 portraits, 8 icons, the contact sheet
  // Compares inside EXPECT_TRUE, so a failure names the file instead of printing the contents of
  // two binary files.
  for (const auto& rel : first)
    EXPECT_TRUE(bytes_of(Generated::dir / rel) == bytes_of(again / rel)) << rel << " differs between runs";
  fs::remove_all(again);
}

}  // namespace

namespace art {
// Names the member in failure messages instead of dumping bytes.
void PrintTo(const CastEntry& c, std::ostream* os) { *os << c.id << " (step " << c.step << ")"; }
}  // namespace art
