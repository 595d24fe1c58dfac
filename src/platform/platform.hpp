#pragma once
// The one interface between the program and the operating system. It knows
// nothing of the product: no labels, keys or texts of ours live here.
//
// Threads. One thread, the loop's (the one that calls run), does
// everything here: every call into the platform, its windows and status
// items, and every callback out of it (observers, web setup, replies,
// timers, posted work) runs there, so none of it needs a lock. The
// exceptions: post(), callable from any thread, which is how work done
// elsewhere comes back to the loop; and an answered Reply, which may be let
// go anywhere. The program's own threads (a store's file writer, the
// configuration's builder) touch only what they own, guard what they share
// with the loop themselves, and hand their results back through post().
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/result.hpp"
#include "platform/window.hpp"

namespace dorvelle::platform {

enum class MouseButton { left, right, middle };

struct MenuEntry {
  enum class Kind { item, check, submenu, separator };
  Kind kind = Kind::item;
  std::string id;
  std::string label;
  bool checked = false;
  bool enabled = true;
  std::vector<MenuEntry> children;
};

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ClickEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class State { up, down };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  State state = State::up;
};

struct StatusItemDefinition {
  std::string id;
  Image icon;
  bool icon_is_template = false;
  std::string title;
  std::string tooltip;
  // What tray hosts and screen readers call the item while it has no
  // title; never shown beside the image.
  std::string name;
  std::vector<MenuEntry> menu;  // empty: no menu
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status set_menu(std::vector<MenuEntry> menu) = 0;
  virtual Status set_checked(const std::string& entry_id, bool checked) = 0;
  virtual void on_click(std::function<void(const ClickEvent&)> handler) = 0;
  virtual void on_menu(std::function<void(const std::string& entry_id)> handler) = 0;
};

// The reply to one bridge message; exactly one of the two is called, once,
// on the loop's thread. Once answered it may be let go on any thread.
// One released without either answers the error "no reply": the webview
// answers every message, and its own default would read as success.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void value(const std::string& json) = 0;
  virtual void error(const std::string& message) = 0;
};

struct SchemeResponse {
  std::string body;
  std::string content_type;
};

// How every webview is set up; given once, before the first window.
struct WebSetup {
  std::string scheme;  // the app's own scheme, served by `serve`
  std::function<std::optional<SchemeResponse>(std::string_view path)> serve;
  std::string user_script;  // injected at document start, app scheme only…
  // …and in top documents of these origins (scheme://host:port) as well.
  std::vector<std::string> script_origins;
  std::string message_handler_name;  // the bridge's handler
  // One message: the calling window, the caller document's address, the JSON
  // body. Messages carry no sender of their own; the address is the top
  // document's, which is why navigation away from the app is refused.
  std::function<void(Window&, const std::string& document_uri, const std::string& json,
                     std::unique_ptr<Reply>)>
      on_message;
  // Navigations for which this answers false are refused.
  std::function<bool(const std::string& uri)> allow_navigation;
  // A new-window request to this address; the webview never opens it itself.
  std::function<void(const std::string& uri)> on_new_window;
};

using TimerId = std::uint64_t;

// Where the user's login items go on this system, and in which form.
struct LoginItemPlace {
  enum class Form {
    launch_agent,   // a launchd property list
    xdg_autostart,  // a desktop entry in an XDG autostart folder
  };
  Form form = Form::xdg_autostart;
  std::filesystem::path directory;
};

// What claiming an application id on the user's session bus came to.
struct ApplicationClaim {
  enum class Outcome {
    owned,   // this process owns the id; activations come here
    taken,   // another process owns it
    no_bus,  // there is no session bus to claim it on
  };
  Outcome outcome = Outcome::no_bus;
  std::string bus_id;  // the bus's identity, where there is a bus
};

