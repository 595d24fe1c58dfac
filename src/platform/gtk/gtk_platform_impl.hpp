/*
 * Callers ask one object for windows, status items, timers and desktop services, and GLib's
 * callbacks come back to it through a raw self or data pointer. A window is told to the observers
 * before it is first shown, and lives here until forget() drops it. run() stays in gtk_main until
 * exit() has run the exit hooks and quits it. Teardown stops listening for display loss, then
 * destroys windows, items, web context and the bus claim in that order.
 */
#pragma once
// The GTK backend's platform: GLib's main loop, the windows and status
// items it made, and the desktop services it reaches through GIO.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/gtk/desktop_notifications.hpp"
#include "platform/gtk/gtk_status_item.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/session_idle.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

class GtkPlatformImpl final : public Platform {
 public:
  GtkPlatformImpl();
  ~GtkPlatformImpl() override;
  GtkPlatformImpl(const GtkPlatformImpl&) = delete;
  GtkPlatformImpl& operator=(const GtkPlatformImpl&) = delete;

  void set_web_setup(WebSetup setup) override;
  void add_window_observer(WindowObserver* observer) override { observers_.add(observer); }
  Result<Window*> create_window(const WindowDefinition& definition) override;
  // Skips a window that is closing, so its label can be given to a new window before the old one
  // is forgotten.
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override;
  Result<StatusItem*> create_status_item(const StatusItemDefinition& definition) override;
  StatusItem* status_item(std::string_view id) override;
  Status set_accessory_policy() override;
  Status set_default_window_icon(const Image& icon) override;
  int run(std::function<void()> ready) override;
  // The first call wins: a hook that calls exit() again returns at once and leaves the code
  // unchanged. Called before run(), it makes run() skip the loop and return that code.
  void exit(int code) override;
  void add_exit_hook(std::function<void()> hook) override { exit_hooks_.push_back(std::move(hook)); }
  // These run inside Xlib's I/O error handler and the process ends right after, so a hook must ask
  // nothing of the display.
  void add_display_lost_hook(std::function<void()> hook) override {
    display_lost_hooks_.push_back(std::move(hook));
  }
  // Fires once. The id is dropped before the callback runs, so cancelling it from inside does
  // nothing.
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel_timer(TimerId id) override;
  void post(std::function<void()> callback) override;
  Status open_address(const std::string& uri) override;
  // ---- desktop notifications ----
  void ask_quiet(std::function<void(Quiet)> answer) override;
  void show_notification(const Notification& notification, std::function<void(Status)> shown,
                         std::function<void(const std::string& action)> on_action) override;
  // --------
  Result<ApplicationClaim> claim_application_id(
      const std::string& app_id, const std::vector<std::string>& actions,
      std::function<void(const std::string& action)> on_request) override;
  Result<std::string> session_bus_id() override;
  Status activate_application(const std::string& app_id, const std::string& action) override;
  long host_name_max() override;
  // The result keeps its zero bytes: a limit of 64 gives 65 bytes, whatever the name's length.
  Result<std::string> host_name_bytes(std::size_t limit) override;
  std::filesystem::path data_directory(std::string_view app_id) override;
  std::filesystem::path config_directory() override;
  std::filesystem::path executable_path() override;
  LoginItemPlace login_item_place() override;
  bool session_idle() override;
  void add_session_observer(SessionObserver* observer) override;

  const WebSetup& web_setup() const { return web_setup_; }
  WebKitWebContext* context() const { return context_.get(); }
  const WindowObservers& observers() const { return observers_; }
  bool accessory() const { return accessory_; }
  // Destroys the window, then tells the observers its label, copied beforehand.
  void forget(GtkWindowImpl* window);
  // Xlib's I/O error: the display is gone. Runs the display-lost hooks.
  void display_lost();

 private:
  static gboolean on_signal(gpointer self);
  static void on_monitors_changed(GdkScreen*, GtkPlatformImpl* self);
  void hear_display_loss();
  void stop_hearing_display_loss();
  static void on_activate(GApplication*, GtkPlatformImpl* self);
  static void on_action(GSimpleAction* action, GVariant*, GtkPlatformImpl* self);
  void release_application();

  WebSetup web_setup_;
  Ref<WebKitWebContext> context_;
  Source sigterm_;
  Source sigint_;
  WindowObservers observers_;
  std::vector<SessionObserver*> session_observers_;
  std::unique_ptr<SessionIdle> session_idle_;  // made when first asked
  std::vector<std::unique_ptr<GtkWindowImpl>> windows_;
  std::vector<std::unique_ptr<GtkStatusItemImpl>> items_;
  std::vector<std::function<void()>> exit_hooks_;
  std::vector<std::function<void()>> display_lost_hooks_;
  // Pending timers only, each with its GLib source id.
  std::map<TimerId, guint> timers_;
  TimerId next_timer_ = 1;
  Ref<GtkApplication> application_;  // only while it owns its id on the bus
  std::function<void(const std::string&)> on_request_;
  std::unique_ptr<DesktopNotifications> notifications_;  // made when first needed
  bool accessory_ = false;
  // True only inside run(); exit() checks it because gtk_main_quit needs a running loop.
  bool running_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace dorvelle::platform::gtk
