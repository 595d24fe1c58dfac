#pragma once
// In-process platform for tests of everything above it: configurable
// monitors, windows and status items that record what was asked of them,
// and a clock that only moves when a test says so. Where the layers above
// depend on how a desktop behaves, it behaves like the GTK backend on X11:
// moves are reported on a later turn of the loop, and a bridge reply
// released unanswered answers "no reply".
#include <map>
#include <memory>
#include <mutex>

#include "platform/memory/memory_window.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform {

class MemoryStatusItem final : public StatusItem {
 public:
  explicit MemoryStatusItem(StatusItemDefinition definition);
  const std::string& id() const override { return definition.id; }
  Status set_title(const std::string& title) override;
  Status set_menu(std::vector<MenuEntry> menu) override;
  Status set_checked(const std::string& entry_id, bool checked) override;
  void on_click(std::function<void(const ClickEvent&)> handler) override;
  void on_menu(std::function<void(const std::string&)> handler) override;

  void click(const ClickEvent& event);
  void choose(const std::string& entry_id);
  const MenuEntry* entry(const std::string& entry_id) const;

  StatusItemDefinition definition;
  bool fail = false;

 private:
  std::function<void(const ClickEvent&)> click_handler_;
  std::function<void(const std::string&)> menu_handler_;
};

// What a view's script got back for one bridge message.
struct MemoryAnswer {
  bool answered = false;
  bool failed = false;
  std::string text;  // the JSON value, or the error message
};

// One message in flight. Its reply is answered on the loop's thread, but may
// be let go on another after that (a save's, on the store's writer thread),
// which is when it reads the answer once more: the lock is for that.
class MemoryMessage {
 public:
  MemoryAnswer answer() const {
    std::lock_guard guard(lock_);
    return answer_;
  }
  void give(bool failed, std::string text) {
    std::lock_guard guard(lock_);
    if (!answer_.answered) answer_ = {true, failed, std::move(text)};
  }

 private:
  mutable std::mutex lock_;
  MemoryAnswer answer_;
};

// A session bus that the memory platforms given it share, as processes of
// one session do: each application id has at most one owner.
struct MemorySessionBus {
  std::string id = "memory-bus";
  struct Owner {
    std::vector<std::string> actions;
    std::function<void(const std::string& action)> on_request;
  };
  std::map<std::string, Owner> owners;  // by application id
  bool fail_activation = false;         // owners do not answer
};

class MemoryPlatform final : public Platform {
 public:
  MemoryPlatform();
  ~MemoryPlatform() override;

  void set_web_setup(WebSetup setup) override { web_setup = std::move(setup); }
  void add_window_observer(WindowObserver* observer) override { observers_.add(observer); }
  Result<Window*> create_window(const WindowDefinition& definition) override;
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  std::vector<Monitor> monitors() override { return monitor_list; }
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override { return cursor; }
  Result<StatusItem*> create_status_item(const StatusItemDefinition& definition) override;
  StatusItem* status_item(std::string_view id) override;
  Status set_accessory_policy() override;
  Status set_default_window_icon(const Image& icon) override {
    default_icon = icon;
    return {};
  }
  int run(std::function<void()> ready) override;
  void exit(int code) override;
  void add_exit_hook(std::function<void()> hook) override;
  void add_display_lost_hook(std::function<void()> hook) override;
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel_timer(TimerId id) override;
  void post(std::function<void()> callback) override;
  Status open_address(const std::string& uri) override;
  // ---- desktop notifications ----
  void ask_quiet(std::function<void(Quiet)> answer) override;
  void show_notification(const Notification& notification, std::function<void(Status)> shown,
                         std::function<void(const std::string& action)> on_action) override;
  // --------
  long host_name_max() override { return host_max; }
  Result<std::string> host_name_bytes(std::size_t limit) override;
  std::filesystem::path data_directory(std::string_view app_id) override;
  Result<ApplicationClaim> claim_application_id(
      const std::string& app_id, const std::vector<std::string>& actions,
      std::function<void(const std::string& action)> on_request) override;
  Result<std::string> session_bus_id() override;
  Status activate_application(const std::string& app_id, const std::string& action) override;
  std::filesystem::path config_directory() override { return root / "config"; }
  std::filesystem::path executable_path() override { return executable; }
  LoginItemPlace login_item_place() override {
    return login_items
               ? *login_items
               : LoginItemPlace{LoginItemPlace::Form::xdg_autostart, config_directory() / "autostart"};
  }
  bool session_idle() override { return idle_; }
  void add_session_observer(SessionObserver* observer) override { session_observers_.push_back(observer); }

