/*
 * Sends desktop notifications over the session bus and tells whether this is a moment for quiet,
 * without blocking on the notification service. Both public operations get their connection from
 * one lazily opened bus and make their method calls through a single helper, which ties each call
 * to the object's cancellable. Showing a notification subscribes to the service's signals first,
 * then records the returned id and the action handler once the reply arrives. Incoming signals are
 * matched against that id, so one notification at a time is tracked, and its closing clears both.
 */
#include "platform/gtk/desktop_notifications.hpp"

#include <gdk/gdk.h>

#include "platform/gtk/x11_properties.hpp"

namespace dorvelle::platform::gtk {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A service that takes longer is not there for us.
constexpr int kCallTimeoutMs = 5000;
// Urgency "normal": "low" may keep it out of sight altogether.
constexpr guchar kUrgencyNormal = 1;
// One call to the service: `done` gets its reply, or null and why; never
// once cancelled, so it may hold what the cancelling destructor ends.
using Answered = std::function<void(GVariant* reply, const GError* error)>;
void call_service(GDBusConnection* connection, GCancellable* cancellable, const char* interface,
                  const char* method, GVariant* arguments, const GVariantType* reply_type,
                  GDBusCallFlags flags, Answered done) {
  g_dbus_connection_call(
      connection, kService, kPath, interface, method, arguments, reply_type, flags, kCallTimeoutMs,
      cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made for this call, so it is freed on each way out, including
        // the cancelled one where it is never run.
        std::unique_ptr<Answered> answered(static_cast<Answered*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant)
            reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        (*answered)(reply, error);
      },
      new Answered(std::move(done)));
}

}  // namespace

DesktopNotifications::DesktopNotifications() : cancellable_(adopt(g_cancellable_new())) {}

DesktopNotifications::~DesktopNotifications() {
  // Pending calls still complete later from the main loop, but as cancelled, so their callbacks
  // never reach this object. The signal handlers hold a bare pointer to it and have to be
  // unsubscribed; an id of 0 means there was no subscription.
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && action_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
  if (bus_ && closed_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
}

GDBusConnection* DesktopNotifications::bus() {
  // One attempt only: a failed connection is remembered as null, and later callers get that null
  // without blocking again.
  if (!bus_tried_) {
    bus_tried_ = true;
    g_autoptr(GError) error = nullptr;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  }
  return bus_.get();
}

bool DesktopNotifications::banners_off() {
  if (!settings_tried_) {
    settings_tried_ = true;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    g_autoptr(GSettingsSchema)
        schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE)
                        : nullptr;
    // GSettings aborts the program on a missing schema or key, so both are looked up first.
    // Without them no settings object is made, and banners count as on.
    if (schema && g_settings_schema_has_key(schema, "show-banners"))
      gnome_notifications_ = adopt(g_settings_new_full(schema, nullptr, nullptr));
  }
  return gnome_notifications_ && !g_settings_get_boolean(gnome_notifications_.get(), "show-banners");
}

// The local checks come first and answer before this returns, as does a missing bus; only the
// question to the service answers later, and not at all if this object is destroyed before then.
void DesktopNotifications::ask_quiet(std::function<void(Quiet)> answer) {
  if (banners_off()) return answer(Quiet::do_not_disturb);
  if (x11_active_window_is_full_screen(gdk_display_get_default())) return answer(Quiet::full_screen);
  GDBusConnection* connection = bus();
  if (!connection) return answer(Quiet::no);
  // A service that is not running is not started only to be asked.
  call_service(
      connection, cancellable_.get(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "Inhibited"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, [answer = std::move(answer)](GVariant* reply, const GError*) {
        bool inhibited = false;
        if (reply) {
          g_autoptr(GVariant) value = nullptr;
          g_variant_get(reply, "(v)", &value);
          // The property arrives wrapped in a variant of whatever type the service chose, and
          // reading a non-boolean as one is an error. A reply of (<true>,) gives do_not_disturb;
          // (<'yes'>,) counts as not inhibited.
          inhibited = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        }
        // No such property, or no service running: nothing asks for quiet.
        answer(inhibited ? Quiet::do_not_disturb : Quiet::no);
      });
}

void DesktopNotifications::subscribe(GDBusConnection* connection) {
  // Later calls keep the first pair of subscriptions; a second pair would run the handler twice
  // for one click.
  if (action_subscription_) return;
  action_subscription_ = g_dbus_connection_signal_subscribe(
      connection, kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      connection, kService, kInterface, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, this, nullptr);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // Only ours, and only the one still up.
    if (id != 0 && id == self->shown_id_ && self->on_action_) {
      auto handler = self->on_action_;  // it may show another meanwhile
      handler(action);
    }
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // With 7 shown, the closing of 5 changes nothing. The closing of 7 resets the id to 0, so the
    // next notification is sent as a new one instead of a replacement.
    if (id != 0 && id == self->shown_id_) {
      self->shown_id_ = 0;
      self->on_action_ = nullptr;
    }
  }
}

void DesktopNotifications::show(const Notification& notification, std::function<void(Status)> shown,
                                std::function<void(const std::string& action)> on_action) {
  GDBusConnection* connection = bus();
  if (!connection) return shown(fail("there is no session bus"));
  subscribe(connection);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The service takes one flat list of alternating ids and labels: {"open", "Open it"} becomes
  // "open", "Open it". The id is what comes back in ActionInvoked.
  for (const auto& [id, label] : notification.actions) {
    g_variant_builder_add(&actions, "s", id.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyNormal));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  if (!notification.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notification.desktop_entry.c_str()));
  // -1: the service decides how long it stays.
  GVariant* arguments = g_variant_new("(susssasa{sv}i)", notification.app_name.c_str(), shown_id_,
                                      notification.icon.c_str(), notification.summary.c_str(),
                                      notification.body.c_str(), &actions, &hints, -1);
  call_service(connection, cancellable_.get(), kInterface, "Notify", arguments, G_VARIANT_TYPE("(u)"),
               G_DBUS_CALL_FLAGS_NONE,
               [this, shown = std::move(shown), on_action = std::move(on_action)](
                   GVariant* reply, const GError* error) mutable {
                 // A failure leaves the earlier id and handler in place, so a notification still
                 // up keeps answering its actions.
                 if (!reply) return shown(fail(error ? error->message : "the notification was not taken"));
                 guint32 id = 0;
                 g_variant_get(reply, "(u)", &id);
                 // The id and handler are stored before the caller is told, so a new notification
                 // shown from that callback already replaces this one.
                 shown_id_ = id;
                 on_action_ = std::move(on_action);
                 shown({});
               });
}

}  // namespace dorvelle::platform::gtk
