#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/status_notifier.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// Xlib names a type of its own so; ours is the one meant here.
#undef Status
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace dorvelle::platform {
namespace {

class GtkPlatform;
GdkPixbuf* pixbuf_from(const Image& image);

std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical * scale); }

Monitor describe(GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor m;
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.position = {to_physical(geometry.x, scale), to_physical(geometry.y, scale)};
  m.size = {to_physical(geometry.width, scale), to_physical(geometry.height, scale)};
  m.work_area = {{to_physical(work.x, scale), to_physical(work.y, scale)},
                 {to_physical(work.width, scale), to_physical(work.height, scale)}};
  m.scale_factor = scale;
  return m;
}

class GtkReply final : public Reply {
 public:
  GtkReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~GtkReply() override {
    // Let go unanswered: WebKit would answer undefined, which reads as success.
    if (reply_) {
      webkit_script_message_reply_return_error_message(reply_, "no reply");
      release();
    }
  }
  void value(const std::string& json) override {
    if (!reply_) return;
    JSCValue* value = jsc_value_new_from_json(context_, json.c_str());
    if (!value) value = jsc_value_new_null(context_);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    release();
  }
  void error(const std::string& message) override {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
    release();
  }

 private:
  void release() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
    reply_ = nullptr;
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkPlatform& platform, const WindowDefinition& definition, WebKitWebView* related);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return label_; }
  Result<Position> outer_position() const override;
  Result<Position> inner_position() const override;
  Result<Size> outer_size() const override;
  Result<Size> inner_size() const override;
  Result<double> scale_factor() const override { return static_cast<double>(scale()); }
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::string> title() const override {
    const char* t = gtk_window_get_title(window_);
    return std::string(t ? t : "");
  }
  Result<bool> is_visible() const override { return bool(gtk_widget_get_visible(GTK_WIDGET(window_))); }
  Result<bool> is_focused() const override { return bool(gtk_window_is_active(window_)); }
  Result<bool> is_minimized() const override { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
  Result<bool> is_maximized() const override { return bool(gtk_window_is_maximized(window_)); }
  Result<bool> is_decorated() const override { return bool(gtk_window_get_decorated(window_)); }
  Result<bool> is_resizable() const override { return resizable_; }
  Result<bool> is_always_on_top() const override { return always_on_top_; }

  Status set_size(LogicalSize size) override;
  Status set_position(Position position) override;
  Status set_bounds(Position position, LogicalSize size) override;
  Status show() override {
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  }
  Status hide() override {
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  }
  Status set_focus() override {
    gtk_window_present_with_time(window_, gtk_get_current_event_time());
    return {};
  }
  Status unminimize() override {
    gtk_window_deiconify(window_);
    return {};
  }
  Status toggle_maximize() override {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
    return {};
  }
  Status start_drag() override;
  Status set_skip_taskbar(bool skip) override {
    gtk_window_set_skip_taskbar_hint(window_, skip);
    gtk_window_set_skip_pager_hint(window_, skip);
    return {};
  }
  Status close() override;
  void evaluate_script(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  WebKitWebView* view() const { return view_; }

 private:
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  bool has_state(GdkWindowState flag) const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & flag);
  }
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer);

  // WebKitGTK 2.50 blends each partial update over the view's backing store,
  // so on a transparent view whatever moves or goes away leaves its old
  // pixels behind until the store is made anew, which a change of the view's
  // size does. So once the drawing has settled the view is made one pixel
  // shorter at the top and then whole again: the content, laid out from the
  // bottom, stays put, and the store starts clean.
  static gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer self);
  static gboolean refresh_step(gpointer self);
  void schedule_refresh(guint delay);
  int refresh_phase_ = 0;  // 0 waiting for drawing, 1 shortened, 2 whole again, settling
  guint refresh_timer_ = 0;

  GtkPlatform& platform_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool always_on_top_ = false;
  bool resizable_ = true;
  bool close_request_hides_ = false;
  Position last_position_{INT32_MIN, INT32_MIN};
  // GTK applies a resize or a move when the X server confirms it; until then
  // the queries answer with what was asked, as they would where it is
  // immediate (a resize anchored at a corner reads the new size back).
  std::optional<GdkRectangle> pending_;  // logical; frame position and inner size
  GdkRectangle actual_frame() const;
  void hold_size(int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  void expect(GdkRectangle wanted);
  guint pending_expiry_ = 0;  // a change the system refuses is not awaited for ever
  struct Press {
    int button = 0;
    int root_x = 0;
    int root_y = 0;
    guint32 time = 0;
  } press_;
};

