/*
 * Plays the desktop inside one process, on a clock that is only a number. Work waits either as
 * posted callbacks, which drain runs, or as timers, which advance steps through in order of due
 * time, draining after each. The run loop advances to the next due timer until an exit code is set
 * or no timer is left. Windows are owned here and handed out as plain pointers, which are good
 * until destroy erases the window.
 */
#include "platform/memory/memory_platform.hpp"

#include <algorithm>
#include <cmath>

namespace dorvelle::platform {

// The sums are made in 64 bits so that a far edge cannot overflow. Two 100 by 100 rectangles at
// 0,0 and 60,80 share 40 by 20, which gives 800; rectangles that only touch give 0.
std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t left = std::max(a.position.x, b.position.x);
  const std::int64_t top = std::max(a.position.y, b.position.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.position.x} + a.size.width,
                                                    std::int64_t{b.position.x} + b.size.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.position.y} + a.size.height,
                                                     std::int64_t{b.position.y} + b.size.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

MemoryStatusItem::MemoryStatusItem(StatusItemDefinition def) : definition(std::move(def)) {}

Status MemoryStatusItem::set_title(const std::string& title) {
  if (fail) return dorvelle::fail("status item refused");
  definition.title = title;
  return {};
}

Status MemoryStatusItem::set_menu(std::vector<MenuEntry> menu) {
  if (fail) return dorvelle::fail("status item refused");
  definition.menu = std::move(menu);
  return {};
}

namespace {
// Searches depth first, so the first match in menu order wins, submenus included. A separator is
// never the answer, even if it carries the id.
MenuEntry* find_entry(std::vector<MenuEntry>& entries, const std::string& id) {
  for (auto& e : entries) {
    if (e.id == id && e.kind != MenuEntry::Kind::separator) return &e;
    if (auto* inner = find_entry(e.children, id)) return inner;
  }
  return nullptr;
}
}  // namespace

Status MemoryStatusItem::set_checked(const std::string& entry_id, bool checked) {
  if (fail) return dorvelle::fail("status item refused");
  auto* e = find_entry(definition.menu, entry_id);
  if (!e) return dorvelle::fail("no menu entry " + entry_id);
  e->checked = checked;
  return {};
}

const MenuEntry* MemoryStatusItem::entry(const std::string& entry_id) const {
  // The cast only lets the one search serve both callers: find_entry changes nothing, and the
  // result is const again.
  return find_entry(const_cast<std::vector<MenuEntry>&>(definition.menu), entry_id);
}

void MemoryStatusItem::on_click(std::function<void(const ClickEvent&)> handler) {
  click_handler_ = std::move(handler);
}
void MemoryStatusItem::on_menu(std::function<void(const std::string&)> handler) {
  menu_handler_ = std::move(handler);
}
void MemoryStatusItem::click(const ClickEvent& event) {
  if (click_handler_) click_handler_(event);
}
void MemoryStatusItem::choose(const std::string& entry_id) {
  if (menu_handler_) menu_handler_(entry_id);
}

MemoryPlatform::MemoryPlatform() {
  monitor_list.push_back(Monitor{"memory-0", {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1040}}, 1.0});
}

Result<Window*> MemoryPlatform::create_window(const WindowDefinition& definition) {
  if (fail_create_window) return fail("window creation refused");
  // The lookup skips windows that are closing, so a label can be used again before the old window
  // is destroyed.
  if (window(definition.label)) return fail("a window labelled " + definition.label + " exists");
  double scale = 1.0;
  for (const auto& m : monitor_list) {
    // The new window's top left pixel picks its scale: a one by one rectangle overlaps a monitor
    // only if the monitor contains that pixel. Off every monitor the scale stays 1.
    if (overlap(Rect{new_window_position, {1, 1}}, Rect{m.position, m.size})) scale = m.scale_factor;
  }
  windows_.push_back(std::make_unique<MemoryWindow>(*this, definition, new_window_position, scale));
  MemoryWindow* created = windows_.back().get();
  if (accessory && !definition.always_listed) created->skip_taskbar = true;
  created->configure_later();  // the window manager's answer to the map
  // Observers hear of the window after it joins the list, so they can already find it by label.
  observers_.each([&](WindowObserver& o) { o.window_ready(*created); });
  return static_cast<Window*>(created);
}

