/*
 * Draws a member's layers at one pixel per art pixel, then enlarges the result by whole factors
 * without blending, so painted pixels stay fully opaque and the others clear. Atlas cells are
 * scaled by the member's step and placed by its shadow, while portraits and large icons crop the
 * figure and take the largest factor that fits. In an atlas the drawn cells are made first, since
 * the shifted ones are copied from them.
 */
#include "render.hpp"

#include <algorithm>
#include <climits>

namespace art {

namespace {

// Rounds down for positive b, where plain division rounds toward zero: floor_div(-1, 3) is -1, not
// 0. Without it the art pixels on both sides of the origin would fall together.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct Bounds {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // x1, y1 exclusive
};

// Takes in all layers, not just those of one pose, so a member's poses share one canvas size and
// origin. Needs at least one layer, or the starting extremes remain.
Bounds layer_bounds(const Member& m) {
  Bounds b;
  for (const auto& [name, l] : m.layers) {
    b.x0 = std::min(b.x0, l.x);
    b.y0 = std::min(b.y0, l.y);
    b.x1 = std::max(b.x1, l.x + l.width());
    b.y1 = std::max(b.y1, l.y + l.height());
  }
  return b;
}

// Order matters: a later layer replaces what is below it, and an erase entry cuts a hole through
// the layers painted so far.
void paint(Image& canvas, int ox, int oy, const Layer& l, const Palette& p) {
  for (int y = 0; y < l.height(); ++y)
    for (int x = 0; x < l.width(); ++x) {
      const auto& e = p.at(l.rows[y][x]);
      if (e.kind == PaletteEntry::Kind::keep) continue;
      int cx = ox + l.x + x, cy = oy + l.y + y;
      if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
      auto* px = canvas.at(cx, cy);
      if (e.kind == PaletteEntry::Kind::erase) {
        px[0] = px[1] = px[2] = px[3] = 0;
      } else {
        px[0] = e.colour.r;
        px[1] = e.colour.g;
        px[2] = e.colour.b;
        px[3] = 255;
      }
    }
}

// The pose at one pixel per art pixel on a canvas covering every layer of
// the member; (bx, by) is where figure coordinate 0,0 falls on it.
Image compose(const Member& m, const Palette& p, int pose, int& bx, int& by) {
  auto b = layer_bounds(m);
  Image canvas(b.x1 - b.x0, b.y1 - b.y0);
  // With the leftmost layer at x = -4, figure x 0 falls on canvas column 4.
  bx = -b.x0;
  by = -b.y0;
  paint(canvas, bx, by, m.layers.at("shadow"), p);
  for (const auto& name : m.poses[pose]) paint(canvas, bx, by, m.layers.at(name), p);
  return canvas;
}

// Copies clear pixels too, so it replaces what was in dst; parts outside dst are cut off.
void blit(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      int dx = x0 + x, dy = y0 + y;
      if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
      std::copy_n(src.at(x, y), 4, dst.at(dx, dy));
    }
}

// Leaves dst showing through clear pixels. It does not clip, so opaque pixels must land inside
// dst.
void blit_over(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      if (src.at(x, y)[3] == 0) continue;
      std::copy_n(src.at(x, y), 4, dst.at(x0 + x, y0 + y));
    }
}

Image crop_to_opaque(const Image& img) {
  int x0 = img.width, y0 = img.height, x1 = 0, y1 = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.at(x, y)[3]) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
  // With nothing opaque the result is one clear pixel, which keeps fit_square from dividing by a
  // zero size.
  if (x1 <= x0) return Image(1, 1);
  Image out(x1 - x0, y1 - y0);
  blit(out, img, -x0, -y0);
  return out;
}

}  // namespace

Placement placement_of(const Member& m) {
  const auto& s = m.layers.at("shadow");
  Placement pl;
  // Centres the shadow in the cell. Halving comes last so that an odd width does not lose half an
  // art pixel: x 2, width 12 and step 3 give 128 - 48 / 2 = 104, and the shadow covers 110 up to
  // 146, centred on 128.
  pl.ox = cell_size / 2 - ((2 * s.x + s.width()) * m.step) / 2;
  pl.oy = ground_line - (s.y + s.height()) * m.step;
  return pl;
}

Image render_cell(const Member& m, const Palette& p, int pose) {
  int bx = 0, by = 0;
  auto art = compose(m, p, pose, bx, by);
  auto pl = placement_of(m);
  Image cell(cell_size, cell_size);
  // Goes over the cell's pixels and looks up the art pixel behind each one, so the enlarged art
  // has no gaps.
  for (int y = 0; y < cell_size; ++y)
    for (int x = 0; x < cell_size; ++x) {
      int ax = floor_div(x - pl.ox, m.step) + bx;
      int ay = floor_div(y - pl.oy, m.step) + by;
      if (ax < 0 || ay < 0 || ax >= art.width || ay >= art.height) continue;
      std::copy_n(art.at(ax, ay), 4, cell.at(x, y));
    }
  return cell;
}

