/*
 * Supplies the fixed names a tray item uses on the session bus and the XML description of its
 * interface, which introspection() turns into the node info that GDBus works with. The XML is the
 * contract: the values and signal arguments handed to GDBus have to fit the signatures written
 * there. The parsed form is built on first use and shared by all callers from then on.
 */
#pragma once
// The StatusNotifierItem protocol as this item speaks it on the session bus:
// the names it meets and the interface it exports.
#include <gio/gio.h>

namespace dorvelle::platform::sni {

inline constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// Has to stay equal to the interface name inside kIntrospection, or a lookup by this name in the
// parsed node finds nothing.
inline constexpr char kItem[] = "org.kde.StatusNotifierItem";
// What hosts take for "this item has no menu".
inline constexpr char kNoMenu[] = "/NO_DBUSMENU";

// Every property is read-only. NewStatus and XAyatanaNewLabel carry arguments; the other signals
// carry none, so a host has to read the property again to learn the new value.
inline constexpr char kIntrospection[] = R"(<node>
<interface name='org.kde.StatusNotifierItem'>
  <property name='Category' type='s' access='read'/>
  <property name='Id' type='s' access='read'/>
  <property name='Title' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='WindowId' type='i' access='read'/>
  <property name='IconName' type='s' access='read'/>
  <property name='IconThemePath' type='s' access='read'/>
  <property name='IconPixmap' type='a(iiay)' access='read'/>
  <property name='OverlayIconName' type='s' access='read'/>
  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
  <property name='AttentionIconName' type='s' access='read'/>
  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
  <property name='AttentionMovieName' type='s' access='read'/>
  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
  <property name='ItemIsMenu' type='b' access='read'/>
  <property name='Menu' type='o' access='read'/>
  <property name='XAyatanaLabel' type='s' access='read'/>
  <property name='XAyatanaLabelGuide' type='s' access='read'/>
  <method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
  <method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
  <method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
  <method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>
  <method name='ProvideXdgActivationToken'><arg type='s' direction='in'/></method>
  <signal name='NewTitle'/>
  <signal name='NewIcon'/>
  <signal name='NewAttentionIcon'/>
  <signal name='NewOverlayIcon'/>
  <signal name='NewToolTip'/>
  <signal name='NewStatus'><arg type='s'/></signal>
  <signal name='XAyatanaNewLabel'><arg type='s'/><arg type='s'/></signal>
</interface>
</node>)";

inline GDBusNodeInfo* introspection() {
  // The static is initialised once, even with several threads calling, and keeps its reference for
  // the life of the process, so callers must not unref it. No GError is taken: XML that fails to
  // parse gives null on this and each later call.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

}  // namespace dorvelle::platform::sni
