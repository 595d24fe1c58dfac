#include "platform/gtk/web_view.hpp"

#include "platform/gtk/signals.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/log.hpp"

namespace dorvelle::platform::gtk {
namespace {

class GtkReply final : public Reply {
 public:
  GtkReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(share(context)) {}
  ~GtkReply() override {
    // Let go unanswered: WebKit would answer undefined, which reads as success.
    if (reply_) webkit_script_message_reply_return_error_message(reply_.get(), "no reply");
  }
  GtkReply(const GtkReply&) = delete;
  GtkReply& operator=(const GtkReply&) = delete;

  void value(const std::string& json) override {
    if (!reply_) return;
    g_autoptr(JSCValue) value = jsc_value_new_from_json(context_.get(), json.c_str());
    if (!value) value = jsc_value_new_null(context_.get());
    webkit_script_message_reply_return_value(reply_.get(), value);
    release();
  }
  void error(const std::string& message) override {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_.get(), message.c_str());
    release();
  }

 private:
  void release() {
    reply_.reset();
    context_.reset();
  }
  Ref<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  Ref<JSCContext> context_;
};

}  // namespace

WebView::WebView(const WebSetup& setup, WebKitWebContext* context, const WindowDefinition& definition,
                 Window& owner)
    : setup_(setup), owner_(owner), content_(make_content_manager()) {
  Ref<WebKitSettings> settings = make_settings();
  // A web process of its own, not the first view's (a related view): drawn
  // beside another view of its process, WebKitGTK 2.50 often holds the main
  // loop for half a second, the page window's start waiting behind it. The
  // process ends when the window closes.
  GObject* created = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content_.get(), "settings",
                                           settings.get(), nullptr));
  // Held as well as by the window it goes into, so it can be let go of in
  // any order.
  view_ = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(created)));
  if (definition.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  connect_signals();
  keep_own_size(view_.get());
  // Gone with the view.
  connect_object<signals::XftDpiChanged>(
      gtk_settings_get_default(),
      [](GtkSettings*, GParamSpec*, WebKitWebView* view) { keep_own_size(view); }, view_.get(),
      G_CONNECT_AFTER);
}

WebView::~WebView() {
  if (reload_) g_source_remove(reload_);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

namespace {

void add_script(WebKitUserContentManager* content, const std::string& source, const std::string& allowed) {
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                                    nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// WebKit's URL patterns have no port: "http://localhost/*" matches every
// port of that host, so the script itself checks the origin. Only a plain
// origin is taken, which also makes it safe to quote.
std::optional<std::string> host_pattern(const std::string& origin) {
  for (char c : origin)
    if (!g_ascii_isalnum(c) && c != ':' && c != '/' && c != '.' && c != '-') return std::nullopt;
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
  const std::string authority = origin.substr(scheme_end + 3);
  const std::string host = authority.substr(0, authority.find(':'));
  if (host.empty() || host.find('/') != std::string::npos) return std::nullopt;
  return origin.substr(0, scheme_end) + "://" + host + "/*";
}

}  // namespace

Ref<WebKitUserContentManager> WebView::make_content_manager() {
  auto content = adopt(webkit_user_content_manager_new());
  if (!setup_.user_script.empty()) {
    add_script(content.get(), setup_.user_script, setup_.scheme + "://*/*");
    for (const std::string& origin : setup_.script_origins) {
      auto pattern = host_pattern(origin);
      if (!pattern) continue;
      add_script(content.get(),
                 "if (location.origin === \"" + origin + "\") {\n" + setup_.user_script + "\n}", *pattern);
    }
  }
  if (!setup_.message_handler_name.empty()) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), setup_.message_handler_name.c_str(), nullptr);
    connect_detailed<signals::MessageWithReply>(content.get(), setup_.message_handler_name, on_message,
                                                this);
  }
  return content;
}

Ref<WebKitSettings> WebView::make_settings() {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  return settings;
}

void WebView::connect_signals() {
  connect<signals::DecidePolicy>(view_.get(), on_decide_policy, this);
  connect<signals::Create>(view_.get(), on_create, this);
  connect<signals::ContextMenu>(view_.get(), on_context_menu, this);
  connect<signals::Terminated>(view_.get(), on_terminated, this);
}

