#include "platform/gtk/gtk_window.hpp"

#include "platform/gtk/signals.hpp"

#include <gdk/gdkx.h>
// Xlib names a type of its own so; ours is the one meant here.
#undef Status

#include <cmath>

#include "platform/gtk/conversions.hpp"
#include "platform/gtk/gtk_platform_impl.hpp"
#include "platform/log.hpp"

namespace dorvelle::platform::gtk {

GtkWindowImpl::GtkWindowImpl(GtkPlatformImpl& platform, const WindowDefinition& definition)
    : platform_(platform),
      label_(definition.label),
      always_on_top_(definition.always_on_top),
      resizable_(definition.resizable),
      close_request_hides_(definition.close_request_hides),
      always_listed_(definition.always_listed) {
  make_toplevel(definition);
  if (definition.transparent) make_transparent();
  web_ = std::make_unique<WebView>(platform.web_setup(), platform.context(), definition, *this);
  set_initial_size(definition);
  gtk_container_add(GTK_CONTAINER(window_.get()), web_->widget());
  name_for_screen_readers(definition);
  connect_signals();
  make_wayland_window(definition);
  if (definition.transparent && definition.clear_moving_content)
    renewal_ = std::make_unique<BackingStoreRenewal>(web_->get(),
                                                     BackingStoreRenewal::Kind::moving_content);
  else if (definition.transparent && definition.clear_margin)
    renewal_ = std::make_unique<BackingStoreRenewal>(web_->get(), BackingStoreRenewal::Kind::margin);
  // Before the first load: a picture shown meanwhile stays until the page takes it over.
  painter_ = std::make_unique<SpritePainter>(web_->get(), renewal_.get(), [this](const SpriteFrame& f) {
    platform_.observers().each([&](WindowObserver& o) { o.sprite_shown(*this, f); });
  });
  load(definition);
  follow_reparenting();
  if (definition.always_on_top && definition.step_aside_for_fullscreen)
    step_aside_ = std::make_unique<FullscreenStepAside>(window_.get());
}

// What reaches the window or its view goes first; the layer surface too,
// which disconnects from both.
GtkWindowImpl::~GtkWindowImpl() {
  step_aside_.reset();
  layer_.reset();
  stop_following_reparenting();
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(web_->widget(), this);
  painter_.reset();
  renewal_.reset();
  web_.reset();
  window_.reset();
}

void GtkWindowImpl::make_toplevel(const WindowDefinition& definition) {
  window_ = Widget<GtkWindow>(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  gtk_window_set_title(window_.get(), definition.title.c_str());
  gtk_window_set_decorated(window_.get(), definition.decorations);
  // A GTK window that is not resizable takes its content's natural size and
  // will not shrink on request; so every window is resizable for GTK, and a
  // fixed one is held at its size by equal minimum and maximum hints, which
  // keep the user (and the window manager) from resizing it.
  gtk_window_set_resizable(window_.get(), TRUE);
  gtk_window_set_keep_above(window_.get(), definition.always_on_top);
  if (definition.all_workspaces) gtk_window_stick(window_.get());
  const bool skip = definition.skip_taskbar || (platform_.accessory() && !definition.always_listed);
  gtk_window_set_skip_taskbar_hint(window_.get(), skip);
  gtk_window_set_skip_pager_hint(window_.get(), skip);
  gtk_window_set_accept_focus(window_.get(), TRUE);
  gtk_window_set_focus_on_map(window_.get(), definition.focused);
}

// The view is a Tab stop of its own between the last control and the
// first: named, a screen reader says which window it is instead of nothing.
void GtkWindowImpl::name_for_screen_readers(const WindowDefinition& definition) {
  const std::string& name = definition.accessible_name.empty() ? definition.title
                                                               : definition.accessible_name;
  if (AtkObject* window = gtk_widget_get_accessible(GTK_WIDGET(window_.get())))
    atk_object_set_name(window, name.c_str());
  if (AtkObject* view = gtk_widget_get_accessible(web_->widget())) atk_object_set_name(view, name.c_str());
}

void GtkWindowImpl::make_transparent() {
  GdkScreen* screen = gtk_window_get_screen(window_.get());
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window_.get()), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_.get()), TRUE);
  // An app-paintable window keeps whatever was drawn before: clear each
  // frame to transparent, or an old card shows behind the banana.
  connect<signals::Draw>(
      GTK_WIDGET(window_.get()),
      [](GtkWidget*, cairo_t* cr, GtkWindowImpl*) -> gboolean {
        cairo_save(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_restore(cr);
        return FALSE;
      },
      this);
}

