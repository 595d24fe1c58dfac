/*
 * Puts an icon with a title and a menu into the desktop's tray over D-Bus. The constructor fills a
 * State, connects to the session bus, builds the menu, exports the item object and only then
 * watches for the watcher's name; each time that name appears the item is registered, and the
 * reply settles `hosted`. Hosts pull what they draw through on_property, and set_title sends
 * signals that tell them to read again. Clicks return through on_method and menu choices through
 * on_entry, both ending in the caller's handlers. State's address is the user data of these
 * callbacks, so the destructor stops them before State is freed.
 */
#include "platform/gtk/status_notifier.hpp"

#include "platform/gtk/signals.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <signal.h>

#include <cerrno>
#include <map>

#include "platform/gtk/conversions.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/status_notifier_interface.hpp"
#include "platform/log.hpp"

namespace dorvelle::platform {

using gtk::adopt;
using gtk::connect;
using gtk::Ref;
using namespace sni;

namespace {

using EntryActivated = gtk::Signal<DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, DbusmenuMenuitem, void, guint>;

// Counts from 1 for the life of the process and gives no number twice, so several items in one
// process get different ids, object paths and icon file names.
int next_serial() {
  static int serial = 0;
  return ++serial;
}

// The element type is spelled out because GVariant cannot infer it from an array without children.
// The result is floating: whoever it is handed to takes it over.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Icon files are removed as their items go; a process that was killed left
// its own behind. Those of processes that no longer run go, once per start.
// Only names this code writes are looked at.
void remove_left_icons(const std::string& dir, const std::string& base) {
  static bool done = false;
  // The flag is set before the folder is opened, so a folder that is missing on the first call is
  // not looked at again in this process.
  if (done) return;
  done = true;
  g_autoptr(GDir) listing = g_dir_open(dir.c_str(), 0, nullptr);
  if (!listing) return;
  const std::string prefix = base + "-status-";
  while (const char* entry = g_dir_read_name(listing)) {
    const std::string name = entry;
    if (name.rfind(prefix, 0) != 0 || !g_str_has_suffix(entry, ".png")) continue;
    const char* digits = entry + prefix.size();
    char* end = nullptr;
    const long long pid = g_ascii_strtoll(digits, &end, 10);
    // For "app-status-1234-2.png" the digits start after "app-status-", 1234 is read and `end`
    // stops at the dash. Zero and negative numbers must not reach kill(), where they mean process
    // groups, and a number above G_MAXINT would change when cast to pid_t. Our own files are in
    // use.
    if (end == digits || *end != '-' || pid <= 0 || pid > G_MAXINT || pid == getpid()) continue;
    // EPERM: it runs, as someone else.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    g_autofree gchar* file = g_build_filename(dir.c_str(), entry, nullptr);
    g_unlink(file);
  }
}

}  // namespace

// Lives on the heap behind `state_`, so its address stays the same while D-Bus and the menu hold
// it as callback data. `bus`, `object` and `watch` stay empty or 0 when setup stops early, and the
// methods and the destructor test for that.
struct StatusNotifier::State {
  Handlers handlers;
  int serial = 0;
  std::string id;
  std::string path;
  std::string menu_path;
  std::string title;
  std::string name;  // the item's name while it has no title
  const std::string& title_or_name() const { return title.empty() ? name : title; }
  int width = 0, height = 0;
  std::vector<std::uint8_t> argb;  // network byte order, as the protocol wants
  // Both are set together, and only once the icon file has been written; while they are empty,
  // hosts have just the pixmap and the destructor has no file to remove.
  std::string icon_dir;
  std::string icon_name;
  Ref<GDBusConnection> bus;
  Ref<GCancellable> cancel;
  guint object = 0;
  guint watch = 0;
  bool hosted = false;
  Ref<DbusmenuServer> menu;
  Ref<DbusmenuMenuitem> root;
  // Borrowed pointers: the tree under `root` keeps the items alive, so the map must be emptied
  // before that tree is replaced. Separators and submenus are not in it, and of two entries with
  // the same id the later one is found.
  std::map<std::string, DbusmenuMenuitem*> entries;

