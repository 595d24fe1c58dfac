#pragma once
// Every command a view may send, one type each, and the one place where a
// message becomes one of them. A request's `name` is what the views send;
// its `arguments()` say how each argument is read, so a missing or
// mistyped argument fails alike whatever the command.
#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace dorvelle::shell {

// One named argument and the member it is read into. The member's type says
// what it must be: a text (std::string), a finite number (double), a list of
// rectangles (objects of finite x, y, width and height, no size negative) or
// any JSON value (nlohmann::json); an optional one may be left out (null
// then).
template <class R, class T>
struct Argument {
  const char* name;
  T R::*member;
  bool optional = false;
};
// Spelled out for compilers without deduction for aggregates.
template <class R, class T>
Argument(const char*, T R::*) -> Argument<R, T>;
template <class R, class T>
Argument(const char*, T R::*, bool) -> Argument<R, T>;

// A command name as a template argument.
template <std::size_t N>
struct CommandName {
  char text[N];
  constexpr CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// What an argument or a reply is, in words the views' command list shares:
// its test holds each TypeScript type to these.
template <class T>
inline constexpr std::string_view kind_of = T::unknown_kind;
template <>
inline constexpr std::string_view kind_of<std::string> = "text";
template <>
inline constexpr std::string_view kind_of<double> = "number";
template <>
inline constexpr std::string_view kind_of<bool> = "boolean";
template <>
inline constexpr std::string_view kind_of<nlohmann::json> = "json";
template <>
inline constexpr std::string_view kind_of<std::vector<platform::LogicalRect>> = "rects";
template <>
inline constexpr std::string_view kind_of<platform::Position> = "position";
template <>
inline constexpr std::string_view kind_of<platform::Size> = "size";
template <>
inline constexpr std::string_view kind_of<std::optional<platform::Monitor>> = "monitor?";
template <>
inline constexpr std::string_view kind_of<platform::Theme> = "theme";
template <class T>
inline constexpr std::string_view kind_of<Result<T>> = kind_of<T>;

namespace request {

// A command's name and the kind of its reply ("null" for a change).
template <CommandName command, CommandName reply_kind = "null">
struct Named {
  static constexpr std::string_view name = command.view();
  static constexpr std::string_view reply = reply_kind.view();
};

// ---- program commands ------------------------------------------------------

struct HostName : Named<"host_name", "text"> {};
struct Quit : Named<"quit"> {};
struct OpenPage : Named<"open_page"> {};
struct ClosePage : Named<"close_page"> {};
struct SetTitle : Named<"set_title"> {
  std::string title;
  static constexpr auto arguments() { return std::tuple{Argument{"title", &SetTitle::title}}; }
};
// The daily reminder: its setting (`time` is HH:MM, local), and one
// reminder now: "shown", "held" while the desktop wants quiet, or
// "unavailable" without a notification service.
struct SetReminder : Named<"set_reminder"> {
  bool on = false;
  std::string time;
  static constexpr auto arguments() {
    return std::tuple{Argument{"on", &SetReminder::on}, Argument{"time", &SetReminder::time}};
  }
};
struct Remind : Named<"remind", "text"> {};
struct AppName : Named<"app.name", "text"> {};
struct AppVersion : Named<"app.version", "text"> {};
struct AppIdentifier : Named<"app.identifier", "text"> {};

// ---- the calling window ----------------------------------------------------

// A query of the calling window; the reply is its answer.
template <CommandName command, auto method>
struct WindowQuery : Named<command> {
  static constexpr auto query = method;
  static constexpr std::string_view reply =
      kind_of<std::invoke_result_t<decltype(method), const platform::Window&>>;
};
// A change of the calling window that takes no arguments; the reply is null.
template <CommandName command, auto method>
struct WindowChange : Named<command> {
  static constexpr auto change = method;
};

using platform::Window;
using OuterPosition = WindowQuery<"window.outer_position", &Window::outer_position>;
using InnerPosition = WindowQuery<"window.inner_position", &Window::inner_position>;
using OuterSize = WindowQuery<"window.outer_size", &Window::outer_size>;
using InnerSize = WindowQuery<"window.inner_size", &Window::inner_size>;
using ScaleFactor = WindowQuery<"window.scale_factor", &Window::scale_factor>;
using CurrentMonitor = WindowQuery<"window.current_monitor", &Window::current_monitor>;
struct PrimaryMonitor : Named<"window.primary_monitor", "monitor?"> {};
struct AvailableMonitors : Named<"window.available_monitors", "monitors"> {};
struct MonitorFromPoint : Named<"window.monitor_from_point", "monitor?"> {
  double x = 0;
  double y = 0;
  static constexpr auto arguments() {
    return std::tuple{Argument{"x", &MonitorFromPoint::x}, Argument{"y", &MonitorFromPoint::y}};
  }
};
struct CursorPosition : Named<"window.cursor_position", "position"> {};
using Title = WindowQuery<"window.title", &Window::title>;
using IsVisible = WindowQuery<"window.is_visible", &Window::is_visible>;
using IsFocused = WindowQuery<"window.is_focused", &Window::is_focused>;
using IsMinimized = WindowQuery<"window.is_minimized", &Window::is_minimized>;
using IsMaximized = WindowQuery<"window.is_maximized", &Window::is_maximized>;
using IsDecorated = WindowQuery<"window.is_decorated", &Window::is_decorated>;
using IsResizable = WindowQuery<"window.is_resizable", &Window::is_resizable>;
using IsAlwaysOnTop = WindowQuery<"window.is_always_on_top", &Window::is_always_on_top>;
// "light" or "dark".
using WindowTheme = WindowQuery<"window.theme", &Window::theme>;
using IsFullscreen = WindowQuery<"window.is_fullscreen", &Window::is_fullscreen>;
using IsMaximizable = WindowQuery<"window.is_maximizable", &Window::is_maximizable>;
using IsMinimizable = WindowQuery<"window.is_minimizable", &Window::is_minimizable>;
using IsClosable = WindowQuery<"window.is_closable", &Window::is_closable>;
using IsEnabled = WindowQuery<"window.is_enabled", &Window::is_enabled>;

// Logical pixels.
struct SetSize : Named<"window.set_size"> {
  double width = 0;
  double height = 0;
  static constexpr auto arguments() {
    return std::tuple{Argument{"width", &SetSize::width}, Argument{"height", &SetSize::height}};
  }
};
// Physical pixels, rounded.
struct SetPosition : Named<"window.set_position"> {
  double x = 0;
  double y = 0;
  static constexpr auto arguments() {
    return std::tuple{Argument{"x", &SetPosition::x}, Argument{"y", &SetPosition::y}};
  }
};
// Logical pixels, around the bottom-right corner.
struct SetSizeAnchored : Named<"window.set_size_anchored"> {
  double width = 0;
  double height = 0;
  static constexpr auto arguments() {
    return std::tuple{Argument{"width", &SetSizeAnchored::width},
                      Argument{"height", &SetSizeAnchored::height}};
  }
};
// Logical pixels of the content: presses anywhere else go to the window
// below; an empty list gives the whole window back.
struct SetInputRegion : Named<"window.set_input_region"> {
  std::vector<platform::LogicalRect> rects;
  static constexpr auto arguments() { return std::tuple{Argument{"rects", &SetInputRegion::rects}}; }
};
// A sprite drawn by the window over its view: the sheet (a path of the app's
// content, a PNG) and then frames cut from it (see platform::SpriteFrame).
struct SetSpriteSheet : Named<"window.set_sprite_sheet"> {
  std::string path;
  static constexpr auto arguments() { return std::tuple{Argument{"path", &SetSpriteSheet::path}}; }
};
// `then`: the pictures after it, played by the shell (see sprite_timeline.hpp).
struct ShowSprite : Named<"window.show_sprite"> {
  nlohmann::json frame;
  nlohmann::json then;
  static constexpr auto arguments() {
    return std::tuple{Argument{"frame", &ShowSprite::frame}, Argument{"then", &ShowSprite::then, true}};
  }
};
using HideSprite = WindowChange<"window.hide_sprite", &Window::hide_sprite>;
using SetFocus = WindowChange<"window.set_focus", &Window::set_focus>;
using Show = WindowChange<"window.show", &Window::show>;
using StartDragging = WindowChange<"window.start_dragging", &Window::start_drag>;
using ToggleMaximize = WindowChange<"window.toggle_maximize", &Window::toggle_maximize>;

// ---- the settings store, by bare file name ---------------------------------

template <CommandName command, CommandName reply = "null">
struct StoreOperation : Named<command, reply> {
  std::string path;
};
// An operation on the whole store: its file name is its only argument.
template <CommandName command, CommandName reply = "null">
struct WholeStore : StoreOperation<command, reply> {
  static constexpr auto arguments() { return std::tuple{Argument{"path", &WholeStore::path}}; }
};
// An operation on one key.
template <CommandName command, CommandName reply>
struct StoreKey : StoreOperation<command, reply> {
  std::string key;
  static constexpr auto arguments() {
    return std::tuple{Argument{"path", &StoreKey::path}, Argument{"key", &StoreKey::key}};
  }
};

using StoreLoad = WholeStore<"store.load">;
using StoreGet = StoreKey<"store.get", "json">;
using StoreHas = StoreKey<"store.has", "boolean">;
struct StoreSet : StoreOperation<"store.set"> {
  std::string key;
  nlohmann::json value;
  static constexpr auto arguments() {
    return std::tuple{Argument{"path", &StoreSet::path}, Argument{"key", &StoreSet::key},
                      Argument{"value", &StoreSet::value}};
  }
};
using StoreDelete = StoreKey<"store.delete", "boolean">;
using StoreClear = WholeStore<"store.clear">;
using StoreReset = WholeStore<"store.reset">;
using StoreKeys = WholeStore<"store.keys", "texts">;
using StoreValues = WholeStore<"store.values", "jsons">;
using StoreEntries = WholeStore<"store.entries", "entries">;
using StoreLength = WholeStore<"store.length", "number">;
using StoreReload = WholeStore<"store.reload">;
using StoreSave = WholeStore<"store.save">;

// ---- application events and addresses --------------------------------------

struct EventListen : Named<"event.listen"> {
  std::string event;
  static constexpr auto arguments() { return std::tuple{Argument{"event", &EventListen::event}}; }
};
struct EventUnlisten : Named<"event.unlisten"> {
  std::string event;
  static constexpr auto arguments() { return std::tuple{Argument{"event", &EventUnlisten::event}}; }
};
struct EventEmit : Named<"event.emit"> {
  std::string event;
  nlohmann::json payload;
  static constexpr auto arguments() {
    return std::tuple{Argument{"event", &EventEmit::event}, Argument{"payload", &EventEmit::payload, true}};
  }
};
struct EventEmitTo : Named<"event.emit_to"> {
  std::string target;
  std::string event;
  nlohmann::json payload;
  static constexpr auto arguments() {
    return std::tuple{Argument{"target", &EventEmitTo::target}, Argument{"event", &EventEmitTo::event},
                      Argument{"payload", &EventEmitTo::payload, true}};
  }
};
// Only web, mail and phone addresses are opened.
struct OpenUrl : Named<"opener.open_url"> {
  std::string url;
  static constexpr auto arguments() { return std::tuple{Argument{"url", &OpenUrl::url}}; }
};

}  // namespace request

using ProgramRequest = std::variant<request::HostName, request::Quit, request::OpenPage, request::ClosePage,
                                    request::SetTitle, request::SetReminder, request::Remind,
                                    request::AppName, request::AppVersion, request::AppIdentifier>;
using WindowRequest = std::variant<
    request::OuterPosition, request::InnerPosition, request::OuterSize, request::InnerSize,
    request::ScaleFactor, request::CurrentMonitor, request::PrimaryMonitor, request::AvailableMonitors,
    request::MonitorFromPoint, request::CursorPosition, request::Title, request::IsVisible,
    request::IsFocused, request::IsMinimized, request::IsMaximized, request::IsDecorated,
    request::IsResizable, request::IsAlwaysOnTop, request::WindowTheme, request::IsFullscreen,
    request::IsMaximizable, request::IsMinimizable, request::IsClosable, request::IsEnabled,
    request::SetSize, request::SetPosition, request::SetSizeAnchored, request::SetInputRegion,
    request::SetSpriteSheet, request::ShowSprite, request::HideSprite, request::SetFocus, request::Show,
    request::StartDragging, request::ToggleMaximize>;
using StoreRequest = std::variant<
    request::StoreLoad, request::StoreGet, request::StoreHas, request::StoreSet, request::StoreDelete,
    request::StoreClear, request::StoreReset, request::StoreKeys, request::StoreValues,
    request::StoreEntries, request::StoreLength, request::StoreReload, request::StoreSave>;
using EventRequest = std::variant<request::EventListen, request::EventUnlisten, request::EventEmit,
                                  request::EventEmitTo, request::OpenUrl>;

namespace detail {
template <class... Groups>
struct Joined;
template <class... A>
struct Joined<std::variant<A...>> {
  using type = std::variant<A...>;
};
template <class... A, class... B, class... Rest>
struct Joined<std::variant<A...>, std::variant<B...>, Rest...> : Joined<std::variant<A..., B...>, Rest...> {
};
}  // namespace detail

// Every command there is; nothing else runs.
using Request = detail::Joined<ProgramRequest, WindowRequest, StoreRequest, EventRequest>::type;

template <class R, class Group>
inline constexpr bool is_in = false;
template <class R, class... A>
inline constexpr bool is_in<R, std::variant<A...>> = (std::is_same_v<R, A> || ...);

// A view's message as sent: the command's name and its arguments.
struct Message {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// Reads the text of a message; a failure says what is wrong with it,
// without echoing it back.
Result<Message> read_message(const std::string& text);

// The request a message names, its arguments read. Fails with "command X
// not found", or naming the argument and the command.
Result<Request> decode_request(Message message);

// Every command's name, in the order of Request.
std::vector<std::string_view> command_names();

// Each command with the arguments it reads (name, kind, optional) and the
// kind of its reply, as declared.
struct ArgumentSignature {
  std::string_view name;
  std::string_view kind;
  bool optional = false;
};
struct CommandSignature {
  std::string_view name;
  std::vector<ArgumentSignature> arguments;
  std::string_view reply;
};
std::vector<CommandSignature> command_signatures();

}  // namespace dorvelle::shell