namespace {

class MemoryReply final : public Reply {
 public:
  explicit MemoryReply(std::shared_ptr<MemoryMessage> message) : message_(std::move(message)) {}
  // Harmless after a real answer, because the message keeps the first one it is given. Only a
  // reply dropped unanswered ends as "no reply".
  ~MemoryReply() override { message_->give(true, "no reply"); }
  void value(const std::string& json) override { message_->give(false, json); }
  void error(const std::string& message) override { message_->give(true, message); }

 private:
  std::shared_ptr<MemoryMessage> message_;
};

}  // namespace

std::shared_ptr<const MemoryMessage> MemoryPlatform::send_message(Window& from,
                                                                  const std::string& document_uri,
                                                                  const std::string& json) {
  auto message = std::make_shared<MemoryMessage>();
  auto reply = std::make_unique<MemoryReply>(message);
  if (!web_setup.on_message)
    reply->error("no handler");
  else
    web_setup.on_message(from, document_uri, json, std::move(reply));
  return message;
}

Window* MemoryPlatform::window(std::string_view label) { return memory_window(label); }

MemoryWindow* MemoryPlatform::memory_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label && !w->closing_) return w.get();
  return nullptr;
}

// Compares addresses without reading through the pointer, so it can be asked about a window that
// has since been destroyed.
bool MemoryPlatform::holds(const MemoryWindow* window) const {
  return std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
}

std::vector<Window*> MemoryPlatform::windows() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

void MemoryPlatform::destroy(const MemoryWindow* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w.get() == window; });
  if (it == windows_.end()) return;
  // Copied before the erase, which frees the window; the observers still need the label
  // afterwards.
  const std::string label = window->label();
  windows_.erase(it);
  observers_.each([&](WindowObserver& o) { o.window_destroyed(label); });
}

std::optional<Monitor> MemoryPlatform::primary_monitor() {
  if (monitor_list.empty()) return std::nullopt;
  return monitor_list.front();
}

Result<StatusItem*> MemoryPlatform::create_status_item(const StatusItemDefinition& definition) {
  items_.push_back(std::make_unique<MemoryStatusItem>(definition));
  return static_cast<StatusItem*>(items_.back().get());
}

StatusItem* MemoryPlatform::status_item(std::string_view id) {
  for (auto& item : items_)
    if (item->id() == id) return item.get();
  return nullptr;
}

std::vector<MemoryStatusItem*> MemoryPlatform::status_items() {
  std::vector<MemoryStatusItem*> out;
  for (auto& item : items_) out.push_back(item.get());
  return out;
}

Status MemoryPlatform::set_accessory_policy() {
  accessory = true;
  for (auto& w : windows_)
    if (!w->definition().always_listed) w->skip_taskbar = true;
  return {};
}

// No real time passes: with timers due at 200 and 500 ms the clock jumps straight to 200, then to
// 500. The exit code is looked at between jumps, so timers due at the same moment as the one that
// exits still run. Running out of timers ends the run with 0.
int MemoryPlatform::run(std::function<void()> ready) {
  if (ready) ready();
  drain();
  while (!exit_code && !timers_.empty()) {
    const auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                        return a.second.due < b.second.due;
                      })->second.due;
    advance(next - now_);
  }
  return exit_code.value_or(0);
}

void MemoryPlatform::exit(int code) {
  // The first code stands: once it is set, a later call neither changes it nor runs the hooks
  // again.
  if (exit_code) return;
  for (auto& hook : exit_hooks_) hook();
  exit_code = code;
}

void MemoryPlatform::add_exit_hook(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }

void MemoryPlatform::add_display_lost_hook(std::function<void()> hook) {
  display_lost_hooks_.push_back(std::move(hook));
}

// Runs only the display-lost hooks, not the exit hooks, and does nothing once the run has an exit
// code.
void MemoryPlatform::lose_display() {
  if (exit_code) return;
  for (auto& hook : display_lost_hooks_) hook();
  exit_code = 1;
}

TimerId MemoryPlatform::start_timer(std::chrono::milliseconds delay, std::function<void()> callback) {
  const TimerId id = next_timer_++;
  timers_[id] = Timer{now_ + delay, std::move(callback)};
  return id;
}

void MemoryPlatform::cancel_timer(TimerId id) { timers_.erase(id); }

// Only queues the callback, whichever thread calls; it runs on the thread that drains.
void MemoryPlatform::post(std::function<void()> callback) {
  std::lock_guard guard(posted_lock_);
  posted_.push_back(std::move(callback));
}

