#!/usr/bin/python3
# A freedesktop notification server for tests, on the session bus it is
# given: it prints each call as a JSON line ({"ready"}, {"notify": ...}) and
# takes lines on stdin: "inhibit true|false" sets its Inhibited property,
# "invoke ID ACTION" picks an action of a notification shown.
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <property name="Inhibited" type="b" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

state = {"inhibited": False, "next": 0, "bus": None}


def say(record):
    print(json.dumps(record), flush=True)


def on_call(bus, sender, path, interface, method, params, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        if replaces:
            nid = replaces
        else:
            state["next"] += 1
            nid = state["next"]
        say({"notify": {"id": nid, "app_name": app, "replaces": replaces, "icon": icon, "summary": summary,
                        "body": body, "actions": actions, "hints": hints, "timeout": timeout}})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("test", "dorvelle", "1", "1.2")))


def on_property(bus, sender, path, interface, name):
    return GLib.Variant("b", state["inhibited"])


def on_bus(bus, name):
    state["bus"] = bus
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, on_call, on_property, None)


def on_line(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    bus = state["bus"]
    if words[:1] == ["inhibit"]:
        state["inhibited"] = words[1] == "true"
        changed = GLib.Variant("(sa{sv}as)", (NAME, {"Inhibited": GLib.Variant("b", state["inhibited"])}, []))
        bus.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged", changed)
        say({"inhibited": state["inhibited"]})
    elif words[:1] == ["invoke"]:
        nid = int(words[1])
        bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, words[2])))
        bus.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        say({"invoked": [nid, words[2]]})
    return True


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: say({"ready": True}), lambda *_: (say({"lost": True}), loop.quit()))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
