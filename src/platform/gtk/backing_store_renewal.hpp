#pragma once
// WebKitGTK 2.50 blends each partial update over the view's backing store,
// so on a transparent view whatever moves or goes away leaves its old
// pixels behind until the store is made anew, which a change of the view's
// size does. So once the drawing has settled the view is made one pixel
// shorter at the top and then whole again: the content, laid out from the
// bottom, stays put, and the store starts clean.
#include <gtk/gtk.h>

#include "platform/gtk/handles.hpp"

namespace dorvelle::platform::gtk {

class BackingStoreRenewal {
 public:
  explicit BackingStoreRenewal(GtkWidget* view);
  ~BackingStoreRenewal();
  BackingStoreRenewal(const BackingStoreRenewal&) = delete;
  BackingStoreRenewal& operator=(const BackingStoreRenewal&) = delete;

 private:
  enum class Phase {
    waiting,    // for the drawing to settle
    shortened,  // one pixel shorter at the top
    settling,   // whole again; the whole view's drawing comes back meanwhile
  };
  static gboolean on_drawn(GtkWidget*, cairo_t*, gpointer self);
  static gboolean on_step(gpointer self);
  void schedule(guint delay);
  void step();

  Ref<GtkWidget> view_;
  Phase phase_ = Phase::waiting;
  Source timer_;
};

}  // namespace dorvelle::platform::gtk
