// A desktop's screen saver for app tests: owns the name it is given
// (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver) on the session bus,
// answers GetActive, and on each line "on" or "off" read from stdin emits
// ActiveChanged. Says "owned" on stdout once it holds the name.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// Set by on_line and read by on_method, both run by the main loop, so it needs no lock. A
// GetActive before the first line answers false.
bool active = false;
std::string name, path;
GDBusConnection* connection = nullptr;

// GetActive is the one method the interface declares, so the method's name is not checked.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", active));
}

gboolean on_line(GIOChannel* in, GIOCondition, gpointer) {
  gchar* line = nullptr;
  // End of input removes this watch but not the loop: the stub keeps the name and goes on
  // answering.
  if (g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL)
    return G_SOURCE_REMOVE;
  // The line still has its line ending, hence the prefix test; whatever does not begin with "on"
  // counts as off. The state changes before the signal goes out, so a GetActive made in response
  // sees the new value.
  active = g_str_has_prefix(line, "on");
  g_free(line);
  g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), name.c_str(), "ActiveChanged",
                                g_variant_new("(b)", active), nullptr);
  // Flushed before "sent" is printed, so whoever reads that word knows the signal has left this
  // process.
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  std::printf("sent %s\n", active ? "on" : "off");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen-saver-stub NAME\n");
    return 2;
  }
  name = argv[1];
  // The object path follows from the name: org.gnome.ScreenSaver gives /org/gnome/ScreenSaver.
  path = "/" + name;
  for (char& c : path)
    if (c == '.') c = '/';
  const std::string xml = "<node><interface name='" + name +
                          "'><method name='GetActive'><arg type='b' direction='out'/></method>"
                          "<signal name='ActiveChanged'><arg type='b'/></signal></interface></node>";
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection || !info) return 1;
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a caller that sees the name appear
  // can call it at once.
  g_dbus_connection_register_object(connection, path.c_str(), info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("owned\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer loop) {
        // Also reached when the name cannot be had because another process owns it; the stub then
        // ends without saying "owned".
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      loop, nullptr);
  g_io_add_watch(g_io_channel_unix_new(0), G_IO_IN, on_line, nullptr);
  // Handled as a loop source, so SIGTERM ends the loop and main returns 0.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  return 0;
}
