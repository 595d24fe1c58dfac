#pragma once
// Draws a sprite frame over a web view, after the view has drawn itself.
// A frame change then costs a small blit on this side instead of a repaint
// of the view (and, on a transparent view, the backing store's renewal).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/backing_store_renewal.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/platform.hpp"
#include "platform/sprite_geometry.hpp"

namespace dorvelle::platform::gtk {

class SpritePainter {
 public:
  // `renewal` (may be null) is told which drawings are the painter's own;
  // `shown` each new picture once it is drawn.
  SpritePainter(WebKitWebView* view, BackingStoreRenewal* renewal,
                std::function<void(const SpriteFrame&)> shown);
  ~SpritePainter();
  SpritePainter(const SpritePainter&) = delete;
  SpritePainter& operator=(const SpritePainter&) = delete;

  Status set_sheet(std::string_view png);
  Status show(const SpriteFrame& frame);
  void hide();

 private:
  static gboolean on_draw(GtkWidget*, cairo_t* cr, SpritePainter* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, SpritePainter* self);
  static gboolean on_tick(GtkWidget*, GdkFrameClock* clock, gpointer self);
  void compose(const SpriteFrame& frame);
  sprite::Point origin() const;
  // Where the picture stands, rounded outwards to whole pixels.
  LogicalRect bounds() const;
  // Asks for the picture's old and new place to be drawn again.
  void redraw(const LogicalRect& before);
  void stop_entrance();

  using Surface = Ref<cairo_surface_t, cairo_surface_destroy>;
  // The sheet's pixels from `x`, `y` (sheet pixels, within it), as a surface
  // of their own.
  Surface cut(int x, int y, int width, int height) const;
  // The last few pictures composed: a banana at rest goes between two or
  // three of them, and a blink need not blur its shadow again.
  struct Composed {
    SpriteFrame frame;
    Surface picture;
    int pad = 0;
  };
  static constexpr std::size_t kKept = 4;
  std::vector<Composed> composed_;  // the newest last
  Ref<WebKitWebView> view_;
  BackingStoreRenewal* renewal_;
  std::function<void(const SpriteFrame&)> shown_;
  bool untold_ = false;
  bool committed_ = false;  // a document has been shown in the view  // the picture has changed since
                            // `shown_` was last told
  // The sheet, decoded: a pixel-art sheet has a few colours, so it is kept
  // as one byte a pixel into its palette (a quarter of its decoded size; the
  // cell a picture needs is made whole when it is composed). A sheet of more
  // than 256 colours stays whole in `sheet_`.
  Surface sheet_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint32_t> palette_;
  int sheet_width_ = 0, sheet_height_ = 0;
  Surface picture_;  // the frame with its shadow, in device pixels
  std::optional<SpriteFrame> frame_;
  int pad_ = 0;  // device pixels of shadow around the frame in `picture_`
  // The entrance under way: when it started on the frame clock (µs), or
  // none yet; how far along, 0 to 1, eased.
  guint tick_ = 0;
  gint64 entrance_start_us_ = -1;
  double entered_ = 1;
};

}  // namespace dorvelle::platform::gtk
