// A part of KWin's screen through its ScreenShot2 D-Bus interface, written
// to stdout as a binary PPM: "kwin-screenshot X Y WIDTH HEIGHT". KWin writes
// the pixels into a pipe we hand it and says their layout in its reply.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kwin-screenshot X Y WIDTH HEIGHT\n");
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipe_fds[1], 1);  // takes the write end
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  GVariant* args = g_variant_new("(iiuua{sv}h)", std::atoi(argv[1]), std::atoi(argv[2]),
                                 static_cast<guint>(std::atoi(argv[3])),
                                 static_cast<guint>(std::atoi(argv[4])), &options, 0);
  // The reply comes once the pixels are written; read them meanwhile so a
  // full pipe never holds KWin up.
  std::vector<unsigned char> data;
  GVariant* reply = nullptr;
  struct Call {
    GDBusConnection* bus;
    GVariant* args;
    GUnixFDList* fds;
    GVariant** reply;
    GError** error;
  } call{bus, args, fds, &reply, &error};
  GThread* thread = g_thread_new(
      "call",
      [](gpointer p) -> gpointer {
        auto* c = static_cast<Call*>(p);
        *c->reply = g_dbus_connection_call_with_unix_fd_list_sync(
            c->bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
            c->args, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, c->fds, nullptr, nullptr, c->error);
        g_object_unref(c->fds);  // closes our copy of the write end
        return nullptr;
      },
      &call);
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  g_thread_join(thread);
  if (!reply) {
    std::fprintf(stderr, "CaptureArea: %s\n", error->message);
    return 1;
  }
  GVariant* results = g_variant_get_child_value(reply, 0);
  guint width = 0, height = 0, stride = 0, format = 0;
  g_variant_lookup(results, "width", "u", &width);
  g_variant_lookup(results, "height", "u", &height);
  g_variant_lookup(results, "stride", "u", &stride);
  g_variant_lookup(results, "format", "u", &format);
  if (data.size() < static_cast<std::size_t>(stride) * height) {
    std::fprintf(stderr, "%zu bytes for %ux%u (stride %u)\n", data.size(), width, height, stride);
    return 1;
  }
  // QImage's ARGB32 (premultiplied or not) and RGB32: B, G, R, A in memory.
  std::printf("P6\n%u %u\n255\n", width, height);
  for (guint y = 0; y < height; y++) {
    for (guint x = 0; x < width; x++) {
      const unsigned char* p = &data[static_cast<std::size_t>(y) * stride + x * 4];
      const unsigned char rgb[3] = {p[2], p[1], p[0]};
      std::fwrite(rgb, 1, 3, stdout);
    }
  }
  std::fprintf(stderr, "format %u\n", format);
  return 0;
}
