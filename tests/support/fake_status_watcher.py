#!/usr/bin/python3
"""A tray's StatusNotifierWatcher on the session bus, for tests: owns the
watcher name (org.kde or, with --freedesktop, org.freedesktop), keeps the
registered items in their order, drops those whose name leaves the bus, and
logs every call, one line each."""
import argparse

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name="{name}">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
</interface></node>"""

parser = argparse.ArgumentParser()
parser.add_argument("--log", required=True)
parser.add_argument("--freedesktop", action="store_true")
parser.add_argument("items", nargs="*", help="entries registered from the start")
ARGS = parser.parse_args()
NAME = "org.freedesktop.StatusNotifierWatcher" if ARGS.freedesktop else "org.kde.StatusNotifierWatcher"
ITEMS = list(ARGS.items)


def log(line):
    with open(ARGS.log, "a") as f:
        f.write(line + "\n")


def call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    log(" ".join([method] + [str(a) for a in args]))
    if method == "RegisterStatusNotifierItem":
        entry = args[0] if args[0].startswith(":") or "." in args[0].split("/")[0] else sender + args[0]
        if entry not in ITEMS:
            ITEMS.append(entry)
        conn.emit_signal(None, "/StatusNotifierWatcher", NAME, "StatusNotifierItemRegistered",
                         GLib.Variant("(s)", (entry,)))
    invocation.return_value(None)


def get(conn, sender, path, iface, name):
    log("Get " + name)
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", ITEMS),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}.get(name)


def owner_changed(conn, sender, path, iface, signal, params):
    name, _old, new = params.unpack()
    if new:
        return
    for entry in list(ITEMS):
        if entry.split("/")[0] == name:
            ITEMS.remove(entry)
            log("dropped " + entry)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML.format(name=NAME))
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get, None)
bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                     None, Gio.DBusSignalFlags.NONE, owner_changed)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", (NAME, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
log("ready " + NAME)
GLib.MainLoop().run()
