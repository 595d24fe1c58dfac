/*
 * Answers messages from the views and sends events back to them. A message passes the address
 * check, is parsed and decoded into one request, and std::visit hands that to the matching
 * Dispatch overload, which answers through the Call. Events go the other way: emit looks up the
 * window labels listening for a name and runs a script in each window still there. The listener
 * table and the sprite timelines are both kept by window label, so a destroyed window must be
 * cleared from both.
 */
#include "shell/bridge.hpp"

#include <cmath>
#include <optional>

#include "shell/commands.hpp"
#include "shell/link_rules.hpp"
#include "shell/placement.hpp"
#include "shell/store_grants.hpp"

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
// No monitor is an answer, not a failure: the view gets null.
json to_json(const std::optional<platform::Monitor>& m) { return m ? to_json(*m) : json(nullptr); }
json to_json(bool b) { return b; }
json to_json(double d) { return d; }
json to_json(const std::string& s) { return s; }
json to_json(platform::Theme t) { return t == platform::Theme::dark ? "dark" : "light"; }

// Picks the to_json overload by the result's type, so a request that yields a new type needs an
// overload above. A failure carries its message to the view as the call's error.
template <class T>
void answer(Call& call, const Result<T>& result) {
  if (result)
    call.value(to_json(*result));
  else
    call.error(result.error().message);
}

void answer(Call& call, const Status& status) {
  if (status)
    call.value(nullptr);
  else
    call.error(status.error().message);
}

}  // namespace

// Carries out one request for one call; every window operation acts on the
// calling window only.
struct Bridge::Dispatch {
  Bridge& bridge;
  Call& call;

  // Program commands.
  void operator()(request::HostName) { call.value(host_name(bridge.platform_)); }
  // Answered first, since the exit that quit posts may leave no later chance to reply.
  void operator()(request::Quit) {
    call.value(nullptr);
    quit(bridge.platform_);
  }
  void operator()(request::OpenPage) {
    answer(call, try_open_page(bridge.platform_, bridge.configuration_));
  }
  void operator()(request::ClosePage) {
    close_page(bridge.platform_);
    call.value(nullptr);
  }
  void operator()(request::SetTitle& r) {
    set_title(bridge.platform_, r.title);
    call.value(nullptr);
  }
  void operator()(request::SetReminder& r) { answer(call, bridge.reminder_.set({r.on, r.time})); }
  void operator()(request::Remind) {
    // The outcome comes through a callback, so the call must outlive this handler. Call holds a
    // unique_ptr and cannot be copied, while std::function needs a copyable target; sharing it
    // satisfies both. After the move, call has no reply left and must not be answered here.
    auto held = std::make_shared<Call>(std::move(call));
    bridge.reminder_.remind([held](std::string_view outcome) { held->value(outcome); });
  }
  void operator()(request::AppName) { call.value(bridge.configuration_.identity.product_name); }
  void operator()(request::AppVersion) { call.value(bridge.configuration_.identity.version); }
  void operator()(request::AppIdentifier) { call.value(bridge.configuration_.identity.identifier); }

  // The calling window.
  template <class R>
  requires requires { R::query; }
  // R::query points to a member function of Window, so the request's type alone chooses what is
  // called and no overload of its own is needed. R::change below works the same way.
  void operator()(R&) { answer(call, (call.window.*R::query)()); }
  template <class R>
  requires requires { R::change; }
  void operator()(R&) { answer(call, (call.window.*R::change)()); }
  void operator()(request::PrimaryMonitor) { call.value(to_json(bridge.platform_.primary_monitor())); }
  void operator()(request::AvailableMonitors) {
    json list = json::array();
    for (const auto& m : bridge.platform_.monitors()) list.push_back(to_json(m));
    call.value(list);
  }
  void operator()(request::MonitorFromPoint& r) {
    for (const auto& m : bridge.platform_.monitors()) {
      // The right and bottom edges are left out, so side-by-side monitors do not both claim a
      // point: one at x 0 and 1920 wide takes x up to just under 1920, and 1920 itself falls to a
      // neighbour that starts there. A point on no monitor answers null.
      if (r.x >= m.position.x && r.x < m.position.x + m.size.width && r.y >= m.position.y &&
          r.y < m.position.y + m.size.height)
        return call.value(to_json(m));
    }
    call.value(nullptr);
  }
  void operator()(request::CursorPosition) { answer(call, bridge.platform_.cursor_position()); }
  void operator()(request::SetSize& r) { answer(call, call.window.set_size({r.width, r.height})); }
  void operator()(request::SetPosition& r) {
    // Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11.
    answer(call, call.window.set_position({static_cast<std::int32_t>(std::lround(r.x)),
                                           static_cast<std::int32_t>(std::lround(r.y))}));
  }
  // The desk grows and shrinks around its bottom-right corner in one step on
  // this thread, so no move in between (a drag, parking) is undone.
  void operator()(request::SetSizeAnchored& r) {
    answer(call, resize_anchored(call.window, {r.width, r.height}));
  }

