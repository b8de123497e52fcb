#!/usr/bin/python3
"""A desktop notification server (org.freedesktop.Notifications) on the
session bus, for tests: answers Notify with ids 1, 2, ... and logs each one
as a JSON line {"Notify": id, "summary", "body", "actions", "hints"}; a line
"click <id> [action]" on its standard input sends ActionInvoked for that
notice as a user's click does (action "default" unless named)."""
import argparse
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
</method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/>
</method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

parser = argparse.ArgumentParser()
parser.add_argument("--log", required=True)
ARGS = parser.parse_args()
LOOP = GLib.MainLoop()
LAST = [0]


def log(line):
    with open(ARGS.log, "a") as f:
        f.write(line + "\n")


def plain(value):
    """Hints as JSON: variants unpacked, bytes left out."""
    return {k: v for k, v in value.items() if isinstance(v, (str, int, float, bool))}


def call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "sound"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))
    elif method == "Notify":
        LAST[0] += 1
        _app, _replaces, _icon, summary, body, actions, hints, _timeout = args
        log(json.dumps({"Notify": LAST[0], "summary": summary, "body": body, "actions": list(actions),
                        "hints": plain(hints)}))
        invocation.return_value(GLib.Variant("(u)", (LAST[0],)))
    else:
        log(json.dumps({method: list(args)}))
        invocation.return_value(None)


def command(channel, _condition, bus):
    line = channel.readline()
    if not line:
        LOOP.quit()
        return False
    words = line.split()
    if words and words[0] == "click" and len(words) >= 2:
        action = words[2] if len(words) > 2 else "default"
        bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (int(words[1]), action)))
        bus.flush_sync(None)
        log(json.dumps({"clicked": int(words[1]), "action": action}))
    elif words and words[0] == "quit":
        LOOP.quit()
    return True


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], call, None, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", (NAME, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    log("ready " + NAME + " pid " + str(os.getpid()))
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, command, bus)
    LOOP.run()


main()
