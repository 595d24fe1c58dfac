#include "platform/gtk/backing_store_renewal.hpp"

#include <cmath>

namespace dorvelle::platform::gtk {

namespace {

GtkWidget* widget(const Ref<WebKitWebView>& view) { return GTK_WIDGET(view.get()); }

bool reaches_edge(GtkWidget* view, cairo_t* cr) {
  GdkRectangle drawn;
  if (!gdk_cairo_get_clip_rectangle(cr, &drawn)) return true;
  return drawn.x <= 0 || drawn.y <= 0 || drawn.x + drawn.width >= gtk_widget_get_allocated_width(view) ||
         drawn.y + drawn.height >= gtk_widget_get_allocated_height(view);
}

// Resolves once the page has drawn a frame after the one it is laying out:
// its picture at the height it reports has reached this side by then. In a
// world of its own, so the page's scripts never see it.
constexpr const char* kFrameDrawn =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return innerHeight;";

constexpr int kMostAgain = 3;

}  // namespace

BackingStoreRenewal::BackingStoreRenewal(WebKitWebView* view, Kind kind) : view_(share(view)), kind_(kind) {
  g_signal_connect_after(view, "draw", G_CALLBACK(on_drawn), this);
}

BackingStoreRenewal::~BackingStoreRenewal() {
  if (asking_) g_cancellable_cancel(asking_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void BackingStoreRenewal::schedule(guint delay) { timer_.reset(g_timeout_add(delay, on_step, this)); }

gboolean BackingStoreRenewal::on_drawn(GtkWidget*, cairo_t* cr, gpointer data) {
  static_cast<BackingStoreRenewal*>(data)->drawn(cr);
  return FALSE;
}

void BackingStoreRenewal::drawn(cairo_t* cr) {
  switch (phase_) {
    case Phase::waiting:
      // New drawing: wait for it to settle. Drawing inside the margin alone
      // (the caret, typed text) leaves the margin as it was.
      if (kind_ == Kind::moving_content || timer_ || reaches_edge(widget(view_), cr)) schedule(16);
      break;
    case Phase::settling:
      if (reaches_edge(widget(view_), cr)) ++settling_draws_;
      break;
    case Phase::tail:
      // The whole view drawn from its new store; what comes next is new.
      if (reaches_edge(widget(view_), cr)) ++settling_draws_;
      timer_.reset();
      finish();
      break;
    case Phase::shortened:
      break;
  }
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
      shorten(1);
      phase_ = Phase::shortened;
      if (kind_ == Kind::margin) return ask_for_frame();
      schedule(40);
      break;
    case Phase::shortened:
      shorten(0);
      phase_ = Phase::settling;
      settling_draws_ = 0;
      if (kind_ == Kind::margin) return ask_for_frame();
      schedule(80);
      break;
    case Phase::settling:
    case Phase::tail:
      finish();
      break;
  }
}

// The new store takes two drawings of the whole view: one as the view takes
// its size back, one with the page's frame at that size. A third (the page
// drawing again in answer to the change of size, or anything else that
// reached the margin meanwhile) went over the new store, so it is renewed
// again, a few times at most in a row.
void BackingStoreRenewal::finish() {
  phase_ = Phase::waiting;
  if (kind_ != Kind::margin || settling_draws_ <= 2 || ++again_ > kMostAgain) {
    again_ = 0;
    return;
  }
  schedule(16);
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
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                          &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the renewal is gone
  }
  auto* self = static_cast<BackingStoreRenewal*>(data);
  const double height = value && jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  self->framed(height);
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
        16,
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
  schedule(100);
}

}  // namespace dorvelle::platform::gtk
