#include "platform/gtk/backing_store_renewal.hpp"

#include "platform/gtk/signals.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace dorvelle::platform::gtk {

namespace {

GtkWidget* widget(const Ref<WebKitWebView>& view) { return GTK_WIDGET(view.get()); }

bool reaches_edge(GtkWidget* view, cairo_t* cr) {
  GdkRectangle drawn;
  if (!gdk_cairo_get_clip_rectangle(cr, &drawn)) return true;
  return drawn.x <= 0 || drawn.y <= 0 || drawn.x + drawn.width >= gtk_widget_get_allocated_width(view) ||
         drawn.y + drawn.height >= gtk_widget_get_allocated_height(view);
}

bool whole(GtkWidget* view, cairo_t* cr) {
  GdkRectangle drawn;
  if (!gdk_cairo_get_clip_rectangle(cr, &drawn)) return true;
  return drawn.x <= 0 && drawn.y <= 0 && drawn.x + drawn.width >= gtk_widget_get_allocated_width(view) &&
         drawn.y + drawn.height >= gtk_widget_get_allocated_height(view);
}

// Resolves once the page has drawn a frame after the one it is laying out:
// its picture at the height it reports has reached this side by then. In an
// isolated script world, so the page's scripts never see it.
constexpr const char* kFrameDrawn =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return innerHeight;";

constexpr int kMostAgain = 3;

// How long to wait for drawing to settle (about a display frame), and the
// fixed times a moving view stays shortened and then whole before the next
// renewal may start; the tail lets the last drawing of the whole view in.
constexpr guint kSettleMs = 16;
constexpr guint kShortenedMs = 40;
constexpr guint kWholeMs = 80;
constexpr guint kTailMs = 100;

// The outer pixels of a margin, compared with a fresh picture; a store drawn
// over once is darker there by several levels, rounding by one at most.
constexpr int kEdge = 6;
constexpr int kRounding = 1;

}  // namespace

BackingStoreRenewal::BackingStoreRenewal(WebKitWebView* view, Kind kind) : view_(share(view)), kind_(kind) {
  connect_after<signals::Draw>(GTK_WIDGET(view), on_drawn, this);
  connect<signals::LoadChanged>(view, on_load_changed, this);
}

BackingStoreRenewal::~BackingStoreRenewal() {
  if (asking_) g_cancellable_cancel(asking_.get());
  if (checking_) g_cancellable_cancel(checking_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void BackingStoreRenewal::schedule(guint delay) { timer_.reset(g_timeout_add(delay, on_step, this)); }

gboolean BackingStoreRenewal::on_drawn(GtkWidget*, cairo_t* cr, BackingStoreRenewal* self) {
  self->drawn(cr);
  return FALSE;
}

void BackingStoreRenewal::drawn(cairo_t* cr) {
  if (capturing_) return;  // our own copy of the store, not the screen's
  // A drawing no wider than the window's own asked for is that one; any
  // wider also brings the page's.
  if (const auto own = std::exchange(own_, std::nullopt)) {
    GdkRectangle drawn;
    if (gdk_cairo_get_clip_rectangle(cr, &drawn) && drawn.x >= own->x && drawn.y >= own->y &&
        drawn.x + drawn.width <= own->x + own->width && drawn.y + drawn.height <= own->y + own->height)
      return;
  }
  switch (phase_) {
    case Phase::waiting:
      // New drawing: wait for it to settle. Drawing inside the margin alone
      // (the caret, typed text) leaves the margin as it was.
      if (kind_ == Kind::moving_content || timer_ || reaches_edge(widget(view_), cr)) schedule(kSettleMs);
      break;
    case Phase::tail:
      // The whole view drawn from its new store; what comes next is new.
      timer_.reset();
      finish();
      break;
    case Phase::shortened:
    case Phase::settling:
      // The view drawn whole comes with the new size; less than that is the
      // page's, maybe over the new store already.
      if (kind_ == Kind::moving_content && !whole(widget(view_), cr)) drawn_meanwhile_ = true;
      break;
  }
}

void BackingStoreRenewal::renew() {
  if (phase_ != Phase::waiting) {
    drawn_meanwhile_ = true;
    return;
  }
  schedule(kSettleMs);
}

// A question asked of a document that goes (the view's first, empty one,
// replaced by the page) is never answered: ask the new one.
void BackingStoreRenewal::on_load_changed(WebKitWebView*, WebKitLoadEvent event,
                                          BackingStoreRenewal* self) {
  if (event != WEBKIT_LOAD_COMMITTED || !self->asking_) return;
  g_cancellable_cancel(self->asking_.get());
  self->ask_for_frame();
}

gboolean BackingStoreRenewal::on_step(gpointer data) {
  auto* self = static_cast<BackingStoreRenewal*>(data);
  self->timer_.ended();
  self->step();
  return G_SOURCE_REMOVE;
}

void BackingStoreRenewal::shorten(int pixels) {
  if (kind_ == Kind::moving_content)
    gtk_widget_set_margin_top(widget(view_), pixels);
  else
    gtk_widget_set_margin_bottom(widget(view_), pixels);
}

void BackingStoreRenewal::step() {
  switch (phase_) {
    case Phase::waiting:
      to_check_.reset();
      if (checking_) g_cancellable_cancel(checking_.get());
      checking_.reset();
      shorten(1);
      phase_ = Phase::shortened;
      if (kind_ == Kind::margin) return ask_for_frame();
      schedule(kShortenedMs);
      break;
    case Phase::shortened:
      shorten(0);
      phase_ = Phase::settling;
      if (kind_ == Kind::margin) return ask_for_frame();
      schedule(kWholeMs);
      break;
    case Phase::settling:
    case Phase::tail:
      finish();
      break;
  }
}

void BackingStoreRenewal::finish() {
  phase_ = Phase::waiting;
  if (std::exchange(drawn_meanwhile_, false)) return schedule(kSettleMs);
  if (kind_ != Kind::margin) return;
  // Out of the view's own drawing, which may be under way.
  to_check_.reset(g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<BackingStoreRenewal*>(data);
        self->to_check_.ended();
        self->check();
        return G_SOURCE_REMOVE;
      },
      this));
}