// ---- desktop notifications --------------------------------------------------
// One notification, shown without sound at normal urgency.
struct Notification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::string icon;           // a themed icon's name, or empty
  std::string desktop_entry;  // the app's desktop entry, without ".desktop"
  // Each action's id and the label its button shows.
  std::vector<std::pair<std::string, std::string>> actions;
};
// Why the desktop wants no notification now.
enum class Quiet {
  no,
  do_not_disturb,  // the desktop's own do-not-disturb, or the service inhibited
  full_screen,     // the active window is full screen
};
// ------------------------------------------------------------------------------

// The person away from the session or back: the desktop's own idle time
// passed, the session locked or the screen blanked. Told on the loop's thread.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void session_idle_changed(bool idle) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual void set_web_setup(WebSetup setup) = 0;
  virtual void add_window_observer(WindowObserver* observer) = 0;

  virtual Result<Window*> create_window(const WindowDefinition& definition) = 0;
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<Position> cursor_position() = 0;

  virtual Result<StatusItem*> create_status_item(const StatusItemDefinition& definition) = 0;
  // The first created item with this id.
  virtual StatusItem* status_item(std::string_view id) = 0;

  // The icon every window shows where the desktop shows one.
  virtual Status set_default_window_icon(const Image& icon) = 0;

  // No taskbar or switcher entry for the app's windows, but those defined
  // as always listed.
  virtual Status set_accessory_policy() = 0;

  // Runs the loop; `ready` runs on its first turn. Returns the exit code.
  virtual int run(std::function<void()> ready) = 0;
  // Orderly exit: exit hooks run in order, then the loop ends with `code`.
  virtual void exit(int code) = 0;
  virtual void add_exit_hook(std::function<void()> hook) = 0;
  // The display went away (a session ending takes it first): the process
  // ends right after these run, in order, on the loop's thread, without the
  // exit hooks or another turn of the loop. They may write files and wait
  // for threads, but must not ask any window or the display anything.
  virtual void add_display_lost_hook(std::function<void()> hook) = 0;

  virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  virtual void cancel_timer(TimerId id) = 0;
  // Runs `callback` on the loop's thread; callable from any thread.
  virtual void post(std::function<void()> callback) = 0;

  virtual Status open_address(const std::string& uri) = 0;

  // ---- desktop notifications ----
  // Whether the desktop wants quiet now, answered once on the loop's thread.
  virtual void ask_quiet(std::function<void(Quiet)> answer) = 0;
  // Shows `notification` through the desktop's notification service, in
  // place of the last one shown that is still up. `shown` says once whether
  // the service took it; `on_action` runs with an action's id each time the
  // person picks one.
  virtual void show_notification(const Notification& notification, std::function<void(Status)> shown,
                                 std::function<void(const std::string& action)> on_action) = 0;
  // --------

  // One instance per application, the desktop's way: the first process to
  // claim the id on the session bus owns it, and `on_request` runs on the
  // loop's thread whenever another asks it to activate (with an empty name)
  // or to carry out one of `actions` (with that action's name). Claimed
  // once, before the loop runs; an id or action name the bus cannot carry
  // fails.
  virtual Result<ApplicationClaim> claim_application_id(
      const std::string& app_id, const std::vector<std::string>& actions,
      std::function<void(const std::string& action)> on_request) = 0;
  // The session bus's identity (the same for every process on one bus), or
  // why there is no bus.
  virtual Result<std::string> session_bus_id() = 0;
  // Asks the owner of `app_id` on the session bus to activate, or with an
  // action named to carry that out, and waits for its answer.
  virtual Status activate_application(const std::string& app_id, const std::string& action) = 0;

  // POSIX host name: the limit the system reports, and the raw bytes.
  virtual long host_name_max() = 0;
  virtual Result<std::string> host_name_bytes(std::size_t limit) = 0;

  virtual std::filesystem::path data_directory(std::string_view app_id) = 0;
  virtual std::filesystem::path config_directory() = 0;
  virtual std::filesystem::path executable_path() = 0;
  virtual LoginItemPlace login_item_place() = 0;

  // Whether the session is idle, locked or blanked now (false where the
  // desktop tells none of it); each change is told to every observer added.
  virtual bool session_idle() = 0;
  virtual void add_session_observer(SessionObserver* observer) = 0;
};

}  // namespace dorvelle::platform
