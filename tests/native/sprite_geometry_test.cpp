/*
 * Checks the sprite geometry functions against tables of hand-worked cases. Most tests that need a
 * frame take a fresh one from banana(), change a few fields and compare the result, so a case
 * never inherits the last one's change. The later tests follow a frame towards the screen: lay_out
 * sizes its picture in device pixels, origin places it in the view, and bounds and redraw_area
 * turn that into whole rectangles to repaint. The last test works on raw pixels instead, through
 * shifted_coverage, blur and shadow_pixel in turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "platform/sprite_geometry.hpp"

using dorvelle::platform::LogicalRect;
using dorvelle::platform::SpriteFrame;
namespace sprite = dorvelle::platform::sprite;

namespace {

// A 32-pixel box from a 16-pixel cell, shown at twice its size.
SpriteFrame banana() {
  // Fields not set here keep their defaults, and the tests lean on them: an unchanged banana has
  // no shadow blur or offset, is not mirrored and is not entering.
  SpriteFrame f;
  f.cell = {16, 0, 16, 16};
  f.scale = 2;
  f.box = {32, 32};
  f.size = {64, 64};
  f.right = 12;
  f.bottom = 12;
  return f;
}

}  // namespace

// The size and blur limits are tried on both sides: a side of 2048 and a blur of 64 pass, 2049 and
// 65 do not. In enter_ease, entries 0 and 2 are times and must lie in 0 to 1, while 1 and 3 are
// progress and may overshoot, as 1.6 does, but must be finite.
TEST(SpriteGeometry, CheckRefusesWhatCannotBeDrawn) {
  // NaN compares false with every number, so a check that only looks for values below or above a
  // limit would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(SpriteFrame&)> change;
    bool drawn;
  };
  const Case cases[] = {
      {"as it is", [](SpriteFrame&) {}, true},
      {"a box as large as a screen",
       [](SpriteFrame& f) {
         f.box = {2048, 2048};
       },
       true},
      {"the widest blur", [](SpriteFrame& f) { f.shadow_blur = 64; }, true},
      {"an easing that overshoots", [](SpriteFrame& f) { f.enter_ease[1] = 1.6; }, true},
      {"a colour not a number", [&](SpriteFrame& f) { f.shadow_rgba[2] = nan; }, false},
      {"an endless offset", [&](SpriteFrame& f) { f.right = inf; }, false},
      {"an endless ease", [&](SpriteFrame& f) { f.enter_ease[3] = -inf; }, false},
      {"no box", [](SpriteFrame& f) { f.box.width = 0; }, false},
      {"a box beyond a screen", [](SpriteFrame& f) { f.box.height = 2049; }, false},
      {"nothing on screen", [](SpriteFrame& f) { f.size.height = 0; }, false},
      {"no scale", [](SpriteFrame& f) { f.scale = 0; }, false},
      {"an empty cell", [](SpriteFrame& f) { f.cell.width = 0; }, false},
      {"a negative blur", [](SpriteFrame& f) { f.shadow_blur = -1; }, false},
      {"a blur too wide", [](SpriteFrame& f) { f.shadow_blur = 65; }, false},
      {"an entrance back in time", [](SpriteFrame& f) { f.enter_ms = -1; }, false},
      {"an easing's time out of range", [](SpriteFrame& f) { f.enter_ease[0] = 1.5; }, false},
      {"its second time too", [](SpriteFrame& f) { f.enter_ease[2] = -0.1; }, false},
  };
  for (const auto& c : cases) {
    SpriteFrame f = banana();
    c.change(f);
    EXPECT_EQ(static_cast<bool>(sprite::check(f)), c.drawn) << c.name;
  }
}

// Where the frame stands and how far its entrance has got do not count, so a frame that only moves
// still has the same picture. Whatever alters the pixels does count.
TEST(SpriteGeometry, SamePictureLooksOnlyAtWhatIsDrawn) {
  struct Case {
    const char* name;
    std::function<void(SpriteFrame&)> change;
    bool same;
  };
  const Case cases[] = {
      {"moved on the view", [](SpriteFrame& f) { f.right = 40, f.bottom = 3; }, true},
      {"entering", [](SpriteFrame& f) { f.enter_ms = 300, f.enter_from_x = 40, f.enter_elapsed_ms = 10; },
       true},
      {"another cell", [](SpriteFrame& f) { f.cell.x = 32; }, false},
      {"mirrored", [](SpriteFrame& f) { f.mirrored = true; }, false},
      {"fainter", [](SpriteFrame& f) { f.opacity = 0.5; }, false},
      {"larger on screen",
       [](SpriteFrame& f) {
         // The box stays 32 wide, so this draws the same cell at three times the box instead of
         // twice, which needs other pixels.
         f.size = {96, 96};
       },
       false},
      {"another shadow colour", [](SpriteFrame& f) { f.shadow_rgba[3] = 0.2; }, false},
      {"a softer shadow", [](SpriteFrame& f) { f.shadow_blur = 3; }, false},
  };
  for (const auto& c : cases) {
    SpriteFrame f = banana();
    c.change(f);
    EXPECT_EQ(sprite::same_picture(banana(), f), c.same) << c.name;
  }
}

// The four numbers are the two inner control points of a cubic curve from (0, 0) to (1, 1). The
// input is the curve's x, not its parameter: for "ease" at x 0.5 the parameter is about 0.70,
// which gives y 0.80.
TEST(SpriteGeometry, EasesAsCssTimingCurves) {
  struct Case {
    const char* name;
    double curve[4];
    double x, y;
  };
  const Case cases[] = {
      {"linear", {0, 0, 1, 1}, 0.3, 0.3},
      {"ease, at its start", {0.25, 0.1, 0.25, 1}, 0, 0},
      {"ease, at its end", {0.25, 0.1, 0.25, 1}, 1, 1},
      {"ease, half way", {0.25, 0.1, 0.25, 1}, 0.5, 0.8024},
      {"ease-in-out, half way", {0.42, 0, 0.58, 1}, 0.5, 0.5},
      {"ease-out, a quarter in", {0, 0, 0.58, 1}, 0.25, 0.3781},
  };
  // The expected values are given to four places, hence the loose tolerance.
  for (const auto& c : cases) EXPECT_NEAR(sprite::ease(c.curve, c.x), c.y, 1e-3) << c.name;
}

TEST(SpriteGeometry, AnEntranceRunsByItsOwnClock) {
  SpriteFrame f = banana();
  EXPECT_FALSE(sprite::entering(f));
  f.enter_ms = 300;
  f.enter_elapsed_ms = 100;
  EXPECT_TRUE(sprite::entering(f));
  // The end is exclusive: at exactly 300 of 300 ms the entrance is over.
  f.enter_elapsed_ms = 300;
  EXPECT_FALSE(sprite::entering(f));

  // Shown 100 ms into it: it began 100 ms before now.
  const std::int64_t start = sprite::entrance_start(5'000'000, 100);
  // The clock counts microseconds and the elapsed time milliseconds: 5,000,000 - 100 * 1000.
  EXPECT_EQ(start, 4'900'000);
  // Progress is held within 0 and 1, before the start as well as long after the end. In between it
  // is linear: at 5,050,000, 150 of 300 ms have gone, so 0.5.
  const std::pair<std::int64_t, double> cases[] = {{4'800'000, 0},   {4'900'000, 0}, {5'000'000, 1.0 / 3},
                                                   {5'050'000, 0.5}, {5'200'000, 1}, {9'000'000, 1}};
  for (auto [now, t] : cases) EXPECT_NEAR(sprite::entrance_progress(now, start, 300), t, 1e-9) << now;
}

TEST(SpriteGeometry, LaysOutInDevicePixelsWithRoomForTheShadow) {
  struct Case {
    const char* name;
    std::function<void(SpriteFrame&)> change;
    int scale;
    // In order: box width and height, width and height on screen, sigma, pad, then the shadow's
    // offset across and down.
    sprite::Layout expected;
  };
  const Case cases[] = {
      {"no shadow", [](SpriteFrame&) {}, 1, {32, 32, 64, 64, 0, 0, 0, 0}},
      {"twice the pixels", [](SpriteFrame&) {}, 2, {32, 32, 128, 128, 0, 0, 0, 0}},
      // Blur 4 is sigma 2 in the box, 4 at twice its size: three sigmas and
      // the larger offset (2 box pixels, 4 on screen) either side.
      {"a shadow grown with the box",
       [](SpriteFrame& f) { f.shadow_blur = 4, f.shadow_x = 1, f.shadow_y = 2; },
       1,
       {32, 32, 64, 64, 4, 16, 2, 4}},
      {"the shadow on a scaled screen",
       [](SpriteFrame& f) { f.shadow_blur = 4, f.shadow_x = -1, f.shadow_y = 0; },
       2,
       {32, 32, 128, 128, 8, 28, -4, 0}},
      {"a box of part pixels",
       [](SpriteFrame& f) {
         // The two sizes round differently. The box rounds up, 20.2 to 21, while the device size
         // goes to the nearest pixel: 50.4 * 2 = 100.8 becomes 101, but 30.6 * 2 = 61.2 becomes
         // 61.
         f.box = {31.5, 20.2}, f.size = {50.4, 30.6};
       },
       2,
       {32, 21, 101, 61, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SpriteFrame f = banana();
    c.change(f);
    const sprite::Layout l = sprite::lay_out(f, c.scale);
    EXPECT_EQ(l, c.expected) << c.name << ": " << l.box_width << "x" << l.box_height << " " << l.width
                             << "x" << l.height << " sigma " << l.sigma << " pad " << l.pad << " shadow "
                             << l.shadow_dx << "," << l.shadow_dy;
  }
  const sprite::Layout l = sprite::lay_out(banana(), 1);
  EXPECT_EQ(l.picture_width(), 64);
  SpriteFrame shadowed = banana();
  shadowed.shadow_blur = 4;
  // The pad is added on both sides. With no offset it is three sigmas alone: blur 4 is sigma 4 on
  // screen, so 12.
  EXPECT_EQ(sprite::lay_out(shadowed, 1).picture_height(), 64 + 2 * 12);
}

// The rectangle comes back whole even where it leaves the box: at offset -16 it still has its full
// width of 32. Mirroring measures the offset from the box's right edge, so offset 3 gives 40 - 32
// - 3 = 5.
TEST(SpriteGeometry, TheCellIsClippedWhereItLandsInTheBox) {
  struct Case {
    const char* name;
    double offset_x, offset_y;
    bool mirrored;
    LogicalRect expected;
  };
  // A 16-pixel cell at twice its size in a 40-pixel-wide box.
  const Case cases[] = {
      {"at the corner", 0, 0, false, {0, 0, 32, 32}},
      {"moved in", 3, 5, false, {3, 5, 32, 32}},
      {"mirrored", 0, 0, true, {8, 0, 32, 32}},
      {"moved in, mirrored", 3, 5, true, {5, 5, 32, 32}},
      {"half out of the box", -16, 0, false, {-16, 0, 32, 32}},
  };
  for (const auto& c : cases) {
    SpriteFrame f = banana();
    // Wider than the drawn cell on purpose: in a 32-pixel box a mirrored cell without an offset
    // would land at 0 either way.
    f.box = {40, 32};
    f.offset_x = c.offset_x, f.offset_y = c.offset_y, f.mirrored = c.mirrored;
    EXPECT_EQ(sprite::cell_in_box(f), c.expected) << c.name;
  }
}

// The origin is the picture's corner, shadow room included, in logical pixels. Across, that is 200
// - 12 - 64 = 124, less the pad divided by the scale, plus what is left of enter_from_x: half way
// in, 40 * 0.5 puts it at 144.
TEST(SpriteGeometry, StandsFromTheViewsBottomRightAndEntersFromTheRight) {
  struct Case {
    const char* name;
    int pad, scale;
    double enter_from_x, entered;
    sprite::Point expected;
  };
  // A 64 x 64 frame 12 pixels in from the corner of a 200 x 100 view.
  const Case cases[] = {
      {"in place", 0, 1, 0, 1, {124, 24}},
      {"its shadow's room", 8, 1, 0, 1, {116, 16}},
      {"the room in device pixels", 8, 2, 0, 1, {120, 20}},
      {"at the entrance's start", 0, 1, 40, 0, {164, 24}},
      {"half way in", 0, 1, 40, 0.5, {144, 24}},
      {"entered", 0, 1, 40, 1, {124, 24}},
  };
  for (const auto& c : cases) {
    SpriteFrame f = banana();
    f.enter_from_x = c.enter_from_x;
    EXPECT_EQ(sprite::origin(f, c.pad, c.scale, {200, 100}, c.entered), c.expected) << c.name;
  }
}

TEST(SpriteGeometry, BoundsRoundOutwardsAndRedrawsCoverBothPlaces) {
  struct Bounds {
    const char* name;
    sprite::Point origin;
    int width, height, scale;
    LogicalRect expected;
  };
  // The edges are rounded, not the size: 10.5 plus 41 / 2 ends at 31, so the area runs from 10 to
  // 31 and is 21 wide. Left of the view the start must go down to -5; cutting off the fraction
  // would give -4 and miss a column.
  const Bounds bounds[] = {
      {"whole pixels", {10, 3}, 40, 20, 2, {10, 3, 20, 10}},
      {"part pixels", {10.5, 3.25}, 41, 21, 2, {10, 3, 21, 11}},
      {"left of the view", {-4.5, 0}, 10, 10, 1, {-5, 0, 11, 10}},
  };
  for (const auto& c : bounds)
    EXPECT_EQ(sprite::bounds(c.origin, c.width, c.height, c.scale), c.expected) << c.name;

  struct Redraw {
    const char* name;
    LogicalRect before, after, expected;
  };
  // An empty rectangle adds nothing. Were it joined as a point at (0, 0), the first showing would
  // repaint from the view's corner. The last case spans 2 to 30 across and 5 to 18 down.
  const Redraw redraws[] = {
      {"nothing shown", {}, {}, {}},
      {"first shown", {}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"hidden", {5, 5, 10, 10}, {}, {5, 5, 10, 10}},
      {"in place", {5, 5, 10, 10}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"moved left and down", {20, 5, 10, 10}, {2, 8, 10, 10}, {2, 5, 28, 13}},
  };
  for (const auto& c : redraws) EXPECT_EQ(sprite::redraw_area(c.before, c.after), c.expected) << c.name;
}

TEST(SpriteGeometry, TheShadowIsTheCoverageMovedAndBlurred) {
  // A 5 x 4 ARGB32 picture, one opaque pixel at (1, 1) and a half one at (4, 3).
  constexpr int kWidth = 5, kHeight = 4, kStride = kWidth * 4 + 4;
  // Each row is 24 bytes with only 20 of pixels, so code that steps by the width instead of the
  // stride reads the wrong places.
  std::vector<unsigned char> picture(static_cast<std::size_t>(kStride) * kHeight, 0);
  const auto put = [&](int x, int y, std::uint32_t pixel) {
    // Copies the pixel as one 32-bit word in the machine's own byte order, with alpha in the top
    // byte.
    std::memcpy(picture.data() + y * kStride + x * 4, &pixel, 4);
  };
  put(1, 1, 0xff102030);
  put(4, 3, 0x80000000);
  // The coverage is packed, one float a pixel with no padding, so rows are kWidth apart here.
  const auto at = [](const std::vector<float>& a, int x, int y) { return a[y * kWidth + x]; };

  const auto still = sprite::shifted_coverage(picture.data(), kStride, kWidth, kHeight, 0, 0);
  EXPECT_FLOAT_EQ(at(still, 1, 1), 1);
  EXPECT_NEAR(at(still, 4, 3), 128 / 255.0, 1e-6);
  const auto moved = sprite::shifted_coverage(picture.data(), kStride, kWidth, kHeight, 2, 1);
  EXPECT_FLOAT_EQ(at(moved, 3, 2), 1);
  EXPECT_FLOAT_EQ(at(moved, 1, 1), 0);
  // The half pixel went off the picture.
  EXPECT_FLOAT_EQ(std::accumulate(moved.begin(), moved.end(), 0.0f), 1);

  // A point blurred: spread evenly about itself, nothing lost away from the
  // edges; a blur under half a pixel's reach leaves it as it was.
  for (const double sigma : {1.0, 2.0, 3.5}) {
    // Twenty pixels on every side of the point are more than five sigmas even at 3.5, so the sum
    // is not lowered by what would spill over the edge.
    constexpr int kSide = 41, kMiddle = 20;
    std::vector<float> alpha(kSide * kSide, 0);
    alpha[kMiddle * kSide + kMiddle] = 1;
    sprite::blur(alpha, kSide, kSide, sigma);
    EXPECT_NEAR(std::accumulate(alpha.begin(), alpha.end(), 0.0), 1, 1e-4) << sigma;
    EXPECT_LT(alpha[kMiddle * kSide + kMiddle], 0.5) << sigma;
    // Left must match right and above must match right, so both directions blur alike, and the
    // values may not rise going outwards.
    for (int d = 1; d < 6; ++d) {
      EXPECT_NEAR(alpha[kMiddle * kSide + kMiddle - d], alpha[kMiddle * kSide + kMiddle + d], 1e-6)
          << sigma;
      EXPECT_NEAR(alpha[(kMiddle - d) * kSide + kMiddle], alpha[kMiddle * kSide + kMiddle + d], 1e-6)
          << sigma;
      EXPECT_GE(alpha[kMiddle * kSide + kMiddle + d - 1], alpha[kMiddle * kSide + kMiddle + d]) << sigma;
    }
  }
  std::vector<float> point(9, 0);
  point[4] = 1;
  sprite::blur(point, 3, 3, 0.1);
  EXPECT_FLOAT_EQ(point[4], 1);

  struct Pixel {
    const char* name;
    float coverage;
    double rgba[4];
    std::uint32_t expected;
  };
  // Colours run from 0 to 255 and alpha from 0 to 1. Coverage times alpha is what gets capped, not
  // coverage alone: 2 * 0.8 = 1.6 becomes full alpha, where capping first would leave 0.8. Colours
  // are multiplied by that alpha, so red 255 at 0.5 is stored as 0x80.
  const Pixel pixels[] = {
      {"uncovered", 0, {0, 0, 0, 0.4}, 0},
      {"black", 1, {0, 0, 0, 1}, 0xff000000},
      {"half red, premultiplied", 1, {255, 0, 0, 0.5}, 0x80800000},
      {"a colour's channels in place", 1, {255, 128, 0, 1}, 0xffff8000},
      {"no more than covered", 2, {0, 0, 0, 0.8}, 0xff000000},
  };
  for (const auto& c : pixels) EXPECT_EQ(sprite::shadow_pixel(c.coverage, c.rgba), c.expected) << c.name;
}
