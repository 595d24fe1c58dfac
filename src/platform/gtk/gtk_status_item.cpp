/*
 * Shows one status item by two routes: an XEmbed tray icon, made only on X11, and a status
 * notifier, made everywhere. The tray icon starts hidden and appears or hides as the notifier
 * reports whether it is hosted. Title, menu and check changes go to both, and clicks and menu
 * choices from either end in the same click_ and menu_handler_. The GTK menu is rebuilt whole on
 * each set_menu, and checks_ points into it.
 */
#include "platform/gtk/gtk_status_item.hpp"

#include "platform/gtk/signals.hpp"

#include <gdk/gdkx.h>
// Xlib names a type of its own so; ours is the one meant here.
#undef Status

#include "platform/gtk/conversions.hpp"

namespace dorvelle::platform::gtk {

// GtkStatusIcon is deprecated, and still the XEmbed tray's only way in.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkStatusItemImpl::GtkStatusItemImpl(const StatusItemDefinition& definition)
    : id_(definition.id), name_(definition.name.empty() ? definition.id : definition.name) {
  // XEmbed is X11's: elsewhere the status notifier is the only way in.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    // Without a usable image the icon is made empty, so the item still exists and can be clicked.
    Ref<GdkPixbuf> pixbuf = pixbuf_from(definition.icon);
    icon_ = adopt(pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get()) : gtk_status_icon_new());
    gtk_status_icon_set_name(icon_.get(), definition.id.c_str());
    gtk_status_icon_set_title(icon_.get(), name_.c_str());
    connect<signals::IconPress>(icon_.get(), on_button, this);
    connect<signals::IconRelease>(icon_.get(), on_button, this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);  // until it is known whether a watcher hosts us
  }
  // notifier_ is still null here, so these two calls fill only the GTK side; the notifier takes
  // title and menu from the definition below.
  if (!definition.title.empty()) ignore_result(set_title(definition.title), "it cannot fail in GTK");
  if (!definition.menu.empty()) ignore_result(set_menu(definition.menu), "it cannot fail in GTK");
  StatusNotifier::Handlers handlers;
  handlers.activate = [this] {
    // The notifier reports a finished activation, so it is passed on as a left button release with
    // no press before it.
    if (click_) click_({ClickEvent::Kind::click, MouseButton::left, ClickEvent::State::up});
  };
  handlers.choose = [this](const std::string& id) {
    if (menu_handler_) menu_handler_(id);
  };
  handlers.hosted = [this](bool hosted) {
    if (icon_) gtk_status_icon_set_visible(icon_.get(), !hosted);
  };
  notifier_ = std::make_unique<StatusNotifier>(definition, std::move(handlers));
}

// The notifier goes first because its handlers capture this and reach icon_. The signals are cut
// before the reset, since another reference could keep the icon alive and calling.
GtkStatusItemImpl::~GtkStatusItemImpl() {
  notifier_.reset();
  if (icon_) g_signal_handlers_disconnect_by_data(icon_.get(), this);
  icon_.reset();
}

Status GtkStatusItemImpl::set_title(const std::string& title) {
  // A tray icon shows no text beside it; the tooltip carries the title.
  if (icon_) {
    // A null text removes the tooltip, while the icon's own title falls back to the name.
    gtk_status_icon_set_tooltip_text(icon_.get(), title.empty() ? nullptr : title.c_str());
    gtk_status_icon_set_title(icon_.get(), title.empty() ? name_.c_str() : title.c_str());
  }
  if (notifier_) notifier_->set_title(title);
  return {};
}

// GDK sends a double click as press, release, press, double press, release, so click_ hears five
// events and only the fourth is a double_click. Returning TRUE keeps GTK from going on to its own
// activate and popup-menu signals.
gboolean GtkStatusItemImpl::on_button(GtkStatusIcon*, GdkEventButton* event, GtkStatusItemImpl* self) {
  ClickEvent click;
  click.kind = event->type == GDK_2BUTTON_PRESS ? ClickEvent::Kind::double_click : ClickEvent::Kind::click;
  click.button = event->button == 3   ? MouseButton::right
                 : event->button == 2 ? MouseButton::middle
                                      : MouseButton::left;
  click.state = event->type == GDK_BUTTON_RELEASE ? ClickEvent::State::up : ClickEvent::State::down;
  // GDK has already sent a plain press for the third click, so this extra event would count it
  // twice.
  if (event->type == GDK_3BUTTON_PRESS) return TRUE;
  if (self->click_) self->click_(click);
  // A double press has another event type, so it does not pop the menu up a second time.
  if (self->menu_ && event->type == GDK_BUTTON_PRESS && event->button == 3) {
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_.get()), reinterpret_cast<GdkEvent*>(event));
  }
  return TRUE;
}

G_GNUC_END_IGNORE_DEPRECATIONS

void GtkStatusItemImpl::build(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::check:
        item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        // Set before the activate handler is connected below, so the initial tick is not taken for
        // a choice.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        checks_[entry.id] = GTK_CHECK_MENU_ITEM(item);
        break;
      case MenuEntry::Kind::submenu: {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        GtkWidget* sub = gtk_menu_new();
        // Check items at any depth land in the same checks_ map, so set_checked finds them by id
        // alone.
        build(GTK_MENU_SHELL(sub), entry.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        break;
      }
      case MenuEntry::Kind::item:
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::item || entry.kind == MenuEntry::Kind::check) {
      // The item owns this copy of the id, as the entries may be gone by the time it is chosen;
      // g_free runs with the item's end.
      g_object_set_data_full(G_OBJECT(item), "entry-id", g_strdup(entry.id.c_str()), g_free);
      connect<signals::MenuItemActivate>(GTK_MENU_ITEM(item), on_activate_entry, this);
    }
    gtk_menu_shell_append(shell, item);
  }
}

Status GtkStatusItemImpl::set_menu(std::vector<MenuEntry> menu) {
  // Cleared before the menu goes, because its pointers are borrowed from the menu's items. An
  // empty menu stops after this, leaving menu_ null and a right press with nothing to open.
  checks_.clear();
  menu_.reset();
  if (notifier_) notifier_->set_menu(menu);
  if (menu.empty()) return {};
  menu_ = Widget<GtkWidget>(gtk_menu_new());
  build(GTK_MENU_SHELL(menu_.get()), menu);
  gtk_widget_show_all(menu_.get());
  return {};
}

Status GtkStatusItemImpl::set_checked(const std::string& entry_id, bool checked) {
  if (notifier_) notifier_->set_checked(entry_id, checked);
  auto it = checks_.find(entry_id);
  if (it == checks_.end()) return fail("no check item " + entry_id);
  // GTK emits activate from within set_active when the state changes, so ticking an unticked item
  // here would reach menu_handler_ as a user's choice. The flag makes on_activate_entry drop it.
  updating_ = true;
  gtk_check_menu_item_set_active(it->second, checked);
  updating_ = false;
  return {};
}

void GtkStatusItemImpl::on_activate_entry(GtkMenuItem* item, GtkStatusItemImpl* self) {
  if (self->updating_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "entry-id"));
  if (id && self->menu_handler_) self->menu_handler_(id);
}

}  // namespace dorvelle::platform::gtk