void GtkWindowImpl::set_initial_size(const WindowDefinition& definition) {
  const int width = static_cast<int>(std::lround(definition.size.width));
  const int height = static_cast<int>(std::lround(definition.size.height));
  gtk_window_set_default_size(window_.get(), width, height);
  if (!definition.resizable) {
    hold_size(width, height);
  } else if (definition.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(definition.min_size->width));
    hints.min_height = static_cast<int>(std::lround(definition.min_size->height));
    gtk_window_set_geometry_hints(window_.get(), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
}

void GtkWindowImpl::connect_signals() {
  GtkWidget* window = GTK_WIDGET(window_.get());
  connect<signals::ConfigureEvent>(window, on_configure, this);
  connect<signals::DeleteEvent>(window, on_delete, this);
  connect<signals::Destroy>(window, on_destroy, this);
  connect<signals::PressEvent>(web_->widget(), on_press, this);
}

void GtkWindowImpl::load(const WindowDefinition& definition) {
  webkit_web_view_load_uri(web_->get(), definition.url.c_str());
  gtk_widget_show(web_->widget());
  gtk_widget_realize(GTK_WIDGET(window_.get()));
  visible_at_start_ = definition.visible;
  focused_at_start_ = definition.focused;
}

// Mapped only once the observers have placed it: a position asked before the
// map goes out with the map (as the program's own), so a window manager keeps
// it instead of placing the window itself.
void GtkWindowImpl::show_as_defined() {
  if (!visible_at_start_) return;
  map_window();
  if (focused_at_start_) gtk_window_present(window_.get());
}

// Focus on map is the definition's for the first map only (the window's
// creation): a window shown again, as the tray's corner items show the desk,
// leaves the focus where the person has it; set_focus takes it on purpose.
void GtkWindowImpl::map_window() {
  if (shown_before_) {
    gtk_window_set_focus_on_map(window_.get(), FALSE);
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()))) {
      gdk_window_set_focus_on_map(gdk, FALSE);
      // The time of the app's last input stays on the window, and a window
      // manager takes it for "focus me" on the next map; zero says "do not".
      if (GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_user_time(gdk, 0);
    }
  }
  shown_before_ = true;
  gtk_widget_show(GTK_WIDGET(window_.get()));
}

// ---- queries ---------------------------------------------------------------

bool GtkWindowImpl::has_state(GdkWindowState flag) const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  return gdk && (gdk_window_get_state(gdk) & flag);
}

GdkRectangle GtkWindowImpl::actual_frame() const {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get())))
    gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

Result<Position> GtkWindowImpl::outer_position() const {
  if (layer_) return inner_position();
  if (!gtk_widget_get_window(GTK_WIDGET(window_.get()))) return fail("window not realised");
  const auto& pending = requested_.pending();
  const GdkRectangle frame = pending ? *pending : actual_frame();
  return Position{to_physical(frame.x, scale()), to_physical(frame.y, scale())};
}

Result<Position> GtkWindowImpl::inner_position() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (!gdk) return fail("window not realised");
  if (layer_) {
    const GdkRectangle frame = layer_->frame();
    return Position{to_physical(frame.x, scale()), to_physical(frame.y, scale())};
  }
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return Position{to_physical(x, scale()), to_physical(y, scale())};
}

