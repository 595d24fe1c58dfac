#pragma once
// Whether the person is away, by the desktop's own measure: the X server's
// screen saver (its idle time-out, a lock or a blanked screen turn it on),
// and on the session bus the screen savers' ActiveChanged (a locked or
// blanked session) and GNOME's presence going idle. Only events are heard:
// nothing is polled, so an idle session wakes nothing here.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "platform/gtk/handles.hpp"

namespace dorvelle::platform::gtk {

class SessionIdle {
 public:
  // `changed` runs on the loop's thread at each change of `idle()`.
  explicit SessionIdle(std::function<void(bool idle)> changed);
  ~SessionIdle();
  SessionIdle(const SessionIdle&) = delete;
  SessionIdle& operator=(const SessionIdle&) = delete;

  bool idle() const;

 private:
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);
  // Each source's say, apart: one may end while another goes on.
  enum Part { x_saver, freedesktop_saver, gnome_saver, gnome_presence, parts };
  struct Asked;
  static void on_answer(GObject* bus, GAsyncResult* result, gpointer asked);
  void watch_bus(GDBusConnection* bus);
  void ask(Part part);
  void set(Part part, bool value);

  std::function<void(bool)> changed_;
  GdkDisplay* x_display_ = nullptr;  // null off X11 or without the extension
  int x_event_base_ = 0;
  Ref<GCancellable> cancel_;
  Ref<GDBusConnection> bus_;
  std::vector<guint> subscriptions_;
  bool said_[parts] = {};
};

}  // namespace dorvelle::platform::gtk