  // A message from a document at `document_uri` in `from`, delivered to the
  // web setup's handler as the webview delivers it. A reply released
  // unanswered answers "no reply", as WebKit's would.
  std::shared_ptr<const MemoryMessage> send_message(Window& from, const std::string& document_uri,
                                                    const std::string& json);

  // The display going away: the display-lost hooks run, and the run ends
  // with status 1, as the GTK backend's process does.
  void lose_display();

  // Monitors plugged in or pulled out: the new list, and every observer told.
  void change_monitors(std::vector<Monitor> monitors) {
    monitor_list = std::move(monitors);
    observers_.each([](WindowObserver& o) { o.monitors_changed(); });
  }

  // The person going away (idle, locked, blanked) or back; observers are
  // told of a change only.
  void set_session_idle(bool idle) {
    if (idle == idle_) return;
    idle_ = idle;
    for (SessionObserver* o : std::vector(session_observers_)) o->session_idle_changed(idle);
  }

  // Runs due timers and posted work, moving the clock forward by `by`.
  void advance(std::chrono::milliseconds by);
  // Posted work only, without moving the clock.
  void drain();
  std::chrono::milliseconds now() const { return now_; }
  MemoryWindow* memory_window(std::string_view label);
  std::vector<MemoryStatusItem*> status_items();
  const WindowObservers& observers() const { return observers_; }
  void destroy(const MemoryWindow* window);  // a close taking effect
  bool holds(const MemoryWindow* window) const;

  std::vector<Monitor> monitor_list;
  Position new_window_position{100, 100};  // where new windows appear
  Position cursor{0, 0};
  std::vector<std::string> opened;  // addresses opened
  std::optional<std::string> host_bytes = "memory-host";
  long host_max = 255;
  std::filesystem::path root = std::filesystem::temp_directory_path();
  std::filesystem::path executable = "/usr/bin/dorvelle";
  std::optional<LoginItemPlace> login_items;  // none: XDG autostart in the config folder
  bool accessory = false;
  Theme theme = Theme::light;  // the desktop's
  Image default_icon;
  bool fail_create_window = false;
  bool fail_open = false;
  std::optional<int> exit_code;
  WebSetup web_setup;
  std::shared_ptr<MemorySessionBus> session_bus;  // none: there is no session bus
  // ---- desktop notifications: what the desktop says of quiet, whether a
  // service takes them, and each one shown with what picks its actions.
  Quiet quiet = Quiet::no;
  bool notification_service = true;
  struct ShownNotification {
    Notification notification;
    std::function<void(const std::string&)> on_action;
  };
  std::vector<ShownNotification> notifications;
  // --------

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void()> callback;
  };
  std::vector<std::unique_ptr<MemoryWindow>> windows_;
  std::vector<std::unique_ptr<MemoryStatusItem>> items_;
  std::vector<std::function<void()>> exit_hooks_;
  std::vector<std::function<void()>> display_lost_hooks_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  std::chrono::milliseconds now_{0};
  std::mutex posted_lock_;  // post() comes from any thread
  std::vector<std::function<void()>> posted_;
  WindowObservers observers_;
  bool idle_ = false;
  std::vector<SessionObserver*> session_observers_;
  std::vector<std::string> claimed_;  // application ids owned on the session bus
};

}  // namespace dorvelle::platform