Result<Size> GtkWindowImpl::outer_size() const {
  if (layer_ || !gtk_widget_get_window(GTK_WIDGET(window_.get()))) return inner_size();
  int width = 0, height = 0;
  if (const auto& pending = requested_.pending()) {
    // While a change is awaited the server's frame may already be new and
    // GTK's size still old: the border is the one last read at rest.
    width = pending->width, height = pending->height;
  } else if (!gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) {
    // No frame yet (or none now): the border last read.
    gtk_window_get_size(window_.get(), &width, &height);
  } else {
    gtk_window_get_size(window_.get(), &width, &height);
    const GdkRectangle frame = actual_frame();
    // The frame adds the same border whatever the inner size.
    border_ = {frame.width - width, frame.height - height};
  }
  return Size{to_physical(width + border_.first, scale()), to_physical(height + border_.second, scale())};
}

Result<Size> GtkWindowImpl::inner_size() const {
  if (layer_) {
    const GdkRectangle frame = layer_->frame();
    return Size{to_physical(frame.width, scale()), to_physical(frame.height, scale())};
  }
  int width = 0, height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  if (const auto& pending = requested_.pending()) width = pending->width, height = pending->height;
  return Size{to_physical(width, scale()), to_physical(height, scale())};
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                            : gdk_display_get_primary_monitor(display);
  if (layer_) monitor = layer_->monitor();
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe(monitor)};
}

// ---- changes ---------------------------------------------------------------

namespace {

// Size hints that hold a window at one size.
constexpr auto kFixedSize = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);

GdkGeometry fixed_size(int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  return hints;
}

}  // namespace

void GtkWindowImpl::hold_size(int width, int height) {
  GdkGeometry hints = fixed_size(width, height);
  gtk_window_set_geometry_hints(window_.get(), nullptr, &hints, kFixedSize);
}

Status GtkWindowImpl::set_size(LogicalSize size) {
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (width < 1 || height < 1) return fail("size must be at least 1 x 1");
  if (layer_) return set_layer_bounds(std::nullopt, size);
  if (!resizable_) hold_size(width, height);
  gtk_window_resize(window_.get(), width, height);
  if (gtk_widget_get_window(GTK_WIDGET(window_.get()))) {
    const auto& pending = requested_.pending();
    GdkRectangle wanted = pending ? *pending : actual_frame();
    wanted.width = width, wanted.height = height;
    requested_.expect(wanted);
  }
  return {};
}

Status GtkWindowImpl::set_position(Position position) {
  if (layer_) return set_layer_bounds(position, std::nullopt);
  const int s = scale();
  hidden_at_.reset();
  gtk_window_move(window_.get(), position.x / s, position.y / s);
  if (gtk_widget_get_window(GTK_WIDGET(window_.get()))) {
    const auto& pending = requested_.pending();
    GdkRectangle wanted = pending ? *pending : actual_frame();
    if (!pending) gtk_window_get_size(window_.get(), &wanted.width, &wanted.height);
    wanted.x = position.x / s, wanted.y = position.y / s;
    requested_.expect(wanted);
  }
  return {};
}

Status GtkWindowImpl::set_bounds(Position position, LogicalSize size) {
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (width < 1 || height < 1) return fail("size must be at least 1 x 1");
  if (layer_) return set_layer_bounds(position, size);
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) {
    hidden_at_.reset();
    if (!resizable_) hold_size(width, height);
    gtk_window_resize(window_.get(), width, height);
    gtk_window_move(window_.get(), position.x / s, position.y / s);
    return {};
  }
  // gtk_window_move sends its move at once and the resize follows at the
  // next layout: two requests, answered apart on a busy machine. One
  // move-resize of our own makes it one; GTK is told the size as well so
  // its next layout asks for the same.
  if (!resizable_) {
    hold_size(width, height);
    GdkGeometry hints = fixed_size(width, height);
    gdk_window_set_geometry_hints(gdk, &hints, kFixedSize);
  }
  gtk_window_resize(window_.get(), width, height);
  gdk_window_move_resize(gdk, position.x / s, position.y / s, width, height);
  requested_.expect({position.x / s, position.y / s, width, height});
  return {};
}

