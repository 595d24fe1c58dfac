// Xlib names a type of its own so; ours is the one meant below.

#include <gdk/gdkx.h>
#include "platform/gtk/signals.hpp"
#undef Status

#include "platform/gtk/gtk_platform.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <utility>

#include "platform/gtk/backend_choice.hpp"
#include "platform/gtk/conversions.hpp"
#include "platform/gtk/gtk_platform_impl.hpp"
#include "platform/gtk/scheme_handler.hpp"
#include "platform/log.hpp"

namespace dorvelle::platform {
namespace gtk {

namespace {

// The desk's process runs for weeks, rendering every five minutes; WebKit
// keeps what each render leaves in its allocators (a few KiB) until asked to
// let go, and by default asks only past a third of its memory limit (1 GiB).
// Above this footprint (a fresh desk holds about 14 MiB) each poll releases
// what is not needed: caches, freed allocator pages. Each poll reads the web
// process's whole /proc smaps: WebKit's thirty seconds, since a poll every
// ten was a third of the desk's cost at rest.
constexpr double kReleaseAboveMiB = 20;
constexpr double kPollSeconds = 30;

WebKitWebContext* make_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  // WebKit's own limit and its strict threshold stay; only the gentle release starts sooner.
  const double limit = webkit_memory_pressure_settings_get_memory_limit(memory);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kReleaseAboveMiB / limit);
  webkit_memory_pressure_settings_set_poll_interval(memory, kPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

// The display's platform, heard when the display goes away, and the handler
// GDK put there before it.
GtkPlatformImpl* listening = nullptr;
XIOErrorHandler gdk_io_error_handler = nullptr;

int on_display_io_error(Display* display) {
  // Once: a hook that met the same error again must not start over.
  if (GtkPlatformImpl* platform = std::exchange(listening, nullptr)) platform->display_lost();
  // GDK's says what happened and ends the process at once, as Xlib needs:
  // nothing more may be asked of the display, and the exit handlers of the
  // libraries would ask.
  if (gdk_io_error_handler) gdk_io_error_handler(display);
  _exit(1);
}

}  // namespace

GtkPlatformImpl::GtkPlatformImpl() : context_(adopt(make_context())) {
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  sigterm_.reset(g_unix_signal_add(SIGTERM, on_signal, this));
  sigint_.reset(g_unix_signal_add(SIGINT, on_signal, this));
  hear_display_loss();
}

GtkPlatformImpl::~GtkPlatformImpl() {
  stop_hearing_display_loss();
  windows_.clear();
  items_.clear();
  context_.reset();
  release_application();
}

void GtkPlatformImpl::set_web_setup(WebSetup setup) {
  web_setup_ = std::move(setup);
  if (web_setup_.scheme.empty()) return;
  register_scheme(context_.get(), web_setup_);
}

void GtkPlatformImpl::hear_display_loss() {
  // When the X server goes (a logout that takes the display first), GDK ends
  // the process from Xlib's I/O error handler without an exit hook. Ours
  // runs the app's last writes first, then hands on to GDK's.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  listening = this;
  XIOErrorHandler previous = XSetIOErrorHandler(on_display_io_error);
  if (previous != on_display_io_error) gdk_io_error_handler = previous;
}

void GtkPlatformImpl::stop_hearing_display_loss() {
  if (listening == this) listening = nullptr;
}

void GtkPlatformImpl::display_lost() {
  for (auto& hook : display_lost_hooks_) hook();
}

gboolean GtkPlatformImpl::on_signal(gpointer data) {
  // How a Linux session asks an app to end: the orderly exit.
  static_cast<GtkPlatformImpl*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

// ---- windows and status items ----------------------------------------------

Result<Window*> GtkPlatformImpl::create_window(const WindowDefinition& definition) {
  if (window(definition.label)) return fail("a window labelled " + definition.label + " exists");
  windows_.push_back(std::make_unique<GtkWindowImpl>(*this, definition));
  GtkWindowImpl* created = windows_.back().get();
  observers_.each([&](WindowObserver& o) { o.window_ready(*created); });
  created->show_as_defined();
  return static_cast<Window*>(created);
}

Window* GtkPlatformImpl::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label && !w->closing()) return w.get();
  return nullptr;
}

std::vector<Window*> GtkPlatformImpl::windows() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

void GtkPlatformImpl::forget(GtkWindowImpl* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != window) continue;
    const std::string label = window->label();
    windows_.erase(it);
    observers_.each([&](WindowObserver& o) { o.window_destroyed(label); });
    return;
  }
}

Result<StatusItem*> GtkPlatformImpl::create_status_item(const StatusItemDefinition& definition) {
  items_.push_back(std::make_unique<GtkStatusItemImpl>(definition));
  return static_cast<StatusItem*>(items_.back().get());
}

StatusItem* GtkPlatformImpl::status_item(std::string_view id) {
  for (auto& item : items_)
    if (item->id() == id) return item.get();
  return nullptr;
}

Status GtkPlatformImpl::set_accessory_policy() {
  accessory_ = true;
  for (auto& w : windows_)
    if (!w->always_listed())
      log::if_failed("window", "a window stays in the taskbar", w->set_skip_taskbar(true));
  return {};
}

Status GtkPlatformImpl::set_default_window_icon(const Image& icon) {
  Ref<GdkPixbuf> pixbuf = pixbuf_from(icon);
  if (!pixbuf) return fail("not an RGBA image");
  gtk_window_set_default_icon(pixbuf.get());
  return {};
}

// ---- the display -------------------------------------------------------------