class GtkStatusItemImpl final : public StatusItem {
 public:
  explicit GtkStatusItemImpl(const StatusItemDefinition& definition);
  ~GtkStatusItemImpl() override;
  const std::string& id() const override { return id_; }
  Status set_title(const std::string& title) override;
  Status set_menu(std::vector<MenuEntry> menu) override;
  Status set_checked(const std::string& entry_id, bool checked) override;
  void on_click(std::function<void(const ClickEvent&)> handler) override { click_ = std::move(handler); }
  void on_menu(std::function<void(const std::string&)> handler) override { menu_handler_ = std::move(handler); }

 private:
  void build(GtkMenuShell* shell, const std::vector<MenuEntry>& entries);
  static gboolean on_button(GtkStatusIcon*, GdkEventButton*, gpointer self);
  static void on_activate_entry(GtkMenuItem*, gpointer self);

  std::string id_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::string tooltip_;
  std::map<std::string, GtkCheckMenuItem*> checks_;
  bool updating_ = false;
  std::function<void(const ClickEvent&)> click_;
  std::function<void(const std::string&)> menu_handler_;
  // Shown by a StatusNotifierItem host when there is one; the XEmbed icon
  // stands in while there is none.
  std::unique_ptr<StatusNotifier> notifier_;
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  void set_web_setup(WebSetup setup) override;
  void add_window_observer(WindowObserver* observer) override { observers_.add(observer); }
  Result<Window*> create_window(const WindowDefinition& definition) override;
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override;
  Result<StatusItem*> create_status_item(const StatusItemDefinition& definition) override;
  StatusItem* status_item(std::string_view id) override;
  Status set_accessory_policy() override;
  Status set_default_window_icon(const Image& icon) override {
    GdkPixbuf* pixbuf = pixbuf_from(icon);
    if (!pixbuf) return fail("not an RGBA image");
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    return {};
  }
  int run(std::function<void()> ready) override;
  void exit(int code) override;
  void add_exit_hook(std::function<void()> hook) override { exit_hooks_.push_back(std::move(hook)); }
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel_timer(TimerId id) override;
  void post(std::function<void()> callback) override;
  Status open_address(const std::string& uri) override;
  Result<ApplicationClaim> claim_application_id(const std::string& app_id,
                                                std::function<void()> on_activate) override;
  Result<std::string> session_bus_id() override;
  Status activate_application(const std::string& app_id) override;
  long host_name_max() override { return sysconf(_SC_HOST_NAME_MAX); }
  Result<std::string> host_name_bytes(std::size_t limit) override;
  std::filesystem::path data_directory(std::string_view app_id) override {
    return std::filesystem::path(g_get_user_data_dir()) / std::string(app_id);
  }
  std::filesystem::path config_directory() override { return g_get_user_config_dir(); }
  std::filesystem::path executable_path() override;

  const WebSetup& web_setup() const { return web_setup_; }
  WebKitWebContext* context() const { return context_; }
  const WindowObservers& observers() const { return observers_; }
  bool accessory() const { return accessory_; }
  void forget(GtkWindowImpl* window);

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_signal(gpointer self);
  static void on_activate(GApplication*, gpointer self);

