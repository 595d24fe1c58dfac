#include "platform/gtk/sprite_painter.hpp"

#include "platform/gtk/signals.hpp"

#include <png.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A pixel as cairo keeps it: premultiplied ARGB in one native word, each
// channel rounded as cairo's own PNG reader rounds it.
std::uint32_t premultiplied(const png_byte* rgba) {
  const unsigned a = rgba[3];
  if (a == 0) return 0;
  const auto times = [a](unsigned c) {
    if (a == 0xff) return c;
    const unsigned t = (a * c) + 0x80;
    return (t + (t >> 8)) >> 8;
  };
  return a << 24 | times(rgba[0]) << 16 | times(rgba[1]) << 8 | times(rgba[2]);
}

void png_read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (PngReader::read(reader, data, static_cast<unsigned int>(length)) != CAIRO_STATUS_SUCCESS)
    png_error(png, "the sprite sheet ends early");
}

// What `read_rows` fills: one byte a pixel and the palette they point into.
struct Indexed {
  std::vector<std::uint8_t> indices;
  std::vector<std::uint32_t> palette;
  std::vector<png_byte> row;
  int width = 0, height = 0;
};

// Adds one row of RGBA pixels; false at a 257th colour.
bool index_row(Indexed& out, int y) {
  std::uint32_t before = 0;
  for (int x = 0; x < out.width; ++x) {
    const std::uint32_t pixel = premultiplied(&out.row[static_cast<std::size_t>(x) * 4]);
    const std::size_t i = (static_cast<std::size_t>(y) * out.width) + x;
    // Runs of one colour are the rule in pixel art.
    if (x > 0 && pixel == before) {
      out.indices[i] = out.indices[i - 1];
      continue;
    }
    before = pixel;
    auto at = std::find(out.palette.begin(), out.palette.end(), pixel);
    if (at == out.palette.end()) {
      if (out.palette.size() == 256) return false;
      at = out.palette.insert(out.palette.end(), pixel);
    }
    out.indices[i] = static_cast<std::uint8_t>(at - out.palette.begin());
  }
  return true;
}

// Reads a PNG one row at a time into `out`, so the whole picture is never
// decoded at once. False for what it does not read: an interlaced PNG, one
// of more than 256 colours, or no PNG. (libpng reports a fault by a long
// jump here: everything with a destructor lives in the caller's `out`.)
bool read_rows(PngReader* reader, Indexed* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  volatile bool read = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, reader, png_read_bytes);
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
      double gamma = 0;
      if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_filler(png, 0xff, PNG_FILLER_AFTER);
      png_read_update_info(png, info);
      out->width = static_cast<int>(png_get_image_width(png, info));
      out->height = static_cast<int>(png_get_image_height(png, info));
      out->row.resize(png_get_rowbytes(png, info));
      if (out->row.size() == static_cast<std::size_t>(out->width) * 4) {
        out->indices.assign(static_cast<std::size_t>(out->width) * out->height, 0);
        bool fits = true;
        for (int y = 0; fits && y < out->height; ++y) {
          png_read_row(png, out->row.data(), nullptr);
          fits = index_row(*out, y);
        }
        read = fits;
      }
    }
  } else {
    read = false;
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return read;
}

Ref<cairo_surface_t, cairo_surface_destroy> share_surface(cairo_surface_t* surface) {
  return Ref<cairo_surface_t, cairo_surface_destroy>(cairo_surface_reference(surface));
}

}  // namespace

SpritePainter::SpritePainter(WebKitWebView* view, BackingStoreRenewal* renewal,
                             std::function<void(const SpriteFrame&)> shown)
    : view_(share(view)), renewal_(renewal), shown_(std::move(shown)) {
  connect_after<signals::Draw>(GTK_WIDGET(view), on_draw, this);
  connect<signals::LoadChanged>(view, on_load_changed, this);
}

