#include "platform/gtk/fullscreen_step_aside.hpp"

#include "platform/gtk/x11_properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib names a type of its own so.
#undef Status

namespace dorvelle::platform::gtk {

namespace {

Atom atom(GdkDisplay* display, const char* name) { return x11_atom(display, name); }

}  // namespace

FullscreenStepAside::FullscreenStepAside(GtkWindow* window) : window_(window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return;
  display_ = display;
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(window)));
  root_ = GDK_WINDOW_XID(root);
  // The present mask is read and kept, as setting the events replaces it.
  gdk_window_set_events(root,
                        static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  // Every event of the display: the active window is another client's.
  gdk_window_add_filter(nullptr, on_event, this);
  // A full-screen window may already be active, and no event would tell of it.
  follow_active();
  decide();
}

FullscreenStepAside::~FullscreenStepAside() {
  if (display_) gdk_window_remove_filter(nullptr, on_event, this);
}

// The active window's state and place changes reach us only once asked for.
void FullscreenStepAside::follow_active() {
  const unsigned long active = x11_window_property(display_, root_, atom(display_, "_NET_ACTIVE_WINDOW"));
  if (active == active_) return;
  active_ = active;
  GdkWindow* ours = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!active || (ours && GDK_WINDOW_XID(ours) == active)) return;
  gdk_x11_display_error_trap_push(display_);
  XSelectInput(GDK_DISPLAY_XDISPLAY(display_), active, PropertyChangeMask | StructureNotifyMask);
  gdk_x11_display_error_trap_pop_ignored(display_);
}

bool FullscreenStepAside::active_covers_our_monitor() const {
  GdkWindow* ours = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!active_ || !ours || GDK_WINDOW_XID(ours) == active_) return false;
  if (!x11_has_state(display_, active_, atom(display_, "_NET_WM_STATE_FULLSCREEN"))) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  int left = 0, top = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  ::Window root = 0, child = 0;
  gdk_x11_display_error_trap_push(display_);
  const bool placed = XGetGeometry(x, active_, &root, &left, &top, &width, &height, &border, &depth) &&
                      XTranslateCoordinates(x, active_, root_, 0, 0, &left, &top, &child);
  gdk_x11_display_error_trap_pop_ignored(display_);
  if (!placed) return false;
  // GDK's monitors are in logical pixels, X's in the device's.
  const int scale = gdk_window_get_scale_factor(ours);
  GdkMonitor* theirs = gdk_display_get_monitor_at_point(
      display_, (left + static_cast<int>(width) / 2) / scale, (top + static_cast<int>(height) / 2) / scale);
  return theirs == gdk_display_get_monitor_at_window(display_, ours);
}

void FullscreenStepAside::decide() {
  const bool aside = active_covers_our_monitor();
  if (aside == aside_) return;
  aside_ = aside;
  // Without keep-above the window would still be the top of the ordinary
  // windows, over the full-screen one: kept below them all instead, which
  // the full screen hides anyway.
  if (aside) {
    gtk_window_set_keep_above(window_, FALSE);
    gtk_window_set_keep_below(window_, TRUE);
  } else {
    gtk_window_set_keep_below(window_, FALSE);
    gtk_window_set_keep_above(window_, TRUE);
  }
}

GdkFilterReturn FullscreenStepAside::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<FullscreenStepAside*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  GdkWindow* ours = gtk_widget_get_window(GTK_WIDGET(self->window_));
  // Zero until the window is realized, which matches no real X window.
  const unsigned long our_frame = ours ? GDK_WINDOW_XID(ours) : 0;
  if (event->type == PropertyNotify) {
    const XPropertyEvent& p = event->xproperty;
    if (p.window == self->root_ && p.atom == atom(self->display_, "_NET_ACTIVE_WINDOW")) {
      self->follow_active();
      self->decide();
    } else if (p.window == self->active_ && p.atom == atom(self->display_, "_NET_WM_STATE")) {
      self->decide();
    }
  } else if (event->type == ConfigureNotify) {
    // Either window moved to another monitor.
    const unsigned long moved = event->xconfigure.window;
    if ((moved == self->active_ || moved == our_frame) && self->active_) self->decide();
  }
  // The event is only watched, not consumed, so GDK goes on to handle it as usual.
  return GDK_FILTER_CONTINUE;
}

}  // namespace dorvelle::platform::gtk
