#include "platform/gtk/sprite_painter.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

namespace dorvelle::platform::gtk {

namespace {

// Reads PNG bytes for cairo, from memory.
struct PngReader {
  std::string_view bytes;
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* self = static_cast<PngReader*>(closure);
    if (self->bytes.size() < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, self->bytes.data(), length);
    self->bytes.remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
  }
};

bool finite(double v) { return std::isfinite(v); }

Ref<cairo_surface_t, cairo_surface_destroy> share_surface(cairo_surface_t* surface) {
  return Ref<cairo_surface_t, cairo_surface_destroy>(cairo_surface_reference(surface));
}

// The y of a CSS cubic Bezier timing curve at x (0 to 1).
double ease(const double (&c)[4], double x) {
  const auto at = [](double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    (at(t, c[0], c[2]) < x ? lo : hi) = t;
  }
  return at(t, c[1], c[3]);
}

// One pass of a box blur along a line of `n` values `step` apart: each
// output the mean of `size` inputs, from `lead` before it.
void box_line(std::vector<float>& v, int start, int step, int n, int size, int lead,
              std::vector<float>& line) {
  line.assign(n, 0);
  for (int i = 0; i < n; ++i) line[i] = v[start + i * step];
  double sum = 0;
  // The window [i - lead, i - lead + size), zeros outside the line.
  for (int k = -lead; k < size - lead; ++k)
    if (k >= 0 && k < n) sum += line[k];
  for (int i = 0; i < n; ++i) {
    v[start + i * step] = static_cast<float>(sum / size);
    const int out = i - lead, in = i - lead + size;
    if (out >= 0 && out < n) sum -= line[out];
    if (in >= 0 && in < n) sum += line[in];
  }
}

// A Gaussian blur of standard deviation `sigma` by three box blurs, as SVG
// and CSS filters define their approximation of it.
void blur(std::vector<float>& alpha, int width, int height, double sigma) {
  const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  if (d < 1) return;
  // An odd size is centred; an even one is taken once to each side of the
  // pixel and a third time one wider, centred.
  struct Pass {
    int size, lead;
  };
  const Pass odd[3] = {{d, d / 2}, {d, d / 2}, {d, d / 2}};
  const Pass even[3] = {{d, d / 2}, {d, d / 2 - 1}, {d + 1, d / 2}};
  const Pass* list = d % 2 ? odd : even;
  std::vector<float> line;
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < height; ++y) box_line(alpha, y * width, 1, width, list[p].size, list[p].lead, line);
    for (int x = 0; x < width; ++x) box_line(alpha, x, width, height, list[p].size, list[p].lead, line);
  }
}

// Whether two frames make the same picture (where it stands and how it
// enters aside).
bool same_picture(const SpriteFrame& a, const SpriteFrame& b) {
  const auto rect = [](const LogicalRect& r) { return std::tie(r.x, r.y, r.width, r.height); };
  const auto size = [](const LogicalSize& s) { return std::tie(s.width, s.height); };
  return rect(a.cell) == rect(b.cell) && a.scale == b.scale && a.offset_x == b.offset_x &&
         a.offset_y == b.offset_y && size(a.box) == size(b.box) && a.mirrored == b.mirrored &&
         a.opacity == b.opacity && size(a.size) == size(b.size) && a.shadow_x == b.shadow_x &&
         a.shadow_y == b.shadow_y && a.shadow_blur == b.shadow_blur &&
         std::equal(std::begin(a.shadow_rgba), std::end(a.shadow_rgba), std::begin(b.shadow_rgba));
}

}  // namespace

