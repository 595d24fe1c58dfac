#include "platform/gtk/session_idle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
// Xlib names a type of its own so.
#undef Status

#include <algorithm>
#include <cstring>

namespace dorvelle::platform::gtk {

namespace {

// Where each bus source lives and how it is asked and heard.
struct BusSource {
  const char* name;
  const char* path;
  const char* interface;
  const char* signal;  // carries the new state as its one argument
};

// Indexed by Part, from freedesktop_saver on.
constexpr BusSource kBusSources[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "ActiveChanged"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged"},
    {"org.gnome.SessionManager", "/org/gnome/SessionManager/Presence", "org.gnome.SessionManager.Presence",
     "StatusChanged"},
};

// GNOME's presence: 0 available, 1 invisible, 2 busy, 3 idle.
constexpr guint32 kPresenceIdle = 3;

bool away(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
    return g_variant_get_uint32(value) == kPresenceIdle;
  return false;
}

}  // namespace

struct SessionIdle::Asked {
  SessionIdle* self;
  Part part;
};

SessionIdle::SessionIdle(std::function<void(bool)> changed)
    : changed_(std::move(changed)), cancel_(adopt(g_cancellable_new())) {
  GdkDisplay* display = gdk_display_get_default();
  int error_base = 0;
  if (display && GDK_IS_X11_DISPLAY(display) &&
      XScreenSaverQueryExtension(GDK_DISPLAY_XDISPLAY(display), &x_event_base_, &error_base)) {
    x_display_ = display;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const ::Window root = DefaultRootWindow(x);
    XScreenSaverSelectInput(x, root, ScreenSaverNotifyMask);
    gdk_window_add_filter(nullptr, on_x_event, this);
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
      if (XScreenSaverQueryInfo(x, root, info)) said_[x_saver] = info->state == ScreenSaverOn;
      XFree(info);
    }
  }
  // The bus is reached without holding up the start.
  g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), on_bus, this);
}

SessionIdle::~SessionIdle() {
  g_cancellable_cancel(cancel_.get());
  if (x_display_) gdk_window_remove_filter(nullptr, on_x_event, this);
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
}

bool SessionIdle::idle() const {
  return std::any_of(std::begin(said_), std::end(said_), [](bool b) { return b; });
}

GdkFilterReturn SessionIdle::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<SessionIdle*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == self->x_event_base_ + ScreenSaverNotify) {
    const auto* notify = reinterpret_cast<const XScreenSaverNotifyEvent*>(event);
    self->set(x_saver, notify->state != ScreenSaverOff);
  }
  return GDK_FILTER_CONTINUE;
}

void SessionIdle::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  // Cancelled: the watcher is gone; no bus: only the X server tells.
  if (!bus) return;
  if (g_cancellable_is_cancelled(static_cast<SessionIdle*>(data)->cancel_.get())) {
    g_object_unref(bus);
    return;
  }
  static_cast<SessionIdle*>(data)->watch_bus(bus);
}

// Signals only from each name's owner, which the bus checks; the states at
// the start are asked without starting any service that is not running.
void SessionIdle::watch_bus(GDBusConnection* bus) {
  bus_.reset(bus);
  for (int part = freedesktop_saver; part < parts; ++part) {
    const BusSource& s = kBusSources[part - freedesktop_saver];
    // Any path: KDE's screen saver signals on /ScreenSaver as well.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus, s.name, s.interface, s.signal, nullptr,
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                on_signal, this, nullptr));
    ask(static_cast<Part>(part));
  }
}

void SessionIdle::ask(Part part) {
  const BusSource& s = kBusSources[part - freedesktop_saver];
  const bool presence = part == gnome_presence;
  g_dbus_connection_call(
      bus_.get(), s.name, s.path, presence ? "org.freedesktop.DBus.Properties" : s.interface,
      presence ? "Get" : "GetActive", presence ? g_variant_new("(ss)", s.interface, "status") : nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_.get(), on_answer, new Asked{this, part});
}

void SessionIdle::on_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  const Asked asked = *static_cast<Asked*>(data);
  delete static_cast<Asked*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  // No such service (or cancelled with the watcher): it says nothing.
  if (!reply) return;
  GVariant* value = g_variant_get_child_value(reply, 0);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  asked.self->set(asked.part, away(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void SessionIdle::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                            const gchar*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<SessionIdle*>(data);
  if (!g_variant_is_container(parameters) || g_variant_n_children(parameters) != 1) return;
  for (int part = freedesktop_saver; part < parts; ++part) {
    if (std::strcmp(kBusSources[part - freedesktop_saver].interface, interface) != 0) continue;
    GVariant* value = g_variant_get_child_value(parameters, 0);
    self->set(static_cast<Part>(part), away(value));
    g_variant_unref(value);
  }
}

void SessionIdle::set(Part part, bool value) {
  const bool before = idle();
  said_[part] = value;
  if (idle() != before) changed_(idle());
}

}  // namespace dorvelle::platform::gtk