SpritePainter::~SpritePainter() {
  stop_entrance();
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

Status SpritePainter::set_sheet(std::string_view png) {
  composed_.clear();
  sheet_.reset();
  PngReader rows{png};
  Indexed indexed;
  if (read_rows(&rows, &indexed)) {
    indices_ = std::move(indexed.indices);
    palette_ = std::move(indexed.palette);
    sheet_width_ = indexed.width;
    sheet_height_ = indexed.height;
    return {};
  }
  indices_ = {};
  palette_ = {};
  // Interlaced, or more colours than a byte holds: decoded whole.
  PngReader reader{png};
  Surface sheet(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
  if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS)
    return fail("the sprite sheet is not a PNG image");
  sheet_ = std::move(sheet);
  return {};
}

SpritePainter::Surface SpritePainter::cut(int x, int y, int width, int height) const {
  Surface part(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_flush(part.get());
  unsigned char* out = cairo_image_surface_get_data(part.get());
  const int stride = cairo_image_surface_get_stride(part.get());
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const std::uint32_t pixel =
          palette_[indices_[static_cast<std::size_t>(y + row) * sheet_width_ + x + column]];
      std::memcpy(
          out + (static_cast<std::ptrdiff_t>(row) * stride) + (static_cast<std::ptrdiff_t>(column) * 4),
          &pixel, 4);
    }
  cairo_surface_mark_dirty(part.get());
  return part;
}

Status SpritePainter::show(const SpriteFrame& f) {
  if (!sheet_ && palette_.empty()) return fail("no sprite sheet");
  if (auto checked = sprite::check(f); !checked) return checked;
  const LogicalRect before = bounds();
  const bool entering = sprite::entering(f);
  if (!entering && tick_ && renewal_) renewal_->renew();  // as at the entrance's end
  if (!entering) stop_entrance();
  // An entrance starts where the view's own has got to, and one under way
  // goes on by the painter's clock: a picture shown before the view, or a
  // view running late, never moves the banana back.
  const bool was_entering = frame_ && sprite::entering(*frame_);
  if (entering && !was_entering) {
    stop_entrance();
    entered_ = sprite::ease(f.enter_ease, std::clamp(f.enter_elapsed_ms / f.enter_ms, 0.0, 1.0));
    tick_ = gtk_widget_add_tick_callback(GTK_WIDGET(view_.get()), on_tick, this, nullptr);
  }
  if (!entering) entered_ = 1;
  compose(f);
  untold_ = untold_ || !frame_ || !sprite::same_picture(*frame_, f);
  frame_ = f;
  redraw(before);
  return {};
}

void SpritePainter::hide() {
  if (!frame_) return;
  const LogicalRect before = bounds();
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
    return sprite::same_picture(c.frame, f) && x == scale;
  });
  if (kept != composed_.end()) {
    std::rotate(kept, kept + 1, composed_.end());
    picture_ = share_surface(composed_.back().picture.get());
    pad_ = composed_.back().pad;
    return;
  }
  const sprite::Layout l = sprite::lay_out(f, scale);
  const Surface box(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l.box_width, l.box_height));
  {
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(box.get()));
    cairo_t* c = cr.get();
    cairo_rectangle(c, 0, 0, f.box.width, f.box.height);
    cairo_clip(c);
    const LogicalRect cell = sprite::cell_in_box(f);
    cairo_rectangle(c, cell.x, cell.y, cell.width, cell.height);
    cairo_clip(c);
    if (f.mirrored) {
      cairo_translate(c, f.box.width, 0);
      cairo_scale(c, -1, 1);
    }
    cairo_translate(c, f.offset_x, f.offset_y);
    cairo_scale(c, f.scale, f.scale);
    const auto paint = [&](cairo_surface_t* source, double x, double y) {
      cairo_set_source_surface(c, source, x, y);
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
      cairo_paint_with_alpha(c, f.opacity);
    };
    if (sheet_) {
      paint(sheet_.get(), -f.cell.x, -f.cell.y);
    } else {
      // The sheet's pixels under the cell, no more: anything else is clipped.
      const int x0 = std::clamp(static_cast<int>(std::floor(f.cell.x)), 0, sheet_width_),
                y0 = std::clamp(static_cast<int>(std::floor(f.cell.y)), 0, sheet_height_),
                x1 = std::clamp(static_cast<int>(std::ceil(f.cell.x + f.cell.width)), x0, sheet_width_),
                y1 = std::clamp(static_cast<int>(std::ceil(f.cell.y + f.cell.height)), y0, sheet_height_);
      if (x1 > x0 && y1 > y0) paint(cut(x0, y0, x1 - x0, y1 - y0).get(), x0 - f.cell.x, y0 - f.cell.y);
    }
  }

  pad_ = l.pad;
  const int pw = l.picture_width(), ph = l.picture_height();
  Surface picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
  {
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(picture.get()));
    cairo_translate(cr.get(), pad_, pad_);
    cairo_scale(cr.get(), static_cast<double>(l.width) / l.box_width,
                static_cast<double>(l.height) / l.box_height);
    cairo_set_source_surface(cr.get(), box.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(picture.get());

  if (f.shadow_rgba[3] > 0) {
    std::vector<float> alpha = sprite::shifted_coverage(cairo_image_surface_get_data(picture.get()),
                                                        cairo_image_surface_get_stride(picture.get()), pw,
                                                        ph, l.shadow_dx, l.shadow_dy);
    sprite::blur(alpha, pw, ph, l.sigma);
    Surface shadow(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
    cairo_surface_flush(shadow.get());
    unsigned char* out = cairo_image_surface_get_data(shadow.get());
    const int out_stride = cairo_image_surface_get_stride(shadow.get());
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const uint32_t pixel = sprite::shadow_pixel(alpha[static_cast<std::size_t>(y) * pw + x],
                                                    f.shadow_rgba);
        std::memcpy(
            out + (static_cast<std::ptrdiff_t>(y) * out_stride) + (static_cast<std::ptrdiff_t>(x) * 4),
            &pixel, 4);
      }
    cairo_surface_mark_dirty(shadow.get());
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(shadow.get()));
    cairo_set_source_surface(cr.get(), picture.get(), 0, 0);
    cairo_paint(cr.get());
    picture = std::move(shadow);
  }
  cairo_surface_set_device_scale(picture.get(), scale, scale);
  picture_ = share_surface(picture.get());
  if (composed_.size() == kKept) composed_.erase(composed_.begin());
  composed_.push_back({f, std::move(picture), pad_});
}

