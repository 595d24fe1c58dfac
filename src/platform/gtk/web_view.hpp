#pragma once
// The webview in one window: its content manager (the user script and the
// message handler), its settings, the navigation policy, and the replies to
// the bridge's messages.
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/handles.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

// After a crash the view is loaded again this long after, doubling with each
// crash that follows within kCrashesApart of the last; the crash after
// kCrashReloads of them leaves it unloaded.
inline constexpr std::chrono::milliseconds kFirstCrashReload{500};
inline constexpr int kCrashReloads = 5;
// The text resolution at which WebKit draws a page at its own size.
inline constexpr double kPlainDpi = 96;
inline constexpr gint64 kCrashesApart = gint64{60} * G_USEC_PER_SEC;
std::optional<std::chrono::milliseconds> crash_reload_delay(int earlier_crashes);

// The menu a right click in a text field gets: the edits a writer uses, in
// the app's own words, and nothing that navigates, inspects or opens. Each
// runs one of WebKit's editing commands; a separator has none. `offered` is
// what WebKit put in its own menu, with whether each was enabled: an edit it
// did not offer shows disabled, so the menu keeps its shape. Outside text
// fields there is no menu at all.
struct EditingItem {
  const char* command;  // null for a separator
  const char* label;
  bool enabled;
};
std::vector<EditingItem> editing_menu(const std::vector<std::pair<WebKitContextMenuAction, bool>>& offered);

class WebView {
 public:
  // `owner` is the window messages are said to come from. `setup` outlives
  // the view.
  WebView(const WebSetup& setup, WebKitWebContext* context, const WindowDefinition& definition,
          Window& owner);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  WebKitWebView* get() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  void evaluate_script(const std::string& script);

 private:
  Ref<WebKitUserContentManager> make_content_manager();
  static Ref<WebKitSettings> make_settings();
  void connect_signals();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   WebView* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, WebView* self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             WebView* self);
  static void keep_own_size(WebKitWebView* view);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  WebView* self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, WebView* self);
  static gboolean on_reload(gpointer self);

  const WebSetup& setup_;
  Window& owner_;
  Ref<WebKitUserContentManager> content_;
  Ref<WebKitWebView> view_;
  int crashes_ = 0;  // in a row, each within kCrashesApart of the last
  gint64 last_crash_ = 0;
  guint reload_ = 0;        // the reload waiting out its delay
  bool reloading_ = false;  // the shell's own reload, not yet decided on
};

}  // namespace dorvelle::platform::gtk
