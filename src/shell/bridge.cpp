#include "shell/bridge.hpp"

#include <cmath>

#include "shell/commands.hpp"
#include "shell/link_rules.hpp"
#include "shell/placement.hpp"

namespace dorvelle::shell {

using nlohmann::json;
using platform::Window;

namespace {

json to_json(platform::Position p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(platform::Size s) { return {{"width", s.width}, {"height", s.height}}; }
json to_json(const platform::Monitor& m) {
  return {{"name", m.name},
          {"position", to_json(m.position)},
          {"size", to_json(m.size)},
          {"work_area", {{"position", to_json(m.work_area.position)}, {"size", to_json(m.work_area.size)}}},
          {"scale_factor", m.scale_factor}};
}
json to_json(const std::optional<platform::Monitor>& m) { return m ? to_json(*m) : json(nullptr); }
json to_json(bool b) { return b; }
json to_json(double d) { return d; }
json to_json(const std::string& s) { return s; }

template <class T>
void answer(Bridge::Call& call, const Result<T>& result) {
  if (result) call.value(to_json(*result));
  else call.error(result.error().message);
}

void answer(Bridge::Call& call, const Status& status) {
  if (status) call.value(nullptr);
  else call.error(status.error().message);
}

std::string invalid(const Bridge::Call& call, const char* name, const char* expected) {
  return "invalid args `" + std::string(name) + "` for command `" + call.cmd + "`: " + expected;
}

}  // namespace

Result<std::string> text_argument(const Bridge::Call& call, const char* name) {
  if (!call.args.contains(name)) return fail(invalid(call, name, "missing required key"));
  const json& value = call.args.at(name);
  if (!value.is_string()) return fail(invalid(call, name, "expected a text"));
  return value.get<std::string>();
}

Result<double> number_argument(const Bridge::Call& call, const char* name) {
  if (!call.args.contains(name)) return fail(invalid(call, name, "missing required key"));
  const json& value = call.args.at(name);
  if (!value.is_number()) return fail(invalid(call, name, "expected a number"));
  const double number = value.get<double>();
  if (!std::isfinite(number)) return fail(invalid(call, name, "expected a finite number"));
  return number;
}

namespace {

// What is wrong with a message that is not JSON text (a lone surrogate in a
// text, most often), without echoing the message back.
std::string why_not_json(const std::string& text) {
  try {
    const json parsed = json::parse(text);
    static_cast<void>(parsed);
  } catch (const json::parse_error& error) {
    std::string what = error.what();
    const auto start = what.find(" - ");
    const auto end = what.find("; last read");
    if (start != std::string::npos) what = what.substr(start + 3, end == std::string::npos ? end : end - start - 3);
    return "a call is not JSON text: " + what;
  } catch (const json::out_of_range&) {
    // A number beyond a double's range.
    return "a call is not JSON text: a number out of range";
  }
  return "a call is not JSON text";
}

}  // namespace

Bridge::Bridge(platform::Platform& platform, const Configuration& configuration)
    : platform_(platform), configuration_(configuration) {
  grant_program_commands();
  grant_window_operations();
  grant_events_and_opener();
}

void Bridge::handle(Window& window, const std::string& document_uri, const std::string& text,
                    std::unique_ptr<platform::Reply> reply) {
  // Only the app's own documents may call. Anything else gets no answer of
  // ours: the reply let go answers "no reply", as for any lost call.
  if (!is_app_address(configuration_, document_uri)) return;
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    reply->error(why_not_json(text));
    return;
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply->error("a call names its command in `cmd`");
    return;
  }
  Call call{window, message["cmd"].get<std::string>(), json::object(), std::move(reply)};
  if (message.contains("args") && !message["args"].is_null()) {
    if (!message["args"].is_object()) {
      call.error("the arguments of `" + call.cmd + "` must be an object");
      return;
    }
    call.args = std::move(message["args"]);
  }
  auto handler = handlers_.find(call.cmd);
  if (handler == handlers_.end()) {
    call.error("command " + call.cmd + " not found");
    return;
  }
  handler->second(call);
}

void Bridge::emit(const std::string& event, const json& payload, const std::string* target) {
  auto listening = listeners_.find(event);
  if (listening == listeners_.end()) return;
  // JSON text with every non-ASCII character escaped is an inert script literal.
  const std::string script = "window.__dorvelle&&window.__dorvelle.dispatch(" +
                             json(event).dump(-1, ' ', true) + "," + payload.dump(-1, ' ', true) + ")";
  for (const std::string& label : listening->second) {
    if (target && *target != label) continue;
    if (Window* window = platform_.window(label)) window->evaluate_script(script);
  }
}

void Bridge::window_destroyed(const std::string& label) {
  for (auto& [event, labels] : listeners_) labels.erase(label);
}

void Bridge::grant_program_commands() {
  grant("host_name", [this](Call& c) { c.value(host_name(platform_)); });
  grant("quit", [this](Call& c) {
    c.value(nullptr);
    quit(platform_);
  });
  grant("open_page", [this](Call& c) {
    open_page(platform_, configuration_);
    c.value(nullptr);
  });
  grant("close_page", [this](Call& c) {
    close_page(platform_);
    c.value(nullptr);
  });
  grant("set_title", [this](Call& c) {
    auto title = text_argument(c, "title");
    if (!title) return c.error(title.error().message);
    set_title(platform_, *title);
    c.value(nullptr);
  });
  grant("app.name", [this](Call& c) { c.value(configuration_.identity.product_name); });
  grant("app.version", [this](Call& c) { c.value(configuration_.identity.version); });
  grant("app.identifier", [this](Call& c) { c.value(configuration_.identity.identifier); });
}

void Bridge::grant_window_operations() {
  // Every window operation acts on the calling window only.
  grant("window.outer_position", [](Call& c) { answer(c, c.window.outer_position()); });
  grant("window.inner_position", [](Call& c) { answer(c, c.window.inner_position()); });
  grant("window.outer_size", [](Call& c) { answer(c, c.window.outer_size()); });
  grant("window.inner_size", [](Call& c) { answer(c, c.window.inner_size()); });
  grant("window.scale_factor", [](Call& c) { answer(c, c.window.scale_factor()); });
  grant("window.current_monitor", [](Call& c) { answer(c, c.window.current_monitor()); });
  grant("window.primary_monitor", [this](Call& c) { c.value(to_json(platform_.primary_monitor())); });
  grant("window.available_monitors", [this](Call& c) {
    json list = json::array();
    for (const auto& m : platform_.monitors()) list.push_back(to_json(m));
    c.value(list);
  });
  grant("window.monitor_from_point", [this](Call& c) {
    auto x = number_argument(c, "x");
    if (!x) return c.error(x.error().message);
    auto y = number_argument(c, "y");
    if (!y) return c.error(y.error().message);
    for (const auto& m : platform_.monitors()) {
      if (*x >= m.position.x && *x < m.position.x + m.size.width && *y >= m.position.y &&
          *y < m.position.y + m.size.height)
        return c.value(to_json(m));
    }
    c.value(nullptr);
  });
  grant("window.cursor_position", [this](Call& c) { answer(c, platform_.cursor_position()); });
  grant("window.title", [](Call& c) { answer(c, c.window.title()); });
  grant("window.is_visible", [](Call& c) { answer(c, c.window.is_visible()); });
  grant("window.is_focused", [](Call& c) { answer(c, c.window.is_focused()); });
  grant("window.is_minimized", [](Call& c) { answer(c, c.window.is_minimized()); });
  grant("window.is_maximized", [](Call& c) { answer(c, c.window.is_maximized()); });
  grant("window.is_decorated", [](Call& c) { answer(c, c.window.is_decorated()); });
  grant("window.is_resizable", [](Call& c) { answer(c, c.window.is_resizable()); });
  grant("window.is_always_on_top", [](Call& c) { answer(c, c.window.is_always_on_top()); });
  grant("window.set_size", [](Call& c) {
    auto width = number_argument(c, "width");
    if (!width) return c.error(width.error().message);
    auto height = number_argument(c, "height");
    if (!height) return c.error(height.error().message);
    answer(c, c.window.set_size({*width, *height}));
  });
  grant("window.set_position", [](Call& c) {
    auto x = number_argument(c, "x");
    if (!x) return c.error(x.error().message);
    auto y = number_argument(c, "y");
    if (!y) return c.error(y.error().message);
    answer(c, c.window.set_position({static_cast<std::int32_t>(std::lround(*x)),
                                     static_cast<std::int32_t>(std::lround(*y))}));
  });
  // The desk grows and shrinks around its bottom-right corner in one step on
  // this thread, so no move in between (a drag, parking) is undone.
  grant("window.set_size_anchored", [](Call& c) {
    auto width = number_argument(c, "width");
    if (!width) return c.error(width.error().message);
    auto height = number_argument(c, "height");
    if (!height) return c.error(height.error().message);
    answer(c, resize_anchored(c.window, {*width, *height}));
  });
  grant("window.set_focus", [](Call& c) { answer(c, c.window.set_focus()); });
  grant("window.show", [](Call& c) { answer(c, c.window.show()); });
  grant("window.start_dragging", [](Call& c) { answer(c, c.window.start_drag()); });
  grant("window.toggle_maximize", [](Call& c) { answer(c, c.window.toggle_maximize()); });
}

void Bridge::grant_events_and_opener() {
  grant("event.listen", [this](Call& c) {
    auto event = text_argument(c, "event");
    if (!event) return c.error(event.error().message);
    listeners_[*event].insert(c.window.label());
    c.value(nullptr);
  });
  grant("event.unlisten", [this](Call& c) {
    auto event = text_argument(c, "event");
    if (!event) return c.error(event.error().message);
    if (auto it = listeners_.find(*event); it != listeners_.end()) it->second.erase(c.window.label());
    c.value(nullptr);
  });
  grant("event.emit", [this](Call& c) {
    auto event = text_argument(c, "event");
    if (!event) return c.error(event.error().message);
    const json payload = c.args.value("payload", json(nullptr));
    c.value(nullptr);
    emit(*event, payload);
  });
  grant("event.emit_to", [this](Call& c) {
    auto target = text_argument(c, "target");
    if (!target) return c.error(target.error().message);
    auto event = text_argument(c, "event");
    if (!event) return c.error(event.error().message);
    const json payload = c.args.value("payload", json(nullptr));
    c.value(nullptr);
    emit(*event, payload, &*target);
  });
  grant("opener.open_url", [this](Call& c) {
    auto url = text_argument(c, "url");
    if (!url) return c.error(url.error().message);
    if (!is_openable_address(*url)) return c.error("opening " + *url + " is not allowed");
    answer(c, platform_.open_address(*url));
  });
}

}  // namespace dorvelle::shell