std::vector<Monitor> GtkPlatformImpl::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) out.push_back(describe(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> GtkPlatformImpl::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

Result<Position> GtkPlatformImpl::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Position{to_physical(x, scale), to_physical(y, scale)};
}

// ---- the loop --------------------------------------------------------------

int GtkPlatformImpl::run(std::function<void()> ready) {
  running_ = true;
  if (ready) post(std::move(ready));
  GdkScreen* screen = gdk_screen_get_default();
  if (screen) connect<signals::MonitorsChanged>(screen, on_monitors_changed, this);
  if (!exiting_) gtk_main();
  if (screen)
    g_signal_handlers_disconnect_by_func(screen, reinterpret_cast<gpointer>(on_monitors_changed), this);
  running_ = false;
  return exit_code_;
}

void GtkPlatformImpl::on_monitors_changed(GdkScreen*, GtkPlatformImpl* self) {
  self->observers_.each([](WindowObserver& o) { o.monitors_changed(); });
}

void GtkPlatformImpl::exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  for (auto& hook : exit_hooks_) hook();
  if (running_) gtk_main_quit();
}

namespace {
struct Scheduled {
  std::function<void()> callback;
};
gboolean run_scheduled(gpointer data) {
  static_cast<Scheduled*>(data)->callback();
  return G_SOURCE_REMOVE;
}
void free_scheduled(gpointer data) { delete static_cast<Scheduled*>(data); }
}  // namespace

TimerId GtkPlatformImpl::start_timer(std::chrono::milliseconds delay, std::function<void()> callback) {
  const TimerId id = next_timer_++;
  auto* scheduled = new Scheduled{[this, id, cb = std::move(callback)] {
    timers_.erase(id);
    cb();
  }};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_scheduled,
                                   scheduled, free_scheduled);
  return id;
}

void GtkPlatformImpl::cancel_timer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

void GtkPlatformImpl::post(std::function<void()> callback) {
  // Always a later turn of the loop, even from the loop's own thread (where
  // g_main_context_invoke would run it at once, inside the caller).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_scheduled, new Scheduled{std::move(callback)}, free_scheduled);
}

// ---- the system ------------------------------------------------------------

Status GtkPlatformImpl::open_address(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return fail(error ? error->message : "cannot open " + uri);
  return {};
}

void GtkPlatformImpl::ask_quiet(std::function<void(Quiet)> answer) {
  if (!notifications_) notifications_ = std::make_unique<DesktopNotifications>();
  notifications_->ask_quiet(std::move(answer));
}

void GtkPlatformImpl::show_notification(const Notification& notification, std::function<void(Status)> shown,
                                        std::function<void(const std::string& action)> on_action) {
  if (!notifications_) notifications_ = std::make_unique<DesktopNotifications>();
  notifications_->show(notification, std::move(shown), std::move(on_action));
}

long GtkPlatformImpl::host_name_max() { return sysconf(_SC_HOST_NAME_MAX); }

Result<std::string> GtkPlatformImpl::host_name_bytes(std::size_t limit) {
  std::string buffer(limit + 1, '\0');
  if (gethostname(buffer.data(), limit) != 0) return fail("gethostname failed");
  return buffer;
}

std::filesystem::path GtkPlatformImpl::data_directory(std::string_view app_id) {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(app_id);
}

std::filesystem::path GtkPlatformImpl::config_directory() { return g_get_user_config_dir(); }

std::filesystem::path GtkPlatformImpl::executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

LoginItemPlace GtkPlatformImpl::login_item_place() {
  return {LoginItemPlace::Form::xdg_autostart, config_directory() / "autostart"};
}

bool GtkPlatformImpl::session_idle() {
  if (!session_idle_)
    session_idle_ = std::make_unique<SessionIdle>([this](bool idle) {
      for (SessionObserver* o : std::vector(session_observers_)) o->session_idle_changed(idle);
    });
  return session_idle_->idle();
}

void GtkPlatformImpl::add_session_observer(SessionObserver* observer) {
  session_idle();
  if (observer) session_observers_.push_back(observer);
}

}  // namespace gtk

namespace {

// X11 lets a client place its window, keep it above, put it on every
// workspace and embed tray icons; on a Wayland session XWayland gives it,
// except where the window manager drops keep-above: there the layer shell
// does it.
gtk::BackendChoice choose_gdk_backend() {
  const char* forced = g_getenv("DORVELLE_BACKEND");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  const bool session = wayland && *wayland;
  gtk::BackendChoice choice = gtk::choose_backend(
      forced ? forced : "", session, session ? gtk::wayland_globals() : std::vector<std::string>{});
  gdk_set_allowed_backends(choice.wayland ? "wayland" : "x11");
  return choice;
}

}  // namespace

Result<std::unique_ptr<Platform>> make_gtk_platform() {
  const gtk::BackendChoice choice = choose_gdk_backend();
  if (!gtk_init_check(nullptr, nullptr)) {
    if (choice.wayland) return fail("cannot open the Wayland display (" + choice.reason + ")");
    const char* x = g_getenv("DISPLAY");
    if (x && *x) return fail(std::string("cannot open the X display ") + x);
    return fail("no X display (DISPLAY is not set); on a Wayland session it needs XWayland");
  }
  // Said once: it decides how every window behaves.
  log::info("display", "display backend ", choice.wayland ? "wayland" : "x11", " (", choice.reason, ")");
  return std::unique_ptr<Platform>(std::make_unique<gtk::GtkPlatformImpl>());
}

}  // namespace dorvelle::platform
