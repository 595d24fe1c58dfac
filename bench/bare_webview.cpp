// The reference for the app's memory, start time and idle cost: a plain GTK
// window holding one WebKitGTK view of an empty page, with the app's
// hardware acceleration policy (never); with --webkit-defaults, WebKit's own
// settings instead; with --canvas PNG, the least a banana can cost: a page
// whose small module script draws one cell of that atlas on a canvas. It prints, as milliseconds since the
// Unix epoch, when the page finished loading and when the view first drew after that; then it stays until
// SIGTERM.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

bool loaded = false;
bool drawn = false;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || loaded) return;
  loaded = true;
  std::printf("loaded %.1f\n", now_ms());
  std::fflush(stdout);
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  if (loaded && !drawn) {
    drawn = true;
    std::printf("drawn %.1f\n", now_ms());
    std::fflush(stdout);
  }
  return FALSE;
}

gboolean on_term(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

// One PNG atlas cell drawn on a canvas by a module script, the image in a
// data address so that the page needs nothing served.
std::string canvas_page(const char* png) {
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(png, &bytes, &size, nullptr)) return {};
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
  std::string page = std::string(
                         "<!doctype html><title>floor</title><canvas id=c width=120 height=120></canvas>") +
                     "<script type=module>\n"
                     "const atlas = new Image();\n"
                     "atlas.src = \"data:image/png;base64," +
                     encoded +
                     "\";\n"
                     "await atlas.decode();\n"
                     "const c = document.getElementById(\"c\").getContext(\"2d\");\n"
                     "c.imageSmoothingEnabled = false;\n"
                     "c.clearRect(0, 0, 120, 120);\n"
                     "c.drawImage(atlas, 0, 0, 48, 48, 0, 0, 120, 120);\n"
                     "</script>";
  g_free(encoded);
  g_free(bytes);
  return page;
}

int main(int argc, char** argv) {
  const bool webkit_defaults = argc > 1 && std::string_view(argv[1]) == "--webkit-defaults";
  const std::string page = argc > 2 && std::string_view(argv[1]) == "--canvas"
                               ? canvas_page(argv[2])
                               : std::string("<!doctype html><title>empty</title>");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 320);
  WebKitSettings* settings = webkit_settings_new();
  if (!webkit_defaults)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_term, nullptr);
  g_unix_signal_add(SIGINT, on_term, nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
