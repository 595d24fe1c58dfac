#pragma once
// Reading other clients' window properties on X11, errors trapped: the
// window may be gone by the time it is asked.
#include <gdk/gdk.h>

namespace dorvelle::platform::gtk {

unsigned long x11_atom(GdkDisplay* display, const char* name);
// One window-valued property of `window`, or 0.
unsigned long x11_window_property(GdkDisplay* display, unsigned long window, unsigned long name);
// Whether `window`'s _NET_WM_STATE holds `state`.
bool x11_has_state(GdkDisplay* display, unsigned long window, unsigned long state);
// Whether the window manager's active window is full screen; false off X11.
bool x11_active_window_is_full_screen(GdkDisplay* display);

}  // namespace dorvelle::platform::gtk