  void operator()(request::SetInputRegion& r) { answer(call, call.window.set_input_region(r.rects)); }
  void operator()(request::SetSpriteSheet& r) {
    const auto sheet = app_sprite_sheet(r.path);
    if (!sheet) return call.error("no sprite sheet at " + r.path);
    // Later pictures were cells of the sheet before.
    bridge.sprites_.stop(call.window.label());
    answer(call, call.window.set_sprite_sheet(*sheet));
  }
  void operator()(request::ShowSprite& r) {
    const auto frame = sprite_frame(r.frame);
    if (!frame) return call.error("show_sprite: frame is not a sprite frame");
    // Both parts are read before play is called, so a malformed request leaves the picture and any
    // timeline as they were.
    auto steps = sprite_steps(r.then);
    if (!steps) return call.error("show_sprite: then is not a list of later pictures");
    answer(call, bridge.sprites_.play(call.window, *frame, std::move(*steps)));
  }
  void operator()(request::HideSprite) {
    // The timeline stops first, or a later picture still due could bring the sprite back.
    bridge.sprites_.stop(call.window.label());
    answer(call, call.window.hide_sprite());
  }

  // The settings store.
  template <class R>
  requires is_in<R, StoreRequest>
  void operator()(R& r) { run_store(std::move(r), bridge.stores_, call); }

  // Application events and addresses.
  void operator()(request::EventListen& r) {
    // Labels are kept in a set: a window that listens twice still gets the event once, and a
    // single unlisten ends it.
    bridge.listeners_[r.event].insert(call.window.label());
    call.value(nullptr);
    // A view that listens while the person is away learns it at once.
    if (r.event == kSessionIdleEvent && bridge.sprites_.resting())
      bridge.emit(r.event, {{"idle", true}}, &call.window.label());
  }
  void operator()(request::EventUnlisten& r) {
    if (auto it = bridge.listeners_.find(r.event); it != bridge.listeners_.end())
      it->second.erase(call.window.label());
    call.value(nullptr);
  }
  void operator()(request::EventEmit& r) {
    // The reply goes out before the event. The sender is not left out: if its window listens for
    // this event, it receives it too.
    call.value(nullptr);
    bridge.emit(r.event, r.payload);
  }
  void operator()(request::EventEmitTo& r) {
    call.value(nullptr);
    bridge.emit(r.event, r.payload, &r.target);
  }
  void operator()(request::OpenUrl& r) {
    if (!is_openable_address(r.url)) return call.error("opening " + r.url + " is not allowed");
    answer(call, bridge.platform_.open_address(r.url));
  }
};

Bridge::Bridge(platform::Platform& platform, const Configuration& configuration,
               services::SettingsStores& stores)
    : platform_(platform),
      configuration_(configuration),
      stores_(stores),
      sprites_(platform),
      reminder_(platform, configuration, stores) {
  // The callback keeps this, so the bridge must stay at one address for as long as the reminder
  // can report a change.
  reminder_.on_change(
      [this](const ReminderSetting& setting) { emit(kReminderChanged, reminder_json(setting)); });
}

void Bridge::handle(Window& window, const std::string& document_uri, const std::string& text,
                    std::unique_ptr<platform::Reply> reply) {
  // Only the app's own documents may call. Anything else gets no answer of
  // ours: the reply let go answers "no reply", as for any lost call.
  if (!is_app_address(configuration_, document_uri)) return;
  auto message = read_message(text);
  if (!message) return reply->error(message.error().message);
  auto request = decode_request(std::move(*message));
  if (!request) return reply->error(request.error().message);
  // The reply moves into the call only now, because both failures above still need it to answer
  // with their messages.
  Call call{window, std::move(reply)};
  // The request is visited as a modifiable object, which lets a handler move its contents out, as
  // the store and sprite handlers do.
  std::visit(Dispatch{*this, call}, *request);
}

void Bridge::emit(const std::string& event, const json& payload, const std::string* target) {
  auto listening = listeners_.find(event);
  if (listening == listeners_.end()) return;
  // JSON text with every non-ASCII character escaped is an inert script literal.
  const std::string script = "window.__dorvelle&&window.__dorvelle.dispatch(" +
                             json(event).dump(-1, ' ', true) + "," + payload.dump(-1, ' ', true) + ")";
  for (const std::string& label : listening->second) {
    // A target only narrows the listeners: a window named here that never listened for the event
    // gets nothing.
    if (target && *target != label) continue;
    if (Window* window = platform_.window(label)) window->evaluate_script(script);
  }
}

void Bridge::rest(bool idle) {
  // Repeated reports of the same state stop here, so the views hear only changes. The sprites'
  // resting state is the one record of it; EventListen reads it too, so it is set before the event
  // goes out.
  if (idle == sprites_.resting()) return;
  sprites_.rest(idle);
  emit(kSessionIdleEvent, {{"idle", idle}});
}

void Bridge::window_destroyed(const std::string& label) {
  sprites_.stop(label);
  // Without this, a later window with the same label would receive events it never asked for. A
  // set left empty is harmless, as emit then loops over nothing.
  for (auto& [event, labels] : listeners_) labels.erase(label);
}

}  // namespace dorvelle::shell
