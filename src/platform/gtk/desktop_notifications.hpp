#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus, and whether the desktop wants quiet: GNOME's banners turned
// off, the service's own Inhibited property (KDE's do-not-disturb, and
// others'), or a full-screen window in front.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gtk/handles.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

class DesktopNotifications {
 public:
  DesktopNotifications();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void ask_quiet(std::function<void(Quiet)> answer);
  void show(const Notification& notification, std::function<void(Status)> shown,
            std::function<void(const std::string& action)> on_action);

 private:
  GDBusConnection* bus();
  bool banners_off();
  void subscribe(GDBusConnection* bus);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);

  Ref<GCancellable> cancellable_;
  Ref<GDBusConnection> bus_;
  Ref<GSettings> gnome_notifications_;  // where GNOME's schema is installed
  bool bus_tried_ = false;
  bool settings_tried_ = false;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::uint32_t shown_id_ = 0;                         // the last one shown, while it is up
  std::function<void(const std::string&)> on_action_;  // its actions' handler
};

}  // namespace dorvelle::platform::gtk
