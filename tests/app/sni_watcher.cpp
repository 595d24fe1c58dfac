// A StatusNotifierWatcher for app tests: owns the watcher's name on the
// session bus it is given, accepts every item and says on stdout who
// registered ("registered SENDER PATH"), once it holds the name ("watching").
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The interface as GDBus is to serve it. Both methods take one string, which is what on_method's
// unpacking counts on, and on_property answers for the three readable properties declared here.
constexpr char kXml[] = R"(<node>
<interface name='org.kde.StatusNotifierWatcher'>
  <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
  <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
  <property name='ProtocolVersion' type='i' access='read'/>
  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
  <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
  <signal name='StatusNotifierHostRegistered'/>
</interface>
</node>)";

// Sender or bus name with the object path joined on, in order of registration. Entries are
// appended and not taken out again, so an item that registers twice is listed twice.
std::vector<std::string> items;
// Parsed in main before the name is asked for, because on_bus reads its first interface.
GDBusNodeInfo* info = nullptr;

void on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  // `&s` borrows the text from `parameters` without copying it, so `service` must not be freed;
  // the strings built below are copies.
  g_variant_get(parameters, "(&s)", &service);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    // A path alone names an object of the caller; otherwise a bus name.
    const std::string name = service[0] == '/' ? std::string(sender) : std::string(service);
    // A call from `:1.7` with `/item` gives `:1.7/item`; one with `org.example.App` gives
    // `org.example.App/StatusNotifierItem`.
    const std::string path = service[0] == '/' ? std::string(service) : "/StatusNotifierItem";
    items.push_back(name + path);
    std::printf("registered %s %s\n", name.c_str(), path.c_str());
    // Into a pipe stdout is block buffered, so without the flush a waiting test would not see the
    // line in time.
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", items.back().c_str()), nullptr);
  }
  // Answers both methods with an empty result; registering a host has no other effect.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What is left is the list of items. The explicit type lets an empty list be built too.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

// GLib calls this once connected but before it asks for the name, so the object is already served
// when clients see the name appear.
void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("watching\n");
  std::fflush(stdout);
}

// Also called when the name or the bus cannot be had at all; the program then ends without having
// printed "watching".
void on_lost(GDBusConnection*, const gchar*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                 on_name, on_lost, loop, nullptr);
  // GLib delivers the signal as an event of the main loop, so the loop is quit from ordinary code
  // and not inside a signal handler.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  return 0;
}