SpritePainter::SpritePainter(WebKitWebView* view, BackingStoreRenewal* renewal,
                             std::function<void(const SpriteFrame&)> shown)
    : view_(share(view)), renewal_(renewal), shown_(std::move(shown)) {
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

SpritePainter::~SpritePainter() {
  stop_entrance();
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

Status SpritePainter::set_sheet(std::string_view png) {
  PngReader reader{png};
  Surface sheet(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
  if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS)
    return fail("the sprite sheet is not a PNG image");
  sheet_ = std::move(sheet);
  composed_.clear();
  return {};
}

Status SpritePainter::show(const SpriteFrame& f) {
  if (!sheet_) return fail("no sprite sheet");
  const double numbers[] = {f.cell.x,         f.cell.y,         f.cell.width,     f.cell.height,
                            f.scale,          f.offset_x,       f.offset_y,       f.box.width,
                            f.box.height,     f.opacity,        f.right,          f.bottom,
                            f.size.width,     f.size.height,    f.shadow_x,       f.shadow_y,
                            f.shadow_blur,    f.shadow_rgba[0], f.shadow_rgba[1], f.shadow_rgba[2],
                            f.shadow_rgba[3], f.enter_from_x,   f.enter_ms,       f.enter_elapsed_ms,
                            f.enter_ease[0],  f.enter_ease[1],  f.enter_ease[2],  f.enter_ease[3]};
  if (!std::all_of(std::begin(numbers), std::end(numbers), finite))
    return fail("a sprite frame's numbers must be finite");
  // A box beyond a screen's size is no sprite, and would take its size in memory.
  constexpr double kMost = 2048;
  const auto within = [&](double v) { return v > 0 && v <= kMost; };
  if (!within(f.box.width) || !within(f.box.height) || !within(f.size.width) || !within(f.size.height) ||
      !within(f.scale) || f.cell.width <= 0 || f.cell.height <= 0 || f.shadow_blur < 0 ||
      f.shadow_blur > 64 || f.enter_ms < 0 || f.enter_ease[0] < 0 || f.enter_ease[0] > 1 ||
      f.enter_ease[2] < 0 || f.enter_ease[2] > 1)
    return fail("a sprite frame out of range");
  const GdkRectangle before = bounds();
  const bool entering = f.enter_ms > 0 && f.enter_elapsed_ms < f.enter_ms;
  if (!entering && tick_ && renewal_) renewal_->renew();  // as at the entrance's end
  if (!entering) stop_entrance();
  // An entrance starts where the view's own has got to, and one under way
  // goes on by the painter's clock: a picture shown before the view, or a
  // view running late, never moves the banana back.
  const bool was_entering = frame_ && frame_->enter_ms > 0 && frame_->enter_elapsed_ms < frame_->enter_ms;
  if (entering && !was_entering) {
    stop_entrance();
    entered_ = ease(f.enter_ease, std::clamp(f.enter_elapsed_ms / f.enter_ms, 0.0, 1.0));
    tick_ = gtk_widget_add_tick_callback(GTK_WIDGET(view_.get()), on_tick, this, nullptr);
  }
  if (!entering) entered_ = 1;
  compose(f);
  untold_ = untold_ || !frame_ || !same_picture(*frame_, f);
  frame_ = f;
  redraw(before);
  return {};
}

void SpritePainter::hide() {
  if (!frame_) return;
  const GdkRectangle before = bounds();
  stop_entrance();
  frame_.reset();
  picture_.reset();
  redraw(before);
}

void SpritePainter::stop_entrance() {
  if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(view_.get()), tick_);
  tick_ = 0;
  entrance_start_us_ = -1;
}

// The frame as the view would draw it: the cell cut from the sheet into its
// box, scaled up by whole pixels to its size on screen, a soft shadow below.
void SpritePainter::compose(const SpriteFrame& f) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
  const auto kept = std::find_if(composed_.begin(), composed_.end(), [&](const Composed& c) {
    double x = 0, y = 0;
    cairo_surface_get_device_scale(c.picture.get(), &x, &y);
    return same_picture(c.frame, f) && x == scale;
  });
  if (kept != composed_.end()) {
    std::rotate(kept, kept + 1, composed_.end());
    picture_ = share_surface(composed_.back().picture.get());
    pad_ = composed_.back().pad;
    return;
  }
  const int box_w = static_cast<int>(std::ceil(f.box.width)),
            box_h = static_cast<int>(std::ceil(f.box.height));
  const Surface box(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box_w, box_h));
  {
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(box.get()));
    cairo_t* c = cr.get();
    cairo_rectangle(c, 0, 0, f.box.width, f.box.height);
    cairo_clip(c);
    if (f.mirrored) {
      cairo_translate(c, f.box.width, 0);
      cairo_scale(c, -1, 1);
    }
    cairo_translate(c, f.offset_x, f.offset_y);
    // Only the cell, wherever it now stands: no neighbour of it shows.
    cairo_rectangle(c, 0, 0, f.cell.width * f.scale, f.cell.height * f.scale);
    cairo_clip(c);
    cairo_scale(c, f.scale, f.scale);
    cairo_set_source_surface(c, sheet_.get(), -f.cell.x, -f.cell.y);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(c, f.opacity);
  }

  // On screen: device pixels, the shadow scaled with the box.
  const double grow = f.size.width / f.box.width;
  const int w = static_cast<int>(std::lround(f.size.width * scale)),
            h = static_cast<int>(std::lround(f.size.height * scale));
  const double k = grow * scale;
  const double sigma = f.shadow_blur / 2 * k;
  pad_ = static_cast<int>(std::ceil(3 * sigma + std::max(std::abs(f.shadow_x), std::abs(f.shadow_y)) * k));
  const int pw = w + 2 * pad_, ph = h + 2 * pad_;
  Surface sprite(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
  {
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(sprite.get()));
    cairo_translate(cr.get(), pad_, pad_);
    cairo_scale(cr.get(), static_cast<double>(w) / box_w, static_cast<double>(h) / box_h);
    cairo_set_source_surface(cr.get(), box.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(sprite.get());

  if (f.shadow_rgba[3] > 0) {
    // The picture's coverage, moved by the offset and blurred.
    std::vector<float> alpha(static_cast<std::size_t>(pw) * ph, 0);
    const int sx = static_cast<int>(std::lround(f.shadow_x * k)),
              sy = static_cast<int>(std::lround(f.shadow_y * k));
    const unsigned char* data = cairo_image_surface_get_data(sprite.get());
    const int stride = cairo_image_surface_get_stride(sprite.get());
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int tx = x + sx, ty = y + sy;
        if (tx < 0 || ty < 0 || tx >= pw || ty >= ph) continue;
        uint32_t pixel;
        std::memcpy(&pixel,
                    data + (static_cast<std::ptrdiff_t>(y) * stride) + (static_cast<std::ptrdiff_t>(x) * 4),
                    4);
        alpha[static_cast<std::size_t>(ty) * pw + tx] = static_cast<float>(pixel >> 24) / 255.f;
      }
    blur(alpha, pw, ph, sigma);
    Surface shadow(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
    cairo_surface_flush(shadow.get());
    unsigned char* out = cairo_image_surface_get_data(shadow.get());
    const int out_stride = cairo_image_surface_get_stride(shadow.get());
    const double* c = f.shadow_rgba;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const double a = std::clamp(alpha[static_cast<std::size_t>(y) * pw + x] * c[3], 0.0, 1.0);
        // Premultiplied, as cairo keeps it.
        const auto ch = [&](double v) { return static_cast<uint32_t>(std::lround(v / 255 * a * 255)); };
        const uint32_t pixel = static_cast<uint32_t>(std::lround(a * 255)) << 24 | ch(c[0]) << 16 |
                               ch(c[1]) << 8 | ch(c[2]);
        std::memcpy(
            out + (static_cast<std::ptrdiff_t>(y) * out_stride) + (static_cast<std::ptrdiff_t>(x) * 4),
            &pixel, 4);
      }
    cairo_surface_mark_dirty(shadow.get());
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(shadow.get()));
    cairo_set_source_surface(cr.get(), sprite.get(), 0, 0);
    cairo_paint(cr.get());
    sprite = std::move(shadow);
  }
  cairo_surface_set_device_scale(sprite.get(), scale, scale);
  picture_ = share_surface(sprite.get());
  if (composed_.size() == kKept) composed_.erase(composed_.begin());
  composed_.push_back({f, std::move(sprite), pad_});
}