// Whether the new store was drawn over cannot be told from the view's
// drawings: on a busy machine two updates of the page can reach the store
// between two of them, the second blended over the first. So the store's
// picture is compared with a fresh one the page draws on request.
void BackingStoreRenewal::check() {
  GtkWidget* view = widget(view_);
  store_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(view),
                                          gtk_widget_get_allocated_height(view)));
  {
    const Ref<cairo_t, cairo_destroy> cr(cairo_create(store_.get()));
    capturing_ = true;
    gtk_widget_draw(view, cr.get());
    capturing_ = false;
  }
  cairo_surface_flush(store_.get());
  checking_ = adopt(g_cancellable_new());
  webkit_web_view_get_snapshot(view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, checking_.get(), on_snapshot,
                               this);
}

void BackingStoreRenewal::on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  const Ref<cairo_surface_t, cairo_surface_destroy> fresh(
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // The renewal is gone, or renewing again.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<BackingStoreRenewal*>(data);
  self->checking_.reset();
  self->compare(fresh.get());
}

void BackingStoreRenewal::compare(cairo_surface_t* fresh) {
  cairo_surface_t* store = store_.get();
  const int width = cairo_image_surface_get_width(store), height = cairo_image_surface_get_height(store);
  bool differs = false;
  // A picture of another size or kind (a scaled screen, no page) tells nothing.
  if (fresh && cairo_surface_get_type(fresh) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(fresh) == CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_width(fresh) == width && cairo_image_surface_get_height(fresh) == height) {
    cairo_surface_flush(fresh);
    const unsigned char* a = cairo_image_surface_get_data(store);
    const unsigned char* b = cairo_image_surface_get_data(fresh);
    const int stride_a = cairo_image_surface_get_stride(store),
              stride_b = cairo_image_surface_get_stride(fresh);
    const auto at_edge = [&](int x, int y) {
      return x < kEdge || y < kEdge || x >= width - kEdge || y >= height - kEdge;
    };
    for (int y = 0; y < height && !differs; ++y)
      for (int x = 0; x < width && !differs; ++x)
        for (int k = 0; k < 4 && !differs && at_edge(x, y); ++k)
          differs = std::abs(a[y * stride_a + 4 * x + k] - b[y * stride_b + 4 * x + k]) > kRounding;
  }
  store_.reset();
  if (!differs || ++again_ > kMostAgain) {
    again_ = 0;
    return;
  }
  schedule(kSettleMs);
}

// A busy machine takes its time to draw the page at a new size, and a size
// undone before that would leave the old store in place: so the margin's
// renewal goes on only once the page has drawn at the size asked for.
void BackingStoreRenewal::ask_for_frame() {
  asking_ = adopt(g_cancellable_new());
  webkit_web_view_call_async_javascript_function(view_.get(), kFrameDrawn, -1, nullptr, "dorvelle-renewal",
                                                 nullptr, asking_.get(), on_frame, this);
}

void BackingStoreRenewal::on_frame(GObject* view, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue)
      value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the renewal is gone
  auto* self = static_cast<BackingStoreRenewal*>(data);
  self->framed(value && jsc_value_is_number(value) ? jsc_value_to_double(value) : -1);
}

void BackingStoreRenewal::framed(double height) {
  asking_.reset();
  // The height asked for, from the window's: on a busy machine the view may
  // not have taken its new size yet, and a page still at the old one would
  // seem to agree with it.
  GtkWidget* view = widget(view_);
  const int wanted = gtk_widget_get_allocated_height(gtk_widget_get_toplevel(view)) -
                     gtk_widget_get_margin_top(view) - gtk_widget_get_margin_bottom(view);
  if (std::lround(height) != wanted || gtk_widget_get_allocated_height(view) != wanted) {
    // Not drawn at this size yet (or no page to ask): ask again shortly.
    timer_.reset(g_timeout_add(
        kSettleMs,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<BackingStoreRenewal*>(data);
          self->timer_.ended();
          self->ask_for_frame();
          return G_SOURCE_REMOVE;
        },
        this));
    return;
  }
  if (phase_ == Phase::shortened) return step();
  // Whole again and drawn: the view's own drawing of that frame is the last
  // to let pass.
  phase_ = Phase::tail;
  schedule(kTailMs);
}

}  // namespace dorvelle::platform::gtk