  WebSetup web_setup_;
  WebKitWebContext* context_ = nullptr;
  WindowObservers observers_;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows_;
  std::vector<std::unique_ptr<GtkStatusItemImpl>> items_;
  std::vector<std::function<void()>> exit_hooks_;
  std::map<TimerId, guint> timers_;
  TimerId next_timer_ = 1;
  GtkApplication* application_ = nullptr;  // only while it owns its id on the bus
  std::function<void()> on_activate_;
  bool accessory_ = false;
  bool running_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

// ---- windows ---------------------------------------------------------------

GtkWindowImpl::GtkWindowImpl(GtkPlatform& platform, const WindowDefinition& definition,
                             WebKitWebView* related)
    : platform_(platform), label_(definition.label) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, definition.title.c_str());
  gtk_window_set_decorated(window_, definition.decorations);
  // A GTK window that is not resizable takes its content's natural size and
  // will not shrink on request; so every window is resizable for GTK, and a
  // fixed one is held at its size by equal minimum and maximum hints, which
  // keep the user (and the window manager) from resizing it.
  gtk_window_set_resizable(window_, TRUE);
  resizable_ = definition.resizable;
  always_on_top_ = definition.always_on_top;
  close_request_hides_ = definition.close_request_hides;
  gtk_window_set_keep_above(window_, definition.always_on_top);
  if (definition.all_workspaces) gtk_window_stick(window_);
  const bool skip = definition.skip_taskbar || platform.accessory();
  gtk_window_set_skip_taskbar_hint(window_, skip);
  gtk_window_set_skip_pager_hint(window_, skip);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, definition.focused);
  if (definition.transparent) {
    GdkScreen* screen = gtk_window_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    // An app-paintable window keeps whatever was drawn before: clear each
    // frame to transparent, or an old card shows behind the banana.
    g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
      cairo_save(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_restore(cr);
      return FALSE;
    }), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const WebSetup& setup = platform.web_setup();
  if (!setup.user_script.empty()) {
    const std::string allowed = setup.scheme + "://*/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        setup.user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (!setup.message_handler_name.empty()) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, setup.message_handler_name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + setup.message_handler_name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (related) {
    // Shares the first view's web process: one process for both windows.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.context(),
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
  }
  g_object_unref(settings);
  g_object_unref(content);
  if (definition.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }

  const int width = static_cast<int>(std::lround(definition.size.width));
  const int height = static_cast<int>(std::lround(definition.size.height));
  gtk_window_set_default_size(window_, width, height);
  if (!definition.resizable) {
    hold_size(width, height);
  } else {
    if (definition.min_size) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(std::lround(definition.min_size->width));
      hints.min_height = static_cast<int>(std::lround(definition.min_size->height));
      gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  if (definition.transparent && definition.clear_moving_content) {
    g_signal_connect_after(view_, "draw", G_CALLBACK(on_view_drawn), this);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);

  webkit_web_view_load_uri(view_, definition.url.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (definition.visible) gtk_widget_show(GTK_WIDGET(window_));
  else gtk_widget_realize(GTK_WIDGET(window_));
  if (definition.visible && definition.focused) gtk_window_present(window_);
}

GtkWindowImpl::~GtkWindowImpl() {
  if (pending_expiry_) g_source_remove(pending_expiry_);
  if (refresh_timer_) g_source_remove(refresh_timer_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

GdkRectangle GtkWindowImpl::actual_frame() const {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

void GtkWindowImpl::expect(GdkRectangle wanted) {
  pending_ = wanted;
  if (pending_expiry_) g_source_remove(pending_expiry_);
  pending_expiry_ = g_timeout_add(
      1000,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkWindowImpl*>(data);
        self->pending_.reset();
        self->pending_expiry_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

Result<Position> GtkWindowImpl::outer_position() const {
  if (!gtk_widget_get_window(GTK_WIDGET(window_))) return fail("window not realised");
  const GdkRectangle frame = pending_ ? *pending_ : actual_frame();
  return Position{to_physical(frame.x, scale()), to_physical(frame.y, scale())};
}

Result<Position> GtkWindowImpl::inner_position() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return fail("window not realised");
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return Position{to_physical(x, scale()), to_physical(y, scale())};
}

Result<Size> GtkWindowImpl::outer_size() const {
  if (!gtk_widget_get_window(GTK_WIDGET(window_))) return inner_size();
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const GdkRectangle frame = actual_frame();
  // The frame adds the same border whatever the inner size.
  const int border_w = frame.width - width, border_h = frame.height - height;
  if (pending_) width = pending_->width, height = pending_->height;
  return Size{to_physical(width + border_w, scale()), to_physical(height + border_h, scale())};
}

Result<Size> GtkWindowImpl::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  if (pending_) width = pending_->width, height = pending_->height;
  return Size{to_physical(width, scale()), to_physical(height, scale())};
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                            : gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe(monitor)};
}

Status GtkWindowImpl::set_size(LogicalSize size) {
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (width < 1 || height < 1) return fail("size must be at least 1 x 1");
  if (!resizable_) hold_size(width, height);
  gtk_window_resize(window_, width, height);
  if (gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle wanted = pending_ ? *pending_ : actual_frame();
    wanted.width = width, wanted.height = height;
    expect(wanted);
  }
  return {};
}

Status GtkWindowImpl::set_position(Position position) {
  const int s = scale();
  gtk_window_move(window_, position.x / s, position.y / s);
  if (gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle wanted = pending_ ? *pending_ : actual_frame();
    if (!pending_) gtk_window_get_size(window_, &wanted.width, &wanted.height);
    wanted.x = position.x / s, wanted.y = position.y / s;
    expect(wanted);
  }
  return {};
}

Status GtkWindowImpl::set_bounds(Position position, LogicalSize size) {
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (width < 1 || height < 1) return fail("size must be at least 1 x 1");
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    if (!resizable_) hold_size(width, height);
    gtk_window_resize(window_, width, height);
    gtk_window_move(window_, position.x / s, position.y / s);
    return {};
  }
  // gtk_window_move sends its move at once and the resize follows at the
  // next layout: two requests, answered apart on a busy machine. One
  // move-resize of our own makes it one; GTK is told the size as well so
  // its next layout asks for the same.
  if (!resizable_) {
    hold_size(width, height);
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gdk_window_set_geometry_hints(gdk, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window_, width, height);
  gdk_window_move_resize(gdk, position.x / s, position.y / s, width, height);
  expect({position.x / s, position.y / s, width, height});
  return {};
}

Status GtkWindowImpl::start_drag() {
  if (press_.button == 0) return fail("no button is pressed");
  gtk_window_begin_move_drag(window_, press_.button, press_.root_x, press_.root_y, press_.time);
  return {};
}

Status GtkWindowImpl::close() {
  platform_.observers().each([&](WindowObserver& o) { o.window_close_requested(*this); });
  GtkPlatform* platform = &platform_;
  GtkWindowImpl* self = this;
  // Destroyed on the next turn: the caller may still be inside this view.
  platform->post([platform, self] { platform->forget(self); });
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->pending_) {
    const GdkRectangle frame = self->actual_frame();
    // Confirmed, or overtaken by a change someone else made.
    if ((frame.x == self->pending_->x && frame.y == self->pending_->y &&
         event->width == self->pending_->width && event->height == self->pending_->height))
      self->pending_.reset();
  }
  if (!self->pending_ && self->pending_expiry_) {
    g_source_remove(self->pending_expiry_);
    self->pending_expiry_ = 0;
  }
  auto position = self->outer_position();
  if (position && *position != self->last_position_) {
    self->last_position_ = *position;
    self->platform_.observers().each([&](WindowObserver& o) { o.window_moved(*self, *position); });
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->close_request_hides_) {
    gtk_widget_hide(GTK_WIDGET(self->window_));
    return TRUE;
  }
  static_cast<void>(self->close());
  return TRUE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->window_ = nullptr;
}

gboolean GtkWindowImpl::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->press_ = {static_cast<int>(event->button), static_cast<int>(event->x_root),
                    static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const WebSetup& setup = self->platform_.web_setup();
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (setup.on_new_window) setup.on_new_window(address);
    return TRUE;
  }
  if (setup.allow_navigation && !setup.allow_navigation(address)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no view ever opens a window of its own
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const WebSetup& setup = self->platform_.web_setup();
  auto answer = std::make_unique<GtkReply>(reply, jsc_value_get_context(value));
  if (!setup.on_message) {
    answer->error("no handler");
    return TRUE;
  }
  char* json = jsc_value_to_json(value, 0);
  const std::string body = json ? json : "null";
  g_free(json);
  const char* uri = webkit_web_view_get_uri(self->view_);
  setup.on_message(*self, uri ? uri : "", body, std::move(answer));
  return TRUE;
}

void GtkWindowImpl::schedule_refresh(guint delay) {
  if (refresh_timer_) g_source_remove(refresh_timer_);
  refresh_timer_ = g_timeout_add(delay, refresh_step, this);
}

gboolean GtkWindowImpl::on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // New drawing while waiting (or after settling): wait for it to settle.
  if (self->refresh_phase_ == 0) self->schedule_refresh(16);
  return FALSE;
}

gboolean GtkWindowImpl::refresh_step(gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->refresh_timer_ = 0;
  switch (self->refresh_phase_) {
    case 0:
      gtk_widget_set_margin_top(GTK_WIDGET(self->view_), 1);
      self->refresh_phase_ = 1;
      self->schedule_refresh(40);
      break;
    case 1:
      gtk_widget_set_margin_top(GTK_WIDGET(self->view_), 0);
      self->refresh_phase_ = 2;
      self->schedule_refresh(80);  // the whole view's drawing comes back meanwhile
      break;
    default:
      self->refresh_phase_ = 0;
      break;
  }
  return G_SOURCE_REMOVE;
}

void GtkWindowImpl::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // A crashed web process would leave an empty window; bring the view back.
  webkit_web_view_reload(view);
}

