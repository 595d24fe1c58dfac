/*
 * Produces the page's half of the bridge: calls go out as {cmd, args} through the WebKit message
 * handler, and native code brings events in by calling dispatch. Handlers stay in the page, while
 * the native side only learns whether the window listens to an event at all.
 */
#include "shell/bridge_script.hpp"

namespace dorvelle::shell {

// Only an event's first handler sends event.listen and only its last removal sends event.unlisten,
// so two handlers cost one message each way. dispatch walks a copy, letting handlers unsubscribe
// while it runs, and rethrows an exception from a timeout so that the remaining handlers still get
// the event.
std::string bridge_script(const std::string& handler_name) {
  std::string script = R"JS((() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers["@HANDLER@"];
  if (!channel || window.__dorvelle) return;
  const post = channel.postMessage.bind(channel);
  const asError = (e) => (e instanceof Error ? e : new Error(String(e && e.message !== undefined ? e.message : e)));
  const invoke = (cmd, args) => post({ cmd, args: args === undefined ? {} : args }).catch((e) => { throw asError(e); });
  const quietly = (promise) => promise.catch(() => {});
  const listeners = new Map();
  const api = Object.freeze({
    invoke,
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        listeners.set(event, (set = new Set()));
        quietly(invoke("event.listen", { event }));
      }
      set.add(handler);
      return () => api.unlisten(event, handler);
    },
    unlisten(event, handler) {
      const set = listeners.get(event);
      if (!set || !set.delete(handler) || set.size > 0) return;
      listeners.delete(event);
      quietly(invoke("event.unlisten", { event }));
    },
    dispatch(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) {
        try { handler(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  Object.defineProperty(window, "__dorvelle", { value: api });

  // Links meant for a new window, or clicked with Ctrl or Shift, go to the
  // default browser; the view stays where it was.
  const openable = /^(https?|mailto|tel):/i;
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!link || !(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    if (!openable.test(link.href)) return;
    e.preventDefault();
    quietly(invoke("opener.open_url", { url: link.href }));
  });
})();
)JS";
  // The name lands unescaped inside a quoted JavaScript string, so it must contain no quote or
  // backslash, and must match the name registered with the platform.
  const std::string marker = "@HANDLER@";
  script.replace(script.find(marker), marker.size(), handler_name);
  return script;
}

}  // namespace dorvelle::shell
