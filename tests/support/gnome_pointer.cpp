// Holds a RemoteDesktop session of Mutter's open (it ends with its caller's
// bus connection) and carries out pointer lines from stdin:
// "move DX DY", "button CODE 0|1". Answers each line with "ok" once Mutter
// has taken it, or "error TEXT".
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Blocks until the reply, with the default timeout (-1). A null result means failure, with the
// reason in error; otherwise the caller must unref the reply. Floating arguments fresh from
// g_variant_new are consumed by the call.
GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method,
               GVariant* args, GError** error) {
  return g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path, iface, method, args,
                                     nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::cerr << "no session bus: " << error->message << "\n";
    return 1;
  }
  GVariant* reply = call(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                         "CreateSession", nullptr, &error);
  if (!reply) {
    std::cerr << "CreateSession: " << error->message << "\n";
    return 1;
  }
  const char* path = nullptr;
  // The "&o" format lends a pointer into the reply, so the path is copied before the reply is
  // released.
  g_variant_get(reply, "(&o)", &path);
  const std::string session = path;
  g_variant_unref(reply);
  const char* iface = "org.gnome.Mutter.RemoteDesktop.Session";
  // A created session takes no pointer events until it is started.
  reply = call(bus, session.c_str(), iface, "Start", nullptr, &error);
  if (!reply) {
    std::cerr << "Start: " << error->message << "\n";
    return 1;
  }
  g_variant_unref(reply);
  // std::endl flushes, so a caller waiting at the other end of a pipe sees the line at once.
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string what;
    double a = 0, b = 0;
    words >> what >> a >> b;
    GVariant* args = nullptr;
    const char* method = nullptr;
    if (what == "move") {
      method = "NotifyPointerMotionRelative";
      args = g_variant_new("(dd)", a, b);
    } else if (what == "button") {
      method = "NotifyPointerButton";
      // g_variant_new is variadic and converts nothing, so the code must be passed as a real int
      // for "i".
      args = g_variant_new("(ib)", static_cast<int>(a), b != 0);
    } else {
      std::cout << "error unknown line " << line << std::endl;
      continue;
    }
    reply = call(bus, session.c_str(), iface, method, args, &error);
    if (reply) {
      g_variant_unref(reply);
      std::cout << "ok" << std::endl;
    } else {
      std::cout << "error " << error->message << std::endl;
      // Frees the error and sets it back to null, which GLib requires before the next call can
      // report into it.
      g_clear_error(&error);
    }
  }
  return 0;
}