// ---- status items ----------------------------------------------------------

GdkPixbuf* pixbuf_from(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusItemImpl::GtkStatusItemImpl(const StatusItemDefinition& definition)
    : id_(definition.id), tooltip_(definition.tooltip) {
  GdkPixbuf* pixbuf = pixbuf_from(definition.icon);
  icon_ = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
  if (pixbuf) g_object_unref(pixbuf);
  gtk_status_icon_set_name(icon_, definition.id.c_str());
  gtk_status_icon_set_title(icon_, definition.id.c_str());
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
  if (!definition.title.empty()) (void)set_title(definition.title);
  if (!definition.menu.empty()) (void)set_menu(definition.menu);
  gtk_status_icon_set_visible(icon_, FALSE);  // until it is known whether a watcher hosts us
  StatusNotifier::Handlers handlers;
  handlers.activate = [this] {
    if (click_) click_({ClickEvent::Kind::click, MouseButton::left, ClickEvent::State::up});
  };
  handlers.choose = [this](const std::string& id) {
    if (menu_handler_) menu_handler_(id);
  };
  handlers.hosted = [this](bool hosted) { gtk_status_icon_set_visible(icon_, !hosted); };
  notifier_ = std::make_unique<StatusNotifier>(definition, std::move(handlers));
}

GtkStatusItemImpl::~GtkStatusItemImpl() {
  notifier_.reset();
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
  if (menu_) gtk_widget_destroy(menu_);
}

Status GtkStatusItemImpl::set_title(const std::string& title) {
  // A tray icon shows no text beside it; the tooltip carries the title.
  gtk_status_icon_set_tooltip_text(icon_, title.empty() ? nullptr : title.c_str());
  gtk_status_icon_set_title(icon_, title.empty() ? id_.c_str() : title.c_str());
  if (notifier_) notifier_->set_title(title);
  return {};
}

gboolean GtkStatusItemImpl::on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkStatusItemImpl*>(data);
  ClickEvent click;
  click.kind = event->type == GDK_2BUTTON_PRESS ? ClickEvent::Kind::double_click
                                                : ClickEvent::Kind::click;
  click.button = event->button == 3 ? MouseButton::right
                 : event->button == 2 ? MouseButton::middle
                                      : MouseButton::left;
  click.state = event->type == GDK_BUTTON_RELEASE ? ClickEvent::State::up : ClickEvent::State::down;
  if (event->type == GDK_3BUTTON_PRESS) return TRUE;
  if (self->click_) self->click_(click);
  if (self->menu_ && event->type == GDK_BUTTON_PRESS && event->button == 3) {
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
  }
  (void)icon;
  return TRUE;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void GtkStatusItemImpl::build(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::check:
        item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        checks_[entry.id] = GTK_CHECK_MENU_ITEM(item);
        break;
      case MenuEntry::Kind::submenu: {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        GtkWidget* sub = gtk_menu_new();
        build(GTK_MENU_SHELL(sub), entry.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        break;
      }
      case MenuEntry::Kind::item:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::item || entry.kind == MenuEntry::Kind::check) {
      g_object_set_data_full(G_OBJECT(item), "entry-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_activate_entry), this);
    }
    gtk_menu_shell_append(shell, item);
  }
}

Status GtkStatusItemImpl::set_menu(std::vector<MenuEntry> menu) {
  if (menu_) gtk_widget_destroy(menu_);
  checks_.clear();
  menu_ = nullptr;
  if (notifier_) notifier_->set_menu(menu);
  if (menu.empty()) return {};
  menu_ = gtk_menu_new();
  build(GTK_MENU_SHELL(menu_), menu);
  gtk_widget_show_all(menu_);
  return {};
}

Status GtkStatusItemImpl::set_checked(const std::string& entry_id, bool checked) {
  if (notifier_) notifier_->set_checked(entry_id, checked);
  auto it = checks_.find(entry_id);
  if (it == checks_.end()) return fail("no check item " + entry_id);
  updating_ = true;
  gtk_check_menu_item_set_active(it->second, checked);
  updating_ = false;
  return {};
}

void GtkStatusItemImpl::on_activate_entry(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkStatusItemImpl*>(data);
  if (self->updating_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "entry-id"));
  if (id && self->menu_handler_) self->menu_handler_(id);
}