// A window manager places a window mapped again as it places a new one,
// unless the map carries a position of the program's own: the place it had.
// Until the window manager has framed and placed it, the frame X reports can
// be anywhere (a new frame at 0,0): queries answer with the place it had, or
// a resize anchored at its corner right after would move it there.
Status GtkWindowImpl::show() {
  if (hidden_at_ && !layer_ && !gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
    gtk_window_move(window_.get(), hidden_at_->x, hidden_at_->y);
    GdkRectangle wanted{hidden_at_->x, hidden_at_->y, 0, 0};
    gtk_window_get_size(window_.get(), &wanted.width, &wanted.height);
    requested_.expect(wanted);
  }
  hidden_at_.reset();
  if (!gtk_widget_get_visible(GTK_WIDGET(window_.get()))) map_window();
  return {};
}

Status GtkWindowImpl::hide() {
  if (gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) {
    const auto& pending = requested_.pending();
    const GdkRectangle frame = pending ? *pending : actual_frame();
    hidden_at_ = GdkPoint{frame.x, frame.y};
  }
  gtk_widget_hide(GTK_WIDGET(window_.get()));
  return {};
}

Status GtkWindowImpl::toggle_maximize() {
  if (gtk_window_is_maximized(window_.get()))
    gtk_window_unmaximize(window_.get());
  else
    gtk_window_maximize(window_.get());
  return {};
}

Status GtkWindowImpl::start_drag() {
  if (press_.button == 0) return fail("no button is pressed");
  if (layer_) return layer_->begin_drag(press_.button, press_.root_x, press_.root_y);
  gtk_window_begin_move_drag(window_.get(), press_.button, press_.root_x, press_.root_y, press_.time);
  return {};
}

Status GtkWindowImpl::set_sprite_sheet(std::string_view png) { return painter_->set_sheet(png); }

Status GtkWindowImpl::close() {
  if (closing_) return {};
  // From here on no lookup by label finds it: an open_page handled before
  // it goes makes a new window instead of showing this one.
  closing_ = true;
  platform_.observers().each([&](WindowObserver& o) { o.window_close_requested(*this); });
  GtkPlatformImpl* platform = &platform_;
  GtkWindowImpl* self = this;
  // Destroyed on the next turn: the caller may still be inside this view.
  platform->post([platform, self] { platform->forget(self); });
  gtk_widget_hide(GTK_WIDGET(window_.get()));
  return {};
}

void GtkWindowImpl::tell_if_moved() {
  auto position = outer_position();
  if (!position || *position == last_position_) return;
  last_position_ = *position;
  platform_.observers().each([&](WindowObserver& o) { o.window_moved(*this, *position); });
}

// ---- signals ---------------------------------------------------------------

gboolean GtkWindowImpl::on_configure(GtkWidget*, GdkEventConfigure* event, GtkWindowImpl* self) {
  // The frame is asked of the X server only while a change is awaited.
  const GdkRectangle frame = self->requested_.pending() ? self->actual_frame() : GdkRectangle{};
  self->requested_.configured(frame, event->width, event->height);
  self->tell_if_moved();
  return FALSE;
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, GtkWindowImpl* self) {
  if (self->close_request_hides_)
    log::if_failed("window", "a window asked to close was not hidden", self->hide());
  else
    log::if_failed("window", "a window asked to close did not", self->close());
  return TRUE;
}

// Destroyed by GTK itself: nothing more is asked of it.
void GtkWindowImpl::on_destroy(GtkWidget*, GtkWindowImpl* self) { self->window_.reset(); }

gboolean GtkWindowImpl::on_press(GtkWidget*, GdkEventButton* event, GtkWindowImpl* self) {
  if (event->type == GDK_BUTTON_PRESS) {
    self->press_ = {static_cast<int>(event->button), static_cast<int>(event->x_root),
                    static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

}  // namespace dorvelle::platform::gtk
