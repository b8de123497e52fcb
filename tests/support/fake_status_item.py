#!/usr/bin/python3
"""A desktop status item (StatusNotifierItem) on the session bus, for tests.

One connection, one item: it owns a name, serves its properties, its
Activate and ContextMenu and an optional dbusmenu, registers with the
watcher when asked, and writes every call it gets to a log file, one line
each. Lines on standard input change it ("status Passive", "title Other",
"quit")."""
import argparse
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ITEM_XML = """<node><interface name="{iface}">
<method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
<property name="Id" type="s" access="read"/><property name="Title" type="s" access="read"/>
<property name="Status" type="s" access="read"/><property name="Category" type="s" access="read"/>
<property name="IconName" type="s" access="read"/><property name="IconThemePath" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionIconName" type="s" access="read"/>
<property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/><property name="Menu" type="o" access="read"/>
<signal name="NewIcon"/><signal name="NewAttentionIcon"/><signal name="NewTitle"/><signal name="NewToolTip"/>
<signal name="NewStatus"><arg type="s"/></signal>
</interface></node>"""

MENU_XML = """<node><interface name="com.canonical.dbusmenu">
<method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
<arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
<method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
<arg type="u" direction="in"/></method>
<method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>"""


def log(line):
    with open(ARGS.log, "a") as f:
        f.write(line + "\n")


def pixmaps(spec):
    """"WxH:AARRGGBB,..." as a(iiay), ARGB in network byte order."""
    out = []
    for part in filter(None, (spec or "").split(",")):
        size, _, color = part.partition(":")
        w, h = (int(v) for v in size.split("x"))
        argb = bytes.fromhex(color or "ffffffff")
        data = argb * (w * h)
        if ARGS.short_pixmap:
            data = data[:-4]
        out.append((w, h, data))
    return GLib.Variant("a(iiay)", out)


def menu_node(node):
    props = {}
    for key, sig in (("label", "s"), ("type", "s"), ("toggle-type", "s"), ("enabled", "b"),
                     ("visible", "b"), ("toggle-state", "i")):
        if key in node:
            props[key] = GLib.Variant(sig, node[key])
    children = [GLib.Variant("(ia{sv}av)", menu_node(c)) for c in node.get("children", [])]
    return (node.get("id", 0), props, children)


def deep(levels):
    node = {"id": levels, "label": "level %d" % levels}
    for i in range(levels - 1, 0, -1):
        node = {"id": i, "label": "level %d" % i, "children": [node]}
    return {"id": 0, "children": [node]}


def many(count):
    return {"id": 0, "children": [{"id": i + 1, "label": "entry %d" % (i + 1)} for i in range(count)]}