// ---- platform --------------------------------------------------------------

GtkPlatform::GtkPlatform() {
  context_ = webkit_web_context_new();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
}

GtkPlatform::~GtkPlatform() {
  windows_.clear();
  items_.clear();
  g_object_unref(context_);
  if (application_) {
    // The id would go only when the process does; give it back now, while
    // whatever else the caller holds (a lock, say) is still held, so the
    // next start finds both free together.
    GApplication* application = G_APPLICATION(application_);
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
      GVariant* released = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", g_application_get_application_id(application)), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (released) g_variant_unref(released);
    }
    g_object_unref(application_);
  }
}

void GtkPlatform::set_web_setup(WebSetup setup) {
  web_setup_ = std::move(setup);
  if (web_setup_.scheme.empty()) return;
  webkit_web_context_register_uri_scheme(context_, web_setup_.scheme.c_str(), serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, web_setup_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, web_setup_.scheme.c_str());
}

void GtkPlatform::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<SchemeResponse> answer;
  if (self->web_setup_.serve) answer = self->web_setup_.serve(path ? path : "/");
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gssize length = static_cast<gssize>(answer->body.size());
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkPlatform::on_signal(gpointer data) {
  // How a Linux session asks an app to end: the orderly exit.
  static_cast<GtkPlatform*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

Result<Window*> GtkPlatform::create_window(const WindowDefinition& definition) {
  if (window(definition.label)) return fail("a window labelled " + definition.label + " exists");
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->view();
  windows_.push_back(std::make_unique<GtkWindowImpl>(*this, definition, related));
  GtkWindowImpl* created = windows_.back().get();
  observers_.each([&](WindowObserver& o) { o.window_ready(*created); });
  return static_cast<Window*>(created);
}

Window* GtkPlatform::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<Window*> GtkPlatform::windows() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

void GtkPlatform::forget(GtkWindowImpl* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != window) continue;
    const std::string label = window->label();
    windows_.erase(it);
    observers_.each([&](WindowObserver& o) { o.window_destroyed(label); });
    return;
  }
}