void WebView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, WebView* self) {
  const WebSetup& setup = self->setup_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string address = uri ? uri : "";
  // Back, forward and reload, from a key, a mouse button or a script: a view
  // is one document, and loading it again loses what it holds in memory (the
  // page's photos). Only a crashed view is loaded again, by the shell.
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  if (kind == WEBKIT_NAVIGATION_TYPE_RELOAD && std::exchange(self->reloading_, false)) return FALSE;
  if (kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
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

// WebKit zooms a whole page by the desktop's text resolution over 96 dpi
// (Xft.dpi, GDK_DPI_SCALE). The views are laid out for their windows, and the
// window draws the banana where the view's own pixels say: so they keep
// their size, and the zoom is taken back.
void WebView::keep_own_size(WebKitWebView* view) {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  webkit_web_view_set_zoom_level(view, dpi > 0 ? kPlainDpi / dpi : 1);
}

std::vector<EditingItem> editing_menu(
    const std::vector<std::pair<WebKitContextMenuAction, bool>>& offered) {
  const auto enabled = [&](WebKitContextMenuAction action) {
    for (const auto& [which, on] : offered)
      if (which == action) return on;
    return false;
  };
  return {
      // WebKit offers no undo of its own; the field's history decides what it does.
      {WEBKIT_EDITING_COMMAND_UNDO, "undo", true},
      {WEBKIT_EDITING_COMMAND_REDO, "redo", true},
      {nullptr, nullptr, false},
      {WEBKIT_EDITING_COMMAND_CUT, "cut", enabled(WEBKIT_CONTEXT_MENU_ACTION_CUT)},
      {WEBKIT_EDITING_COMMAND_COPY, "copy", enabled(WEBKIT_CONTEXT_MENU_ACTION_COPY)},
      {WEBKIT_EDITING_COMMAND_PASTE, "paste", enabled(WEBKIT_CONTEXT_MENU_ACTION_PASTE)},
      {"Delete", "delete", enabled(WEBKIT_CONTEXT_MENU_ACTION_DELETE)},
      {nullptr, nullptr, false},
      {WEBKIT_EDITING_COMMAND_SELECT_ALL, "select all", enabled(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)},
  };
}

gboolean WebView::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, WebView*) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;  // no menu
  std::vector<std::pair<WebKitContextMenuAction, bool>> offered;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    GAction* action = webkit_context_menu_item_get_gaction(item);
    offered.emplace_back(webkit_context_menu_item_get_stock_action(item),
                         action && g_action_get_enabled(action));
  }
  webkit_context_menu_remove_all(menu);
  for (const EditingItem& entry : editing_menu(offered)) {
    if (!entry.command) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
      continue;
    }
    const Ref<GSimpleAction> action = adopt(g_simple_action_new(entry.command, nullptr));
    g_simple_action_set_enabled(action.get(), entry.enabled);
    // Gone with the view, should the menu outlive it.
    connect_object<signals::ActionActivate>(
        action.get(),
        [](GSimpleAction* done, GVariant*, WebKitWebView* to) {
          webkit_web_view_execute_editing_command(to, g_action_get_name(G_ACTION(done)));
        },
        view);
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), entry.label, nullptr));
  }
  return FALSE;
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction*, WebView*) {
  return nullptr;  // no view ever opens a window of its own
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             WebView* self) {
  const WebSetup& setup = self->setup_;
  auto answer = std::make_unique<GtkReply>(reply, jsc_value_get_context(value));
  if (!setup.on_message) {
    answer->error("no handler");
    return TRUE;
  }
  g_autofree char* json = jsc_value_to_json(value, 0);
  const std::string body = json ? json : "null";
  const char* uri = webkit_web_view_get_uri(self->view_.get());
  setup.on_message(self->owner_, uri ? uri : "", body, std::move(answer));
  return TRUE;
}

// A crashed web process would leave an empty window: the view is loaded
// again, later each time it crashes soon after, and no more after a few such
// crashes in a row: a view that crashes as it loads would otherwise keep a
// core busy for good.
void WebView::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, WebView* self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  if (self->crashes_ > 0 && now - self->last_crash_ > kCrashesApart) self->crashes_ = 0;
  self->last_crash_ = now;
  const auto delay = crash_reload_delay(self->crashes_++);
  const char* uri = webkit_web_view_get_uri(self->view_.get());
  const std::string_view at = uri ? uri : "?";
  if (!delay) {
    log::error("view", "the view at ", at, " crashed ", self->crashes_,
               " times in a row; it is not loaded again");
    return;
  }
  log::warning("view", "the view at ", at, " crashed; loading it again in ", delay->count(), " ms");
  if (self->reload_) g_source_remove(self->reload_);
  self->reload_ = g_timeout_add(static_cast<guint>(delay->count()), on_reload, self);
}

gboolean WebView::on_reload(gpointer data) {
  auto* self = static_cast<WebView*>(data);
  self->reload_ = 0;
  self->reloading_ = true;  // the one reload the navigation policy lets through
  webkit_web_view_reload(self->view_.get());
  return G_SOURCE_REMOVE;
}

std::optional<std::chrono::milliseconds> crash_reload_delay(int earlier_crashes) {
  if (earlier_crashes < 0 || earlier_crashes >= kCrashReloads) return std::nullopt;
  return kFirstCrashReload * (1 << earlier_crashes);
}

}  // namespace dorvelle::platform::gtk
