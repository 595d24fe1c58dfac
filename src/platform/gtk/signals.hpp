#pragma once
// Signals connected through their types. Each signal we take is named once,
// with the instance that emits it and the arguments its handler gets; a
// handler whose arguments, return or data differ fails to build, where
// G_CALLBACK would cast it and the handler would read the wrong values.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>

namespace dorvelle::platform::gtk {

template <std::size_t N>
struct SignalName {
  constexpr SignalName(const char (&text)[N]) { std::copy_n(text, N, name); }  // NOLINT: a literal
  char name[N];
};

// `Name` may carry its detail ("notify::gtk-xft-dpi").
template <SignalName Name, class Instance, class Return, class... Arguments>
struct Signal {
  static constexpr const char* name() { return Name.name; }
  using Emitter = Instance;
  // What GLib calls: the instance, the signal's arguments, then our data.
  // Deduced from the data alone, so a lambda converts to it.
  template <class Data>
  using Handler = std::type_identity_t<Return (*)(Instance*, Arguments..., Data*)>;
};

namespace signal_detail {
// The one cast: GLib keeps every handler as a function of no arguments.
template <class Handler>
GCallback callback(Handler handler) {
  return reinterpret_cast<GCallback>(handler);  // NOLINT: GLib's own calling convention
}
}  // namespace signal_detail

// `data` is passed to the handler as it is; the caller disconnects it (by
// data, in its destructor) before `data` goes.
template <class S, class Data>
gulong connect(typename S::Emitter* instance, typename S::template Handler<Data> handler, Data* data,
               GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_data(instance, S::name(), signal_detail::callback(handler), data, nullptr, flags);
}

// A signal whose detail is known only at run time.
template <class S, class Data>
gulong connect_detailed(typename S::Emitter* instance, const std::string& detail,
                        typename S::template Handler<Data> handler, Data* data) {
  const std::string name = std::string(S::name()) + "::" + detail;
  return g_signal_connect_data(instance, name.c_str(), signal_detail::callback(handler), data, nullptr,
                               GConnectFlags{});
}

template <class S, class Data>
gulong connect_after(typename S::Emitter* instance, typename S::template Handler<Data> handler,
                     Data* data) {
  return connect<S>(instance, handler, data, G_CONNECT_AFTER);
}

// For a GObject as data: GLib disconnects the handler when it goes.
template <class S, class Data>
gulong connect_object(typename S::Emitter* instance, typename S::template Handler<Data> handler,
                      Data* object, GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_object(instance, S::name(), signal_detail::callback(handler), object, flags);
}

// The signals we take, by what emits them.
namespace signals {
using Draw = Signal<"draw", GtkWidget, gboolean, cairo_t*>;
using ConfigureEvent = Signal<"configure-event", GtkWidget, gboolean, GdkEventConfigure*>;
using DeleteEvent = Signal<"delete-event", GtkWidget, gboolean, GdkEvent*>;
using Destroy = Signal<"destroy", GtkWidget, void>;
using PressEvent = Signal<"button-press-event", GtkWidget, gboolean, GdkEventButton*>;
using ReleaseEvent = Signal<"button-release-event", GtkWidget, gboolean, GdkEventButton*>;
using MotionEvent = Signal<"motion-notify-event", GtkWidget, gboolean, GdkEventMotion*>;
using FocusOutEvent = Signal<"focus-out-event", GtkWidget, gboolean, GdkEventFocus*>;
using MenuItemActivate = Signal<"activate", GtkMenuItem, void>;
using IconPress = Signal<"button-press-event", GtkStatusIcon, gboolean, GdkEventButton*>;
using IconRelease = Signal<"button-release-event", GtkStatusIcon, gboolean, GdkEventButton*>;
using XftDpiChanged = Signal<"notify::gtk-xft-dpi", GtkSettings, void, GParamSpec*>;
using MonitorsChanged = Signal<"monitors-changed", GdkScreen, void>;
using ApplicationActivate = Signal<"activate", GApplication, void>;
using ActionActivate = Signal<"activate", GSimpleAction, void, GVariant*>;
using LoadChanged = Signal<"load-changed", WebKitWebView, void, WebKitLoadEvent>;
using DecidePolicy =
    Signal<"decide-policy", WebKitWebView, gboolean, WebKitPolicyDecision*, WebKitPolicyDecisionType>;
using Create = Signal<"create", WebKitWebView, GtkWidget*, WebKitNavigationAction*>;
using ContextMenu =
    Signal<"context-menu", WebKitWebView, gboolean, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*>;
using Terminated = Signal<"web-process-terminated", WebKitWebView, void, WebKitWebProcessTerminationReason>;
using MessageWithReply = Signal<"script-message-with-reply-received", WebKitUserContentManager, gboolean,
                                JSCValue*, WebKitScriptMessageReply*>;
}  // namespace signals

}  // namespace dorvelle::platform::gtk