std::vector<Monitor> GtkPlatform::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) out.push_back(describe(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> GtkPlatform::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

Result<Position> GtkPlatform::cursor_position() {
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

Result<StatusItem*> GtkPlatform::create_status_item(const StatusItemDefinition& definition) {
  items_.push_back(std::make_unique<GtkStatusItemImpl>(definition));
  return static_cast<StatusItem*>(items_.back().get());
}

StatusItem* GtkPlatform::status_item(std::string_view id) {
  for (auto& item : items_)
    if (item->id() == id) return item.get();
  return nullptr;
}

Status GtkPlatform::set_accessory_policy() {
  accessory_ = true;
  for (auto& w : windows_) static_cast<void>(w->set_skip_taskbar(true));
  return {};
}

int GtkPlatform::run(std::function<void()> ready) {
  running_ = true;
  if (ready) post(std::move(ready));
  if (!exiting_) gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkPlatform::exit(int code) {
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

TimerId GtkPlatform::start_timer(std::chrono::milliseconds delay, std::function<void()> callback) {
  const TimerId id = next_timer_++;
  auto* scheduled = new Scheduled{[this, id, cb = std::move(callback)] {
    timers_.erase(id);
    cb();
  }};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                   run_scheduled, scheduled, free_scheduled);
  return id;
}

void GtkPlatform::cancel_timer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

void GtkPlatform::post(std::function<void()> callback) {
  // Always a later turn of the loop, even from the loop's own thread (where
  // g_main_context_invoke would run it at once, inside the caller).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_scheduled, new Scheduled{std::move(callback)}, free_scheduled);
}

Status GtkPlatform::open_address(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "cannot open " + uri;
    if (error) g_error_free(error);
    return fail(message);
  }
  return {};
}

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

std::string take_message(GError* error, const std::string& fallback) {
  std::string message = error ? error->message : fallback;
  if (error) g_error_free(error);
  return message;
}

}  // namespace

Result<ApplicationClaim> GtkPlatform::claim_application_id(const std::string& app_id,
                                                           std::function<void()> activate) {
  if (application_) return fail("the application id is claimed already");
  if (!g_application_id_is_valid(app_id.c_str())) return fail("not an application id: " + app_id);
  ApplicationClaim claim;
  // Asked first: GApplication runs on alone without a bus and does not say so.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return claim;
  }
  claim.bus_id = g_dbus_connection_get_guid(bus);

  GtkApplication* application = gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  on_activate_ = std::move(activate);
  g_signal_connect(application, "activate", G_CALLBACK(GtkPlatform::on_activate), this);
  // The registration uses the same connection, held meanwhile.
  const bool registered = g_application_register(G_APPLICATION(application), nullptr, &error);
  g_object_unref(bus);
  if (!registered) {
    g_object_unref(application);
    on_activate_ = nullptr;
    return fail("cannot claim " + app_id + " on the session bus: " + take_message(error, "no reason given"));
  }
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    claim.outcome = ApplicationClaim::Outcome::taken;
    g_object_unref(application);
    on_activate_ = nullptr;
    return claim;
  }
  if (!g_application_get_dbus_connection(G_APPLICATION(application))) {
    // The bus went away between the two questions: it runs without one.
    claim.bus_id.clear();
    g_object_unref(application);
    on_activate_ = nullptr;
    return claim;
  }
  application_ = application;
  claim.outcome = ApplicationClaim::Outcome::owned;
  return claim;
}