// The picture's top-left corner, shadow included, in the view's logical
// pixels.
sprite::Point SpritePainter::origin() const {
  GtkWidget* view = GTK_WIDGET(view_.get());
  return sprite::origin(*frame_, pad_, gtk_widget_get_scale_factor(view),
                        {static_cast<double>(gtk_widget_get_allocated_width(view)),
                         static_cast<double>(gtk_widget_get_allocated_height(view))},
                        entered_);
}

LogicalRect SpritePainter::bounds() const {
  if (!frame_ || !picture_) return {};
  return sprite::bounds(origin(), cairo_image_surface_get_width(picture_.get()),
                        cairo_image_surface_get_height(picture_.get()),
                        gtk_widget_get_scale_factor(GTK_WIDGET(view_.get())));
}

void SpritePainter::redraw(const LogicalRect& before) {
  const LogicalRect whole = sprite::redraw_area(before, bounds());
  if (whole.width == 0) return;
  // Whole pixels already: bounds() rounds outwards.
  const GdkRectangle area{static_cast<int>(whole.x), static_cast<int>(whole.y),
                          static_cast<int>(whole.width), static_cast<int>(whole.height)};
  // While the banana enters, the page's slide draws beside each redraw.
  if (renewal_ && !tick_) renewal_->expect_own_drawing(area);
  gtk_widget_queue_draw_area(GTK_WIDGET(view_.get()), area.x, area.y, area.width, area.height);
}

gboolean SpritePainter::on_draw(GtkWidget*, cairo_t* cr, SpritePainter* self) {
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
    self->entrance_start_us_ = sprite::entrance_start(now, f.enter_elapsed_ms);
  const double t = sprite::entrance_progress(now, self->entrance_start_us_, f.enter_ms);
  const LogicalRect before = self->bounds();
  self->entered_ = sprite::ease(f.enter_ease, t);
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
void SpritePainter::on_load_changed(WebKitWebView*, WebKitLoadEvent event, SpritePainter* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (self->committed_) self->hide();
  self->committed_ = true;
}

}  // namespace dorvelle::platform::gtk
