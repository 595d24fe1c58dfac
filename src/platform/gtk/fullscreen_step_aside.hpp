#pragma once
// Drops a keep-above window below a full-screen one. Some window managers
// keep an above-all window over the focused full-screen window (a film,
// slides, a game); while the active window is full-screen on this window's
// monitor, this one is kept below instead, and above again when that ends.
// Nothing of it is stored: showing and hiding work as before.
#include <gtk/gtk.h>

namespace dorvelle::platform::gtk {

class FullscreenStepAside {
 public:
  // Watches for as long as it lives; `window` must outlive it. Does nothing
  // off X11.
  explicit FullscreenStepAside(GtkWindow* window);
  ~FullscreenStepAside();
  FullscreenStepAside(const FullscreenStepAside&) = delete;
  FullscreenStepAside& operator=(const FullscreenStepAside&) = delete;

 private:
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void follow_active();
  void decide();
  bool active_covers_our_monitor() const;

  GtkWindow* window_;              // borrowed: the window's, which ends this first
  GdkDisplay* display_ = nullptr;  // null off X11
  unsigned long root_ = 0;
  unsigned long active_ = 0;
  bool aside_ = false;
};

}  // namespace dorvelle::platform::gtk
