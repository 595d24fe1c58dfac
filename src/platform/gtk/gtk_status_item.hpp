#pragma once
// A status item: a StatusNotifierItem where a host shows one, a
// GtkStatusIcon (XEmbed) standing in while there is none.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/status_notifier.hpp"
#include "platform/platform.hpp"

namespace dorvelle::platform::gtk {

class GtkStatusItemImpl final : public StatusItem {
 public:
  explicit GtkStatusItemImpl(const StatusItemDefinition& definition);
  ~GtkStatusItemImpl() override;
  GtkStatusItemImpl(const GtkStatusItemImpl&) = delete;
  GtkStatusItemImpl& operator=(const GtkStatusItemImpl&) = delete;

  const std::string& id() const override { return id_; }
  Status set_title(const std::string& title) override;
  Status set_menu(std::vector<MenuEntry> menu) override;
  Status set_checked(const std::string& entry_id, bool checked) override;
  void on_click(std::function<void(const ClickEvent&)> handler) override { click_ = std::move(handler); }
  void on_menu(std::function<void(const std::string&)> handler) override {
    menu_handler_ = std::move(handler);
  }

 private:
  void build(GtkMenuShell* shell, const std::vector<MenuEntry>& entries);
  static gboolean on_button(GtkStatusIcon*, GdkEventButton*, GtkStatusItemImpl* self);
  static void on_activate_entry(GtkMenuItem*, GtkStatusItemImpl* self);

  std::string id_;
  std::string name_;  // its title while it has none of its own
  Ref<GtkStatusIcon> icon_;
  Widget<GtkWidget> menu_;
  std::map<std::string, GtkCheckMenuItem*> checks_;  // borrowed: items of menu_
  bool updating_ = false;
  std::function<void(const ClickEvent&)> click_;
  std::function<void(const std::string&)> menu_handler_;
  // Shown by a StatusNotifierItem host when there is one; the XEmbed icon
  // stands in while there is none.
  std::unique_ptr<StatusNotifier> notifier_;
};

}  // namespace dorvelle::platform::gtk