Image shifted(const Image& cell, int dx, int dy) {
  Image out(cell.width, cell.height);
  blit(out, cell, dx, dy);
  return out;
}

Image render_atlas(const Member& m, const Palette& p) {
  Image sheet(cell_size * cells, cell_size);
  std::vector<Image> drawn;
  for (int pose = 0; pose < drawn_poses; ++pose) {
    drawn.push_back(render_cell(m, p, pose));
    blit(sheet, drawn.back(), pose * cell_size, 0);
  }
  // Shifting in a separate cell-sized image cuts off what leaves the cell; shifting straight onto
  // the sheet would spill into the next cell.
  for (const auto& s : shifted_cells)
    blit(sheet, shifted(drawn[s.source], s.dx_steps * m.step, s.dy_steps * m.step), s.cell * cell_size, 0);
  return sheet;
}

Image render_figure(const Member& m, const Palette& p, int pose) {
  int bx = 0, by = 0;
  return crop_to_opaque(compose(m, p, pose, bx, by));
}

Image render_grid(const Layer& l, const Palette& p) {
  Image img(l.width(), l.height());
  Layer at_origin = l;
  // Drops the layer's position, since the image is exactly as large as the grid.
  at_origin.x = at_origin.y = 0;
  paint(img, 0, 0, at_origin, p);
  return img;
}

Image with_outline(const Image& shape, Colour ink) {
  Image out = shape;
  // Tests the original shape, not out, so fresh outline pixels do not grow an outline of their
  // own.
  const auto opaque = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < shape.width && y < shape.height && shape.at(x, y)[3] != 0;
  };
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.width; ++x) {
      if (opaque(x, y)) continue;
      bool touches = false;
      for (int dy = -1; dy <= 1 && !touches; ++dy)
        for (int dx = -1; dx <= 1 && !touches; ++dx) touches = opaque(x + dx, y + dy);
      if (!touches) continue;
      std::uint8_t* px = out.at(x, y);
      px[0] = ink.r, px[1] = ink.g, px[2] = ink.b, px[3] = 255;
    }
  return out;
}

Image fit_square(const Image& figure, int size) {
  // A 30 x 40 figure in 224 gives min(7, 5) = 5, so 150 x 200 placed at 37,12. A figure larger
  // than the square keeps factor 1 and is cut evenly around the centre.
  int k = std::max(1, std::min(size / figure.width, size / figure.height));
  Image out(size, size);
  int x0 = (size - figure.width * k) / 2, y0 = (size - figure.height * k) / 2;
  for (int y = 0; y < figure.height * k; ++y)
    for (int x = 0; x < figure.width * k; ++x) {
      int dx = x0 + x, dy = y0 + y;
      if (dx < 0 || dy < 0 || dx >= size || dy >= size) continue;
      std::copy_n(figure.at(x / k, y / k), 4, out.at(dx, dy));
    }
  return out;
}

Image render_portrait(const Member& m, const Palette& p) {
  // A margin keeps the portrait from touching the edge of whatever frames it.
  constexpr int margin = 16;
  auto fig = render_figure(m, p, m.portrait_pose);
  auto fitted = fit_square(fig, cell_size - 2 * margin);
  Image out(cell_size, cell_size);
  blit(out, fitted, margin, margin);
  return out;
}

Image render_contact_sheet(const std::vector<Image>& atlases, const std::vector<Image>& portraits) {
  // Light backdrop with darker cell borders, so edges and transparency show.
  const int rows = static_cast<int>(atlases.size()) + 1;
  Image sheet(cell_size * cells, cell_size * rows);
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x) {
      bool border = x % cell_size == 0 || y % cell_size == 0;
      bool ground = y % cell_size == ground_line && y / cell_size < rows - 1;
      // A border wins over the ground line, and the portrait row has no ground line.
      std::uint8_t v = border ? 150 : ground ? 205 : 226;
      auto* px = sheet.at(x, y);
      px[0] = v;
      px[1] = v;
      px[2] = static_cast<std::uint8_t>(v + (border ? 20 : 14));
      px[3] = 255;
    }
  for (std::size_t i = 0; i < atlases.size(); ++i)
    blit_over(sheet, atlases[i], 0, static_cast<int>(i) * cell_size);
  for (std::size_t i = 0; i < portraits.size(); ++i)
    blit_over(sheet, portraits[i], static_cast<int>(i) * cell_size, (rows - 1) * cell_size);
  return sheet;
}

}  // namespace art