class Item:
    def __init__(self, bus):
        self.bus = bus
        self.state = {"Title": ARGS.title, "Status": ARGS.status, "ToolTipTitle": ARGS.tooltip_title,
                      "ToolTipText": ARGS.tooltip_text}
        if ARGS.menu_json:
            with open(ARGS.menu_json) as f:
                self.layout = json.load(f)
        elif ARGS.menu_deep:
            self.layout = deep(ARGS.menu_deep)
        elif ARGS.menu_many:
            self.layout = many(ARGS.menu_many)
        else:
            self.layout = None

    def prop(self, name):
        s = self.state
        values = {
            "Id": GLib.Variant("s", ARGS.id), "Title": GLib.Variant("s", s["Title"]),
            "Status": GLib.Variant("s", s["Status"]), "Category": GLib.Variant("s", "ApplicationStatus"),
            "IconName": GLib.Variant("s", ARGS.icon_name), "IconThemePath": GLib.Variant("s", ""),
            "IconPixmap": pixmaps(ARGS.pixmap), "AttentionIconName": GLib.Variant("s", ""),
            "AttentionIconPixmap": pixmaps(ARGS.attention_pixmap),
            "ToolTip": GLib.Variant("(sa(iiay)ss)", ("", [], s["ToolTipTitle"], s["ToolTipText"])),
            "ItemIsMenu": GLib.Variant("b", ARGS.item_is_menu), "Menu": GLib.Variant("o", ARGS.menu),
        }
        return values.get(name)

    def call(self, conn, sender, path, iface, method, params, invocation):
        args = params.unpack()
        log(" ".join([method] + [str(a) for a in args]))
        if iface == "com.canonical.dbusmenu":
            if method == "GetLayout":
                invocation.return_value(GLib.Variant("(u(ia{sv}av))", (1, menu_node(self.layout or {"id": 0}))))
            elif method == "AboutToShow":
                invocation.return_value(GLib.Variant("(b)", (False,)))
            else:
                invocation.return_value(None)
            return
        if method == "Activate" and ARGS.activate_error:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "no primary action")
            return
        invocation.return_value(None)

    def get(self, conn, sender, path, iface, name):
        log("Get " + name)
        return self.prop(name)

    def emit(self, signal, args=None):
        self.bus.emit_signal(None, "/StatusNotifierItem", ARGS.interface, signal, args)

    def command(self, channel, _condition):
        line = channel.readline()
        if not line:
            LOOP.quit()
            return False
        word, _, rest = line.strip().partition(" ")
        if word == "quit":
            LOOP.quit()
        elif word == "status":
            self.state["Status"] = rest
            self.emit("NewStatus", GLib.Variant("(s)", (rest,)))
        elif word == "title":
            self.state["Title"] = rest
            self.emit("NewTitle")
        elif word == "quiet":
            self.emit("NewTitle")
        return True


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    item = Item(bus)
    node = Gio.DBusNodeInfo.new_for_xml(ITEM_XML.format(iface=ARGS.interface))
    paths = ["/StatusNotifierItem"] + ["/StatusNotifierItem/%d" % k for k in range(1, ARGS.count)]
    for path in paths:
        bus.register_object(path, node.interfaces[0], item.call, item.get, None)
    if ARGS.menu and ARGS.menu not in ("/", "/NO_DBUSMENU"):
        menu = Gio.DBusNodeInfo.new_for_xml(MENU_XML)
        bus.register_object(ARGS.menu, menu.interfaces[0], item.call, None, None)
    name = ARGS.name or bus.get_unique_name()
    if ARGS.name:
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (ARGS.name, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    if ARGS.register:
        for path in paths:
            entry = name if path == "/StatusNotifierItem" else name + path
            bus.call_sync(ARGS.register, "/StatusNotifierWatcher", ARGS.register, "RegisterStatusNotifierItem",
                          GLib.Variant("(s)", (entry,)), None, Gio.DBusCallFlags.NONE, 2000, None)
    log("ready " + name + " pid " + str(__import__("os").getpid()))
    if ARGS.silent:
        # Holds its name and never reads the bus again: every call to it
        # goes unanswered.
        while True:
            __import__("time").sleep(3600)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, item.command)
    LOOP.run()


parser = argparse.ArgumentParser()
parser.add_argument("--log", required=True)
parser.add_argument("--name", default="")
parser.add_argument("--register", default="", help="the watcher's name to register with")
parser.add_argument("--interface", default="org.kde.StatusNotifierItem")
parser.add_argument("--id", default="")
parser.add_argument("--title", default="")
parser.add_argument("--status", default="Active")
parser.add_argument("--icon-name", default="")
parser.add_argument("--pixmap", default="")
parser.add_argument("--short-pixmap", action="store_true", help="pixmap bytes one pixel short")
parser.add_argument("--attention-pixmap", default="")
parser.add_argument("--tooltip-title", default="")
parser.add_argument("--tooltip-text", default="")
parser.add_argument("--menu", default="/NO_DBUSMENU")
parser.add_argument("--menu-json", default="")
parser.add_argument("--menu-deep", type=int, default=0)
parser.add_argument("--menu-many", type=int, default=0)
parser.add_argument("--item-is-menu", action="store_true")
parser.add_argument("--activate-error", action="store_true")
parser.add_argument("--silent", action="store_true", help="never answer")
parser.add_argument("--count", type=int, default=1, help="items served by this one connection")
ARGS = parser.parse_args()
LOOP = GLib.MainLoop()
main()