void MemoryPlatform::drain() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard guard(posted_lock_);
      // The batch is taken under the lock but run outside it, so that work can post more without
      // deadlock. What it posts runs in the next round, before drain returns.
      batch.swap(posted_);
    }
    if (batch.empty()) return;
    for (auto& work : batch) work();
  }
}

// Timers started by a callback count too if they fall due in time. Advancing by 100 with timers at
// 30 and 80, where the first starts another of 40 ms, runs them at 30, 70 and 80.
void MemoryPlatform::advance(std::chrono::milliseconds by) {
  const auto until = now_ + by;
  drain();
  for (;;) {
    auto next = timers_.end();
    // The map is ordered by id and the comparison is strict, so timers due at the same moment run
    // in the order they were started.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due))
        next = it;
    if (next == timers_.end()) break;
    // The clock stands at the timer's due time during its callback, so new delays are measured
    // from there and not from the end of the advance.
    now_ = next->second.due;
    auto callback = std::move(next->second.callback);
    // Erased before the call, so the callback may cancel its own id or start other timers without
    // disturbing the entry in use.
    timers_.erase(next);
    callback();
    drain();
  }
  now_ = until;
}

// Answered on a later turn, as a desktop's services answer.
void MemoryPlatform::ask_quiet(std::function<void(Quiet)> answer) {
  // The value of quiet is read when the answer runs, so a change made before the next drain shows
  // in it.
  post([this, answer = std::move(answer)] { answer(quiet); });
}

void MemoryPlatform::show_notification(const Notification& notification, std::function<void(Status)> shown,
                                       std::function<void(const std::string& action)> on_action) {
  // Decided at the time of the call, unlike quiet: switching the service off before the drain does
  // not alter what shown is told.
  const bool taken = notification_service;
  if (taken) notifications.push_back({notification, std::move(on_action)});
  post([taken, shown = std::move(shown)] { shown(taken ? Status{} : fail("no notification service")); });
}

Status MemoryPlatform::open_address(const std::string& uri) {
  if (fail_open) return fail("no handler for " + uri);
  opened.push_back(uri);
  return {};
}

Result<std::string> MemoryPlatform::host_name_bytes(std::size_t limit) {
  if (!host_bytes) return fail("host name unavailable");
  return host_bytes->substr(0, limit);
}

std::filesystem::path MemoryPlatform::data_directory(std::string_view app_id) {
  return root / "data" / std::string(app_id);
}

// Frees the claimed ids for other platforms on the same bus, which may outlive this one, and drops
// the request handlers stored there with them.
MemoryPlatform::~MemoryPlatform() {
  // Ownership ends with the process.
  if (session_bus)
    for (const auto& id : claimed_) session_bus->owners.erase(id);
}

Result<ApplicationClaim> MemoryPlatform::claim_application_id(
    const std::string& app_id, const std::vector<std::string>& actions,
    std::function<void(const std::string& action)> on_request) {
  if (app_id.empty()) return fail("not an application id: " + app_id);
  for (const auto& name : actions)
    if (name.empty()) return fail("not an action name: " + name);
  ApplicationClaim claim;
  // Having no bus is not an error: the caller gets a claim with its default outcome and no bus id
  // filled in.
  if (!session_bus) return claim;
  claim.bus_id = session_bus->id;
  // An id this platform already owns counts as taken too, and the first owner's actions and
  // handler stay as they were.
  if (session_bus->owners.contains(app_id)) {
    claim.outcome = ApplicationClaim::Outcome::taken;
    return claim;
  }
  session_bus->owners[app_id] = {actions, std::move(on_request)};
  claimed_.push_back(app_id);
  claim.outcome = ApplicationClaim::Outcome::owned;
  return claim;
}

Result<std::string> MemoryPlatform::session_bus_id() {
  if (!session_bus) return fail("no session bus");
  return session_bus->id;
}

Status MemoryPlatform::activate_application(const std::string& app_id, const std::string& action) {
  if (!session_bus) return fail("no session bus");
  auto owner = session_bus->owners.find(app_id);
  if (owner == session_bus->owners.end()) return fail("no owner of " + app_id);
  if (session_bus->fail_activation) return fail("no reply from " + app_id);
  const auto& actions = owner->second.actions;
  // An empty action skips the check and reaches the owner as it is; a named one must be among
  // those given with the claim.
  if (!action.empty() && std::find(actions.begin(), actions.end(), action) == actions.end())
    return fail("unknown action " + action);
  // Answered once the owner has acted on it.
  if (owner->second.on_request) owner->second.on_request(action);
  return {};
}

}  // namespace dorvelle::platform
