/*
 * Builds the tray's menu and turns clicks and menu picks into actions on the desk window, the
 * login entry and the reminder. Tray::install makes the menu item, sends clicks to
 * handle_status_click and menu picks, by entry id, to Tray::choose. The ids written in tray_menu
 * are the ones choose compares against, so both must change together. menu_item_ stays null until
 * install has succeeded, and code that updates the menu tests it first.
 */
#include "shell/tray.hpp"

#include "platform/log.hpp"
#include "shell/commands.hpp"
#include "shell/icons.hpp"
#include "shell/placement.hpp"

namespace dorvelle::shell {

using platform::MenuEntry;

namespace {

MenuEntry item(std::string id, std::string label, MenuEntry::Kind kind = MenuEntry::Kind::item) {
  MenuEntry e;
  e.kind = kind;
  e.id = std::move(id);
  e.label = std::move(label);
  return e;
}

// One row serves both the submenu in tray_menu and the lookup in Tray::choose, so the id shown and
// the corner it leads to cannot drift apart.
struct CornerItem {
  const char* id;
  const char* label;
  Corner corner;
};
constexpr CornerItem kCorners[] = {
    {"corner_br", "bottom right", Corner::bottom_right},
    {"corner_bl", "bottom left", Corner::bottom_left},
    {"corner_tr", "top right", Corner::top_right},
    {"corner_tl", "top left", Corner::top_left},
};

}  // namespace

// Carries the same id as the item install() makes. No click handler is set here: install() looks
// the id up and attaches one.
platform::StatusItemDefinition configured_status_item() {
  platform::StatusItemDefinition d;
  d.id = kStatusItemId;
  d.icon = tray_icon();
  d.icon_is_template = true;
  return d;
}

// The marks and the reminder's time are fixed at the call: a time of 20:00 gives the label "remind
// me at 20:00". A later change needs a new list.
std::vector<MenuEntry> tray_menu(bool login_checked, const ReminderSetting& reminder) {
  MenuEntry corner = item("corner", "corner", MenuEntry::Kind::submenu);
  for (const auto& c : kCorners) corner.children.push_back(item(c.id, c.label));
  MenuEntry login = item("login", "start at login", MenuEntry::Kind::check);
  login.checked = login_checked;
  MenuEntry remind = item("reminder", "remind me at " + reminder.time, MenuEntry::Kind::check);
  remind.checked = reminder.on;
  return {item("show", "show or hide the banana"),
          item("write", "write"),
          std::move(corner),
          std::move(remind),
          std::move(login),
          item("quit", "quit")};
}

namespace {
// A failed show is logged and focus is still tried; the caller learns of neither.
void show_and_focus(platform::Window& desk) {
  log::if_failed("desk", "the banana was not shown", desk.show());
  log::if_failed("desk", "the banana was not focused", desk.set_focus());
}
}  // namespace

void toggle_desk_window(platform::Platform& platform) {
  platform::Window* desk = platform.window(kDeskLabel);
  if (!desk) return;
  auto visible = desk->is_visible();
  // A visibility that could not be read counts as hidden, so the window is shown.
  if (visible && *visible) {
    log::if_failed("desk", "the banana was not hidden", desk->hide());
    return;
  }
  show_and_focus(*desk);
}

void show_desk_window(platform::Platform& platform) {
  platform::Window* desk = platform.window(kDeskLabel);
  if (!desk) return;  // not made yet: it appears shown when it is
  show_and_focus(*desk);
}

void handle_status_click(platform::Platform& platform, const platform::ClickEvent& event) {
  using platform::ClickEvent;
  // A press and its release come as separate events; acting on both would show the window and hide
  // it again.
  if (event.kind == ClickEvent::Kind::click && event.button == platform::MouseButton::left &&
      event.state == ClickEvent::State::up)
    toggle_desk_window(platform);
}

Tray::Tray(platform::Platform& platform, const Configuration& configuration, services::LaunchAtLogin& login)
    : platform_(platform), configuration_(configuration), login_(login) {}

// The policy comes first, so its failure returns before an item exists.
Status Tray::install() {
  if (auto accessory = platform_.set_accessory_policy(); !accessory) return accessory;
  platform::StatusItemDefinition definition;
  definition.id = kStatusItemId;
  definition.icon = window_icon();
  definition.icon_is_template = true;
  definition.menu = tray_menu(login_.is_enabled(), reminder_setting());
  definition.name = configuration_.identity.short_name;
  auto created = platform_.create_status_item(definition);
  if (!created) return created.error();
  menu_item_ = *created;
  menu_item_->on_menu([this](const std::string& id) { choose(id); });
  // Clicks are routed by identifier: every item called main reaches one handler.
  platform::Platform& platform = platform_;
  menu_item_->on_click([&platform](const platform::ClickEvent& e) { handle_status_click(platform, e); });
  // The lookup may give back the very item just made, which has its handler already, or none at
  // all.
  if (platform::StatusItem* configured = platform_.status_item(kStatusItemId);
      configured && configured != menu_item_)
    configured->on_click([&platform](const platform::ClickEvent& e) { handle_status_click(platform, e); });
  return {};
}

void Tray::use_reminder(Reminder& reminder) {
  reminder_ = &reminder;
  // Its time is in the item's label: the menu is made again.
  reminder.on_change([this](const ReminderSetting& setting) {
    // A change before install() has no menu to replace; install() reads the current setting
    // itself.
    if (menu_item_)
      log::if_failed("tray", "the menu was not made again",
                     menu_item_->set_menu(tray_menu(login_.is_enabled(), setting)));
  });
}

void Tray::choose(const std::string& id) {
  if (id == "show") return toggle_desk_window(platform_);
  if (id == "write") return open_page(platform_, configuration_);
  if (id == "quit") return quit(platform_);
  if (id == "login") return toggle_login();
  if (id == "reminder") {
    // The check mark is not touched here; it follows through the callback set in use_reminder.
    if (reminder_) reminder_->toggle();
    return;
  }
  // An id that matches no row falls out of the loop and does nothing.
  for (const auto& c : kCorners) {
    if (id != c.id) continue;
    platform::Window* desk = platform_.window(kDeskLabel);
    if (!desk) return;
    // Moved before it is shown, so a hidden window does not appear at its old place first. Unlike
    // "show", this does not ask for focus.
    place_in_corner(*desk, c.corner);
    log::if_failed("desk", "the banana was not shown", desk->show());
    return;
  }
}

void Tray::toggle_login() {
  // A failed change is said; the mark shows what the system has after it.
  // (Asking never fails here: an unreadable entry counts as not enabled.)
  if (login_.is_enabled())
    log::if_failed("tray", "starting at login was not turned off", login_.disable());
  else
    log::if_failed("tray", "starting at login was not turned on", login_.enable());
  if (menu_item_)
    log::if_failed("tray", "the login mark was not set",
                   menu_item_->set_checked("login", login_.is_enabled()));
}

}  // namespace dorvelle::shell
