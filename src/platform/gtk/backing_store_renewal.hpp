#pragma once
// WebKitGTK 2.50 blends each partial update over the view's backing store,
// so on a transparent view whatever moves or goes away leaves its old
// pixels behind, and a see-through shadow painted again grows darker, until
// the store is made anew, which a change of the view's size does. So once
// the drawing has settled the view is made one pixel shorter and then whole
// again, on the side its content is not laid out from, so that nothing
// moves but that one edge for a moment, and the store starts clean.
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/gtk/handles.hpp"

namespace dorvelle::platform::gtk {

class BackingStoreRenewal {
 public:
  enum class Kind {
    // Content moving over nothing, laid out from the bottom: renewed after
    // any drawing, shortened at the top for fixed times.
    moving_content,
    // A still see-through margin (a shadow) around content laid out from
    // the top: renewed only after drawing that reaches the view's edge,
    // which a repaint of the whole content does and typing does not;
    // shortened at the bottom until the page has drawn a frame at each size,
    // and renewed again while the store's edges differ from a fresh picture.
    margin,
  };
  BackingStoreRenewal(WebKitWebView* view, Kind kind);
  ~BackingStoreRenewal();
  // The next drawing within `area` is the window's own over the view (a
  // sprite), not the page's: the store is as it was, and needs no renewal.
  void expect_own_drawing(const GdkRectangle& area) {
    GdkRectangle all = area;
    if (own_) gdk_rectangle_union(&*own_, &area, &all);
    own_ = all;
  }
  // Drawings taken for the window's own may have brought the page's too (its
  // slide runs beside the window's): renew once drawing settles.
  void renew();
  BackingStoreRenewal(const BackingStoreRenewal&) = delete;
  BackingStoreRenewal& operator=(const BackingStoreRenewal&) = delete;

 private:
  enum class Phase {
    waiting,    // for the drawing to settle
    shortened,  // one pixel shorter
    settling,   // whole again; the whole view's drawing comes back meanwhile
    tail,       // (margin) the last of that drawing is still to come
  };
  static gboolean on_drawn(GtkWidget*, cairo_t*, BackingStoreRenewal* self);
  static gboolean on_step(gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, BackingStoreRenewal* self);
  static void on_frame(GObject* view, GAsyncResult* result, gpointer self);
  void drawn(cairo_t* cr);
  void schedule(guint delay);
  void step();
  void shorten(int pixels);
  void ask_for_frame();
  void framed(double height);
  void finish();
  void check();
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
  void compare(cairo_surface_t* fresh);

  Ref<WebKitWebView> view_;
  Kind kind_;
  std::optional<GdkRectangle> own_;
  Phase phase_ = Phase::waiting;
  int again_ = 0;  // renewals in a row, each found drawn over
  // (moving content) the page drew part of the view while it was being
  // renewed, or a renewal was asked for meanwhile: renew again after.
  bool drawn_meanwhile_ = false;
  Source timer_;
  Ref<GCancellable> asking_;
  Source to_check_;
  Ref<GCancellable> checking_;
  Ref<cairo_surface_t, cairo_surface_destroy> store_;  // the view's picture being checked
  bool capturing_ = false;
};

}  // namespace dorvelle::platform::gtk