  // Gives a list of one picture, or an empty list when the definition had no usable icon. GVariant
  // copies the bytes, so `argb` stays ours; the `@` in the format takes the finished byte array as
  // it is.
  GVariant* pixmaps() const {
    if (argb.empty()) return empty_pixmaps();
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* one = g_variant_new("(ii@ay)", width, height, bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
  }
  void emit(const char* signal, GVariant* args = nullptr) {
    if (!bus || !object) {
      // Emitting would have consumed the floating `args`. Nothing is sent before the object is
      // exported, so here they are sunk and released, or they would leak.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(bus.get(), nullptr, path.c_str(), kItem, signal, args, nullptr);
  }
  // The handler is told each time, even if the value is the same as before: a refused registration
  // followed by the watcher's exit reports false twice.
  void set_hosted(bool now) {
    hosted = now;
    if (handlers.hosted) handlers.hosted(now);
  }
  void build(DbusmenuMenuitem* parent, const std::vector<MenuEntry>& menu);
  void write_icon(const Image& image);

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer data);
  static void on_watcher(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static void on_no_watcher(GDBusConnection*, const gchar*, gpointer data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);
  static void on_entry(DbusmenuMenuitem* item, guint, State* self);
};

void StatusNotifier::State::write_icon(const Image& image) {
  // Hosts that draw icons by name (and recolour them) find it in its own
  // folder; the pixmap stays for the rest.
  Ref<GdkPixbuf> pixbuf = gtk::pixbuf_from(image);
  if (!pixbuf) return;
  const char* program = g_get_prgname();
  const std::string base = program ? program : "app";
  g_autofree gchar* dir = g_build_filename(g_get_user_runtime_dir(), (base + "-status-icons").c_str(),
                                           nullptr);
  // The process id keeps programs running side by side apart and the serial keeps items apart, as
  // in "app-status-1234-1". remove_left_icons parses this same form, so the two must change
  // together.
  const std::string name = base + "-status-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  g_autofree gchar* file = g_build_filename(dir, (name + ".png").c_str(), nullptr);
  remove_left_icons(dir, base);
  // The folder is made for this user alone. If it cannot be made or the file cannot be saved, the
  // names stay empty and the item goes on with its pixmap.
  if (g_mkdir_with_parents(dir, 0700) == 0 &&
      gdk_pixbuf_save(pixbuf.get(), file, "png", nullptr, nullptr)) {
    icon_dir = dir;
    icon_name = name;
  }
}

void StatusNotifier::State::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                                      gpointer data) {
  auto* self = static_cast<State*>(data);
  // Answered before the handler runs, so the host does not wait for whatever the handler does.
  // Methods other than Activate get the same empty reply rather than an error.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The menu item has its menu for a secondary click; the rest mean nothing here.
  if (g_strcmp0(method, "Activate") == 0 && self->handlers.activate) self->handlers.activate();
}

GVariant* StatusNotifier::State::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* name, GError** error, gpointer data) {
  auto* self = static_cast<State*>(data);
  const std::string n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(self->id.c_str());
  // Without a title, the item's name: hosts would show the id, and screen
  // readers would say it.
  if (n == "Title") return g_variant_new_string(self->title_or_name().c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string(self->icon_name.c_str());
  if (n == "IconThemePath") return g_variant_new_string(self->icon_dir.c_str());
  if (n == "IconPixmap") return self->pixmaps();
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
  if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
    return g_variant_new_string("");
  // The four parts are an icon name, icon pixmaps, a heading and a longer text; only the heading
  // is filled.
  if (n == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->title_or_name().c_str(), "");
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(self->menu ? self->menu_path.c_str() : kNoMenu);
  // The title alone, without the fallback to the name: an item without a title has an empty label.
  if (n == "XAyatanaLabel" || n == "XAyatanaLabelGuide") return g_variant_new_string(self->title.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Runs again whenever the watcher's name gets a new owner, so an item comes back after the watcher
// restarts. `hosted` does not change here but when the reply reaches on_registered.
void StatusNotifier::State::on_watcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<State*>(data);
  // Registered by object path: the watcher takes our unique name from the call.
  g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", self->path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         self->cancel.get(), on_registered, self);
}

void StatusNotifier::State::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Cancelled: the item is gone already.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // `data` may be read only after the cancelled case has returned: the destructor cancels the
  // call, and this callback can run once State has been freed.
  auto* self = static_cast<State*>(data);
  if (error) {
    log::warning("tray", "the status item was not registered: ", error->message);
    self->set_hosted(false);
    return;
  }
  self->set_hosted(true);
}

void StatusNotifier::State::on_no_watcher(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<State*>(data)->set_hosted(false);
}

void StatusNotifier::State::on_entry(DbusmenuMenuitem* item, guint, State* self) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "entry-id"));
  // `choose` receives a std::string made from `id`, so the text stays valid even if the handler
  // replaces the menu and with it this item.
  if (id && self->handlers.choose) self->handlers.choose(id);
}

// Appends the entries to `parent` in order. A submenu's children are built by recursion before the
// submenu itself is appended.
void StatusNotifier::State::build(DbusmenuMenuitem* parent, const std::vector<MenuEntry>& menu) {
  for (const auto& entry : menu) {
    Ref<DbusmenuMenuitem> held = adopt(dbusmenu_menuitem_new());  // till the parent holds it
    DbusmenuMenuitem* item = held.get();
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        break;
      case MenuEntry::Kind::check:
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                         : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        break;
      case MenuEntry::Kind::submenu:
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        build(item, entry.children);
        break;
      case MenuEntry::Kind::item:
        break;
    }
    if (entry.kind != MenuEntry::Kind::separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    }
    if (entry.kind == MenuEntry::Kind::item || entry.kind == MenuEntry::Kind::check) {
      // The item owns a copy of the id, freed with it, because `menu` belongs to the caller and
      // may be gone by the time on_entry reads the id.
      g_object_set_data_full(G_OBJECT(item), "entry-id", g_strdup(entry.id.c_str()), g_free);
      connect<EntryActivated>(item, on_entry, this);
      entries[entry.id] = item;
    }
    dbusmenu_menuitem_child_append(parent, item);
  }
}