// The picture's top-left corner, shadow included, in the view's logical
// pixels: the frame's place from the bottom-right, moved by the entrance.
std::pair<double, double> SpritePainter::origin() const {
  GtkWidget* view = GTK_WIDGET(view_.get());
  const double pad = static_cast<double>(pad_) / gtk_widget_get_scale_factor(view);
  return {gtk_widget_get_allocated_width(view) - frame_->right - frame_->size.width - pad +
              (frame_->enter_from_x * (1 - entered_)),
          gtk_widget_get_allocated_height(view) - frame_->bottom - frame_->size.height - pad};
}

// Where the picture stands, rounded outwards to whole pixels.
GdkRectangle SpritePainter::bounds() const {
  if (!frame_ || !picture_) return {0, 0, 0, 0};
  const auto [x, y] = origin();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
  const double width = static_cast<double>(cairo_image_surface_get_width(picture_.get())) / scale;
  const double height = static_cast<double>(cairo_image_surface_get_height(picture_.get())) / scale;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  return {x0, y0, static_cast<int>(std::ceil(x + width)) - x0,
          static_cast<int>(std::ceil(y + height)) - y0};
}

void SpritePainter::redraw(const GdkRectangle& before) {
  GdkRectangle area = bounds();
  if (before.width > 0 && area.width > 0)
    gdk_rectangle_union(&before, &area, &area);
  else if (area.width == 0)
    area = before;
  if (area.width == 0) return;
  // While the banana enters, the page's slide draws beside each redraw.
  if (renewal_ && !tick_) renewal_->expect_own_drawing(area);
  gtk_widget_queue_draw_area(GTK_WIDGET(view_.get()), area.x, area.y, area.width, area.height);
}

