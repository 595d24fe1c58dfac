#pragma once
// One top-level window holding one webview.
#include <gtk/gtk.h>

#include <utility>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/backing_store_renewal.hpp"
#include "platform/gtk/conversions.hpp"
#include "platform/gtk/fullscreen_step_aside.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/layer_surface.hpp"
#include "platform/gtk/requested_geometry.hpp"
#include "platform/gtk/sprite_painter.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

class GtkPlatformImpl;

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkPlatformImpl& platform, const WindowDefinition& definition);
  ~GtkWindowImpl() override;
  GtkWindowImpl(const GtkWindowImpl&) = delete;
  GtkWindowImpl& operator=(const GtkWindowImpl&) = delete;

  const std::string& label() const override { return label_; }
  // Shows the window as its definition asks, after it has been placed.
  void show_as_defined();
  Result<Position> outer_position() const override;
  Result<Position> inner_position() const override;
  Result<Size> outer_size() const override;
  Result<Size> inner_size() const override;
  Result<double> scale_factor() const override { return static_cast<double>(scale()); }
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::string> title() const override {
    const char* t = gtk_window_get_title(window_.get());
    return std::string(t ? t : "");
  }
  Result<bool> is_visible() const override {
    return bool(gtk_widget_get_visible(GTK_WIDGET(window_.get())));
  }
  Result<bool> is_focused() const override { return bool(gtk_window_is_active(window_.get())); }
  Result<bool> is_minimized() const override { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
  Result<bool> is_maximized() const override { return bool(gtk_window_is_maximized(window_.get())); }
  Result<bool> is_decorated() const override { return bool(gtk_window_get_decorated(window_.get())); }
  Result<bool> is_resizable() const override { return resizable_; }
  Result<bool> is_always_on_top() const override { return always_on_top_; }
  Result<Theme> theme() const override { return theme_of(GTK_WIDGET(window_.get())); }
  Result<bool> is_fullscreen() const override { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
  // GTK's own rules for its title bar buttons: minimise and maximise for a
  // window that is neither modal nor a transient, maximise only when it may
  // be resized (ours: a fixed window is held by its size hints), close when
  // it is deletable.
  Result<bool> is_maximizable() const override { return resizable_ && sovereign(); }
  Result<bool> is_minimizable() const override { return sovereign(); }
  Result<bool> is_closable() const override { return bool(gtk_window_get_deletable(window_.get())); }
  Result<bool> is_enabled() const override {
    return bool(gtk_widget_is_sensitive(GTK_WIDGET(window_.get())));
  }

  Status set_size(LogicalSize size) override;
  Status set_position(Position position) override;
  Status set_bounds(Position position, LogicalSize size) override;
  Status show() override;
  Status hide() override;
  Status set_focus() override {
    gtk_window_present_with_time(window_.get(), gtk_get_current_event_time());
    return {};
  }
  Status unminimize() override {
    gtk_window_deiconify(window_.get());
    return {};
  }
  Status toggle_maximize() override;
  Status start_drag() override;
  Status set_skip_taskbar(bool skip) override {
    gtk_window_set_skip_taskbar_hint(window_.get(), skip);
    gtk_window_set_skip_pager_hint(window_.get(), skip);
    return {};
  }
  Status set_input_region(const std::vector<LogicalRect>& region) override;  // input_shape.cpp
  Status set_sprite_sheet(std::string_view png) override;
  Status show_sprite(const SpriteFrame& frame) override { return painter_->show(frame); }
  Status hide_sprite() override {
    painter_->hide();
    return {};
  }
  Status close() override;
  bool closing() const { return closing_; }
  bool always_listed() const { return always_listed_; }
  void evaluate_script(const std::string& script) override { web_->evaluate_script(script); }

 private:
  void make_toplevel(const WindowDefinition& definition);
  void make_transparent();
  void name_for_screen_readers(const WindowDefinition& definition);
  void set_initial_size(const WindowDefinition& definition);
  void connect_signals();
  void load(const WindowDefinition& definition);
  void map_window();
  // The Wayland path (gtk_window_layer.cpp): a keep-above window's place is
  // its layer surface's; others float on tiling compositors.
  void make_wayland_window(const WindowDefinition& definition);
  static gboolean on_first_draw(GtkWidget*, cairo_t*, GtkWindowImpl* self);
  std::optional<LogicalSize> min_size_;
  // Tells the observers when the window stands somewhere new.
  void tell_if_moved();
  Status set_layer_bounds(std::optional<Position> position, std::optional<LogicalSize> size);
  bool shown_before_ = false;
  bool visible_at_start_ = true;
  mutable std::pair<int, int> border_{0, 0};  // the frame's around the inner size, read at rest
  bool focused_at_start_ = true;

  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }
  bool has_state(GdkWindowState flag) const;
  bool sovereign() const {
    return !gtk_window_get_modal(window_.get()) && !gtk_window_get_transient_for(window_.get());
  }
  GdkRectangle actual_frame() const;
  void hold_size(int width, int height);

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, GtkWindowImpl* self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, GtkWindowImpl* self);
  static void on_destroy(GtkWidget*, GtkWindowImpl* self);
  static gboolean on_press(GtkWidget*, GdkEventButton*, GtkWindowImpl* self);

  // input_shape.cpp
  using InputShape = Ref<cairo_region_t, cairo_region_destroy>;
  void apply_input_shape();
  void follow_reparenting();
  void stop_following_reparenting();
  static GdkFilterReturn on_x_event(GdkXEvent*, GdkEvent*, gpointer self);

  // Owned, in the order they are made: each goes before what it reaches.
  Widget<GtkWindow> window_;
  std::unique_ptr<WebView> web_;
  std::unique_ptr<BackingStoreRenewal> renewal_;  // transparent views with moving content or a margin
  std::unique_ptr<SpritePainter> painter_;
  std::unique_ptr<LayerSurface> layer_;              // keep-above windows on a layer-shell compositor
  std::unique_ptr<FullscreenStepAside> step_aside_;  // keep-above windows that give way to full screen
  InputShape input_shape_;                           // null: the whole window takes presses

  GtkPlatformImpl& platform_;  // borrowed: the platform owns every window
  std::string label_;
  bool always_on_top_ = false;
  bool resizable_ = true;
  bool close_request_hides_ = false;
  bool closing_ = false;  // asked to close, gone on the loop's next turn
  bool always_listed_ = false;
  RequestedGeometry requested_;
  Position last_position_{INT32_MIN, INT32_MIN};
  std::optional<GdkPoint> hidden_at_;  // the frame's place when hidden, to map it there again
  struct Press {
    int button = 0;
    int root_x = 0;
    int root_y = 0;
    guint32 time = 0;
  } press_;
};

}  // namespace dorvelle::platform::gtk