// `handlers.hosted` can be called with false before the constructor returns, when there is no
// session bus or the export fails. The object then exists but stays unhosted, and its methods can
// still be called.
StatusNotifier::StatusNotifier(const StatusItemDefinition& definition, Handlers handlers)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.handlers = std::move(handlers);
  s.serial = next_serial();
  const char* program = g_get_prgname();
  s.id = std::string(program ? program : "app") + "-" + std::to_string(s.serial);
  s.path = "/StatusNotifierItem/" + std::to_string(s.serial);
  s.menu_path = s.path + "/Menu";
  s.title = definition.title;
  s.name = definition.name;
  const Image& icon = definition.icon;
  // The bytes must match the size exactly, 16 for a 2 by 2 icon; otherwise the item has neither
  // pixmap nor icon file. The cast comes first so that the product is not worked out in int.
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    s.width = icon.width;
    s.height = icon.height;
    s.argb.resize(icon.rgba.size());
    // Moves alpha to the front of each pixel: R, G, B, A of 10, 20, 30, 255 becomes 255, 10, 20,
    // 30.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      s.argb[i] = icon.rgba[i + 3];
      s.argb[i + 1] = icon.rgba[i];
      s.argb[i + 2] = icon.rgba[i + 1];
      s.argb[i + 3] = icon.rgba[i + 2];
    }
    s.write_icon(icon);
  }

  g_autoptr(GError) error = nullptr;
  s.bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!s.bus) {
    s.set_hosted(false);  // no session bus: nothing to register with
    return;
  }
  // Done before the export, so that the first host to read `Menu` already gets the menu's path.
  if (!definition.menu.empty()) set_menu(definition.menu);
  static const GDBusInterfaceVTable vtable = {State::on_method, State::on_property, nullptr, {}};
  s.object = g_dbus_connection_register_object(s.bus.get(), s.path.c_str(), introspection()->interfaces[0],
                                               &vtable, &s, nullptr, &error);
  if (!s.object) {
    log::warning("tray", "the status item was not exported: ", error ? error->message : "no reason given");
    s.set_hosted(false);
    return;
  }
  s.cancel = adopt(g_cancellable_new());
  // Watched last: a watcher that is already running leads to registration, after which hosts read
  // the properties, so the object must be there by then.
  s.watch = g_bus_watch_name_on_connection(s.bus.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           State::on_watcher, State::on_no_watcher, &s, nullptr);
}

StatusNotifier::~StatusNotifier() {
  State& s = *state_;
  // Cancelling comes first, so that a registration still under way finishes as cancelled and
  // leaves State alone. The watch and the object go while `bus` is still held, since unregistering
  // needs the connection. `handlers.hosted` is not called from here.
  if (s.cancel) g_cancellable_cancel(s.cancel.get());
  s.cancel.reset();
  if (s.watch) g_bus_unwatch_name(s.watch);
  if (s.object) g_dbus_connection_unregister_object(s.bus.get(), s.object);
  s.menu.reset();
  s.root.reset();
  s.bus.reset();
  if (!s.icon_dir.empty()) {
    g_autofree gchar* file = g_build_filename(s.icon_dir.c_str(), (s.icon_name + ".png").c_str(), nullptr);
    g_unlink(file);
  }
}

void StatusNotifier::set_title(const std::string& title) {
  State& s = *state_;
  if (title == s.title) return;
  s.title = title;
  s.emit("NewTitle");
  s.emit("NewToolTip");
  // The label signal carries its values, the label and its guide, unlike the two above, after
  // which a host reads the property again.
  s.emit("XAyatanaNewLabel", g_variant_new("(ss)", title.c_str(), title.c_str()));
}

void StatusNotifier::set_menu(const std::vector<MenuEntry>& menu) {
  State& s = *state_;
  if (!s.bus) return;
  s.entries.clear();
  // Keeps the previous tree until the function ends, by which time the server has been given the
  // new root. The server itself is made once and stays at its path; later calls only change its
  // root.
  Ref<DbusmenuMenuitem> old = std::move(s.root);
  s.root = adopt(dbusmenu_menuitem_new());
  s.build(s.root.get(), menu);
  if (!s.menu) s.menu = adopt(dbusmenu_server_new(s.menu_path.c_str()));
  dbusmenu_server_set_root(s.menu.get(), s.root.get());
}

void StatusNotifier::set_checked(const std::string& entry_id, bool checked) {
  auto it = state_->entries.find(entry_id);
  // An id that is not in the present menu is ignored, which includes ids from a menu since
  // replaced.
  if (it == state_->entries.end()) return;
  dbusmenu_menuitem_property_set_int(
      it->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
      checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

// False until a watcher has accepted the registration, which takes a turn of the main loop after
// construction at the earliest.
bool StatusNotifier::hosted() const { return state_->hosted; }

}  // namespace dorvelle::platform