void GtkPlatform::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  if (self->on_activate_) self->on_activate_();
}

Result<std::string> GtkPlatform::session_bus_id() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(take_message(error, "no session bus"));
  std::string id = g_dbus_connection_get_guid(bus);
  g_object_unref(bus);
  return id;
}

Status GtkPlatform::activate_application(const std::string& app_id) {
  if (!g_application_id_is_valid(app_id.c_str())) return fail("not an application id: " + app_id);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(take_message(error, "no session bus"));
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
  GVariant* reply = g_dbus_connection_call_sync(
      bus, app_id.c_str(), path.c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) return fail(take_message(error, "no answer"));
  g_variant_unref(reply);
  return {};
}

Result<std::string> GtkPlatform::host_name_bytes(std::size_t limit) {
  std::string buffer(limit + 1, '\0');
  if (gethostname(buffer.data(), limit) != 0) return fail("gethostname failed");
  return buffer;
}

std::filesystem::path GtkPlatform::executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace

Result<std::unique_ptr<Platform>> make_gtk_platform() {
  // Only X11 lets a client place its window, keep it above, put it on every
  // workspace and embed tray icons; on a Wayland session XWayland gives it.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* x = g_getenv("DISPLAY");
    if (x && *x) return fail(std::string("cannot open the X display ") + x);
    return fail("no X display (DISPLAY is not set); on a Wayland session it needs XWayland");
  }
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>());
}

}  // namespace dorvelle::platform
