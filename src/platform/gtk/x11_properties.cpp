/*
 * Asks the X server about windows that other programs own, and answers 0 or false when it gets no
 * usable reply. The full screen check reads the active window from the root window, then searches
 * that window's state list for the full screen atom. Each property read sits inside a GDK error
 * trap, since an untrapped X error ends the program by default.
 */
#include "platform/gtk/x11_properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace dorvelle::platform::gtk {

unsigned long x11_atom(GdkDisplay* display, const char* name) {
  return gdk_x11_get_xatom_by_name_for_display(display, name);
}

unsigned long x11_window_property(GdkDisplay* display, unsigned long window, unsigned long name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  gdk_x11_display_error_trap_push(display);
  if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), window, name, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &left, &data) == Success &&
      data && format == 32 && count == 1)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return value;
}

bool x11_has_state(GdkDisplay* display, unsigned long window, unsigned long state) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  gdk_x11_display_error_trap_push(display);
  // A missing property, or one of another type, comes back with a count of 0, so the loop finds
  // nothing.
  if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), window, x11_atom(display, "_NET_WM_STATE"), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &left, &data) == Success &&
      data && format == 32) {
    // Xlib hands over 32-bit items as C longs, 8 bytes each on 64-bit Linux, so the array is
    // stepped through as longs.
    const auto* atoms = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count && !found; i++) found = atoms[i] == state;
  }
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}

bool x11_active_window_is_full_screen(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  const unsigned long root = GDK_WINDOW_XID(
      gdk_screen_get_root_window(gdk_display_get_default_screen(display)));
  const unsigned long active = x11_window_property(display, root, x11_atom(display, "_NET_ACTIVE_WINDOW"));
  return active && x11_has_state(display, active, x11_atom(display, "_NET_WM_STATE_FULLSCREEN"));
}

}  // namespace dorvelle::platform::gtk
