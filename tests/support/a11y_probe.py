#!/usr/bin/python3
"""Reads the app through the accessibility bus, as a screen reader would.

Commands come in on stdin, one JSON object a line; every answer and every
event goes out on stdout, one JSON object a line:

  {"cmd": "find", "app": A, "role": R, "name": N}  -> {"reply": {...}} once it is there
  {"cmd": "press", ... as find}                      -> the object's first action done
  {"cmd": "focus", ... as find}                      -> the object asked to take focus
  {"cmd": "tree", "app": A}                          -> the app's objects (role, name, states)

Events: {"event": "focus", ...} for each object that gains focus, and
{"event": "live", ...} for each text or children change inside a live region
(the object itself, or one it sits in, says "live" or "container-live").
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def describe(acc):
    try:
        # States as they are now, not as the cache last heard them.
        acc.clearCache()
        states = acc.getState()
        return {
            "role": acc.getRoleName(),
            "name": acc.name or "",
            "app": acc.getApplication().name if acc.getApplication() else "",
            "focused": states.contains(pyatspi.STATE_FOCUSED),
            "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
            "expanded": states.contains(pyatspi.STATE_EXPANDED),
            "expandable": states.contains(pyatspi.STATE_EXPANDABLE),
            "showing": states.contains(pyatspi.STATE_SHOWING),
            "enabled": states.contains(pyatspi.STATE_ENABLED),
            "actions": action_names(acc),
        }
    except Exception as failure:  # an object that went away meanwhile
        return {"gone": str(failure)}


def action_names(acc):
    try:
        action = acc.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        return []


def attributes(acc):
    try:
        return dict(a.split(":", 1) for a in acc.getAttributes() if ":" in a)
    except Exception:
        return {}


def live_container(acc):
    """The live region an object belongs to, with its politeness, or None."""
    node, depth = acc, 0
    while node is not None and depth < 12:
        found = attributes(node)
        for key in ("live", "container-live"):
            if found.get(key) in ("polite", "assertive"):
                return {"politeness": found[key], "role": node.getRoleName(), "name": node.name or ""}
        try:
            node = node.parent
        except Exception:
            return None
        depth += 1
    return None


def text_of(acc):
    try:
        text = acc.queryText()
        return text.getText(0, -1)
    except Exception:
        return acc.name or ""


def on_focus(event):
    if event.detail1:
        say({"event": "focus", **describe(event.source)})


def on_change(event):
    live = live_container(event.source)
    changed = event.any_data if isinstance(event.any_data, str) else text_of(event.source)
    if live is None:
        child = event.any_data if hasattr(event.any_data, "getRoleName") else None
        say({
            "event": "change", "type": event.type, "text": changed, "role": event.source.getRoleName(),
            "attributes": attributes(event.source),
            "child": {"role": child.getRoleName(), "text": text_of(child), "attributes": attributes(child)} if child else None,
        })
        return
    say({"event": "live", "type": event.type, "text": changed, "source": text_of(event.source), **live})


def apps():
    desktop = pyatspi.Registry.getDesktop(0)
    return [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]


def walk(acc, depth=0):
    if acc is None or depth > 60:
        return
    yield acc
    try:
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def matches(acc, want):
    try:
        if want.get("role") and acc.getRoleName() != want["role"]:
            return False
        name = acc.name or ""
        if "name" in want and name != want["name"]:
            return False
        if "name_end" in want and not name.endswith(want["name_end"]):
            return False
        if want.get("showing"):
            acc.clearCache()
        if want.get("showing") and not acc.getState().contains(pyatspi.STATE_SHOWING):
            return False
        return True
    except Exception:
        return False


def find(want):
    for app in apps():
        if app is None or (want.get("app") and app.name != want["app"]):
            continue
        for acc in walk(app):
            if matches(acc, want):
                return acc
    return None


# Commands wait for what they look for: the tree fills in as the views load.
pending = []


def run(command):
    cmd = command["cmd"]
    if cmd == "tree":
        found = [describe(a) for app in apps() if app and app.name == command.get("app") for a in walk(app)]
        say({"reply": found, "id": command.get("id")})
        return True
    if cmd == "apps":
        say({"reply": [a.name for a in apps() if a], "id": command.get("id")})
        return True
    acc = find(command)
    if acc is None:
        return False
    if cmd == "press":
        acc.queryAction().doAction(0)
    elif cmd == "focus":
        acc.queryComponent().grabFocus()
    say({"reply": describe(acc), "id": command.get("id")})
    return True


def retry():
    for command in list(pending):
        if run(command):
            pending.remove(command)
    return True


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    command = json.loads(line)
    try:
        if not run(command):
            pending.append(command)
    except Exception as failure:
        say({"error": str(failure), "id": command.get("id")})
    return True


def main():
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    for kind in ("object:text-changed:insert", "object:children-changed:add", "object:property-change:accessible-name"):
        pyatspi.Registry.registerEventListener(on_change, kind)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.timeout_add(100, retry)
    say({"ready": True})
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