gboolean SpritePainter::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<SpritePainter*>(data);
  if (!self->picture_ || !self->frame_) return FALSE;
  const auto [x, y] = self->origin();
  cairo_save(cr);
  cairo_set_source_surface(cr, self->picture_.get(), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr, self->entered_);
  cairo_restore(cr);
  if (self->untold_ && self->shown_) {
    self->untold_ = false;
    self->shown_(*self->frame_);
  }
  return FALSE;
}

gboolean SpritePainter::on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<SpritePainter*>(data);
  if (!self->frame_) {
    self->tick_ = 0;
    self->entrance_start_us_ = -1;
    return G_SOURCE_REMOVE;
  }
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  const SpriteFrame& f = *self->frame_;
  if (self->entrance_start_us_ < 0)
    self->entrance_start_us_ = now - static_cast<gint64>(f.enter_elapsed_ms * 1000);
  const double t = std::clamp(static_cast<double>(now - self->entrance_start_us_) / 1000.0 / f.enter_ms,
                              0.0, 1.0);
  const GdkRectangle before = self->bounds();
  self->entered_ = ease(f.enter_ease, t);
  self->redraw(before);
  if (t < 1) return G_SOURCE_CONTINUE;
  self->tick_ = 0;
  self->entrance_start_us_ = -1;
  // The page's own slide drew beside each of these redraws, unrenewed.
  if (self->renewal_) self->renewal_->renew();
  return G_SOURCE_REMOVE;
}

// A new document draws its own; the last one's sprite goes with it. A
// picture shown before the first document is for that document to take over.
void SpritePainter::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<SpritePainter*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (self->committed_) self->hide();
  self->committed_ = true;
}

}  // namespace dorvelle::platform::gtk
