// GtkPlatformImpl's application claim: one instance per application on the

#include "platform/gtk/signals.hpp"
// session bus, through GApplication.
#include <gdk/gdkx.h>
// Xlib names a type of its own so; ours is the one meant here.
#undef Status

#include "platform/gtk/gtk_platform_impl.hpp"

namespace dorvelle::platform::gtk {
namespace {

// GApplication's rule: dots become slashes, dashes underscores.
std::string object_path_for(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

std::string message_of(const GError* error, const std::string& fallback) {
  return error ? error->message : fallback;
}

}  // namespace

Result<ApplicationClaim> GtkPlatformImpl::claim_application_id(
    const std::string& app_id, const std::vector<std::string>& actions,
    std::function<void(const std::string& action)> on_request) {
  if (application_) return fail("the application id is claimed already");
  if (!g_application_id_is_valid(app_id.c_str())) return fail("not an application id: " + app_id);
  for (const auto& name : actions)
    if (!g_action_name_is_valid(name.c_str())) return fail("not an action name: " + name);
  ApplicationClaim claim;
  // Asked first: GApplication runs on alone without a bus and does not say so.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return claim;
  claim.bus_id = g_dbus_connection_get_guid(bus);

  auto application = adopt(gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GApplication* as_application = G_APPLICATION(application.get());
  on_request_ = std::move(on_request);
  connect<signals::ApplicationActivate>(as_application, GtkPlatformImpl::on_activate, this);
  // Exported on the bus with the registration: what a later start's
  // ActivateAction (or a desktop entry's action) reaches.
  for (const auto& name : actions) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(name.c_str(), nullptr);
    connect<signals::ActionActivate>(action, GtkPlatformImpl::on_action, this);
    g_action_map_add_action(G_ACTION_MAP(as_application), G_ACTION(action));
  }
  // The registration uses the same connection, held meanwhile.
  const bool registered = g_application_register(as_application, nullptr, &error);
  g_clear_object(&bus);
  if (!registered) {
    on_request_ = nullptr;
    return fail("cannot claim " + app_id + " on the session bus: " + message_of(error, "no reason given"));
  }
  if (g_application_get_is_remote(as_application)) {
    claim.outcome = ApplicationClaim::Outcome::taken;
    on_request_ = nullptr;
    return claim;
  }
  if (!g_application_get_dbus_connection(as_application)) {
    // The bus went away between the two questions: it runs without one.
    claim.bus_id.clear();
    on_request_ = nullptr;
    return claim;
  }
  application_ = std::move(application);
  claim.outcome = ApplicationClaim::Outcome::owned;
  return claim;
}

void GtkPlatformImpl::on_activate(GApplication*, GtkPlatformImpl* self) {
  if (self->on_request_) self->on_request_({});
}

void GtkPlatformImpl::on_action(GSimpleAction* action, GVariant*, GtkPlatformImpl* self) {
  if (self->on_request_) self->on_request_(g_action_get_name(G_ACTION(action)));
}

void GtkPlatformImpl::release_application() {
  if (!application_) return;
  GApplication* application = G_APPLICATION(application_.get());
  g_signal_handlers_disconnect_by_data(application, this);
  on_request_ = nullptr;  // its actions may outlive this in a ref held elsewhere
  // The id would go only when the process does; give it back now, while
  // whatever else the caller holds (a lock, say) is still held, so the
  // next start finds both free together.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
    g_autoptr(GVariant) released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_application_get_application_id(application)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  }
  application_.reset();
}

Result<std::string> GtkPlatformImpl::session_bus_id() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(message_of(error, "no session bus"));
  return std::string(g_dbus_connection_get_guid(bus));
}

Status GtkPlatformImpl::activate_application(const std::string& app_id, const std::string& action) {
  if (!g_application_id_is_valid(app_id.c_str())) return fail("not an application id: " + app_id);
  if (!action.empty() && !g_action_name_is_valid(action.c_str()))
    return fail("not an action name: " + action);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(message_of(error, "no session bus"));
  // What a GApplication started a second time sends, but answered: the reply
  // comes once the owner has handled it. The startup id lets the owner's
  // window take the focus and ends the launcher's busy cursor.
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    if (const char* startup = gdk_x11_display_get_startup_notification_id(display); startup && *startup)
      g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
  }
  const std::string path = object_path_for(app_id);
  // Both are what a desktop sends: Activate for a plain start, ActivateAction
  // for a desktop entry's action.
  GVariant* arguments = action.empty()
                            ? g_variant_new("(a{sv})", &platform_data)
                            : g_variant_new("(s@ava{sv})", action.c_str(),
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                                            &platform_data);
  g_autoptr(GVariant)
      reply = g_dbus_connection_call_sync(bus, app_id.c_str(), path.c_str(), "org.freedesktop.Application",
                                          action.empty() ? "Activate" : "ActivateAction", arguments,
                                          nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  if (!reply) return fail(message_of(error, "no answer"));
  return {};
}

}  // namespace dorvelle::platform::gtk
