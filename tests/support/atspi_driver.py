#!/usr/bin/python3
"""Drives an application through the accessibility bus (AT-SPI), as a screen
reader would. Tests call it through nimbar::test::AtspiSession.

    atspi_driver.py apps
    atspi_driver.py list  APP
    atspi_driver.py find  APP --role ROLE --name NAME [--timeout MS]
    atspi_driver.py press APP --role ROLE --name NAME [--timeout MS]

APP is --app NAME (the application's accessible name, exact), --pid PID, or
both. Roles are AT-SPI's role names ("push button", "toggle button", ...);
role and name match exactly. find and press only take a control that is
showing: the SHOWING state and a non-empty box on the screen, as a person
would see it; a hidden or zero-size control counts as not found. They fail
when more than one showing control matches. press invokes
the control's "Press" action, or the one --action names ("DoubleClick").

Prints one JSON object on standard output: {"ok": true, ...} or
{"ok": false, "error": "..."}; the exit status is 0 or 1 accordingly.
"""

import argparse
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# A call to an application that stopped answering fails after this long
# instead of D-Bus's default 25 seconds.
CALL_TIMEOUT_MS = 3000
MAX_DEPTH = 64
MAX_NODES = 20000
POLL_S = 0.05


class Failure(Exception):
    pass


def pump():
    """Lets libatspi take in the bus's pending signals (applications that
    came or went, children that changed)."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    found = []
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None:
                found.append((app, app.name or "", app.get_process_id()))
        except GLib.GError:
            continue  # went away while we looked
    return found


def find_application(name, pid):
    apps = applications()
    matches = [a for a in apps
               if (name is None or a[1] == name) and (pid is None or a[2] == pid)]
    if len(matches) == 1:
        # Read the tree afresh: what was cached may have changed since.
        optional(matches[0][0].clear_cache, None)
        return matches[0]
    seen = ", ".join("%s (pid %d)" % (n, p) for _, n, p in apps) or "none"
    wanted = " ".join(filter(None, [
        "named %s" % json.dumps(name, ensure_ascii=False) if name is not None else None,
        "with pid %d" % pid if pid is not None else None]))
    if not matches:
        raise Failure("no application %s on the accessibility bus; there: %s" % (wanted, seen))
    raise Failure("%d applications %s; pass the pid. There: %s" % (len(matches), wanted, seen))


def walk(root):
    """Every accessible below root (root included), depth first."""
    stack = [(root, 0)]
    count = 0
    while stack and count < MAX_NODES:
        node, depth = stack.pop()
        count += 1
        yield node
        if depth >= MAX_DEPTH:
            continue
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except GLib.GError:
            continue
        stack.extend((c, depth + 1) for c in reversed(children) if c is not None)


def optional(read, default):
    try:
        return read()
    except (GLib.GError, NotImplementedError, AttributeError):
        return default


def extents_of(node):
    component = optional(node.queryComponent, None)
    if component is None:
        return None
    box = optional(lambda: component.getExtents(pyatspi.DESKTOP_COORDS), None)
    if box is None:
        return None
    return {"x": box.x, "y": box.y, "width": box.width, "height": box.height}


def actions_of(node):
    action = optional(node.queryAction, None)
    if action is None:
        return []
    return optional(lambda: [action.getName(i) for i in range(action.nActions)], [])


def shows(states, extents):
    """On screen as a person sees it: the toolkit says SHOWING and the
    control covers at least one pixel."""
    if not (states and states.contains(pyatspi.STATE_SHOWING)):
        return False
    return bool(extents and extents["width"] > 0 and extents["height"] > 0)


def describe(node):
    states = optional(node.getState, None)
    extents = extents_of(node)
    showing = shows(states, extents)
    focused = bool(states and states.contains(pyatspi.STATE_FOCUSED))
    checked = bool(states and states.contains(pyatspi.STATE_CHECKED))
    return {
        "role": optional(node.getRoleName, ""),
        "name": optional(lambda: node.name, "") or "",
        "description": optional(lambda: node.description, "") or "",
        "id": optional(node.get_accessible_id, "") or "",
        "showing": showing,
        "focused": focused,
        "checked": checked,
        "extents": extents,
        "actions": actions_of(node),
    }


def matching(app, role, name, description=None):
    """The showing controls with exactly this role and name (and this
    description, when one is asked for), and how many hidden ones matched
    besides."""
    shown, hidden = [], 0
    for node in walk(app):
        if optional(lambda: node.name, None) != name:
            continue
        if optional(node.getRoleName, None) != role:
            continue
        if description is not None and (optional(lambda: node.description, "") or "") != description:
            continue
        if shows(optional(node.getState, None), extents_of(node)):
            shown.append(node)
        else:
            hidden += 1
    return shown, hidden


def find_control(args):
    app, _, _ = find_application(args.app, args.pid)
    shown, hidden = matching(app, args.role, args.name, args.description)
    what = "%s %s" % (args.role, json.dumps(args.name, ensure_ascii=False))
    if args.description is not None:
        what += " described %s" % json.dumps(args.description, ensure_ascii=False)
    if len(shown) == 1:
        return shown[0]
    if len(shown) > 1:
        where = "; ".join(json.dumps(extents_of(n)) for n in shown)
        raise Failure("%d showing controls %s: %s" % (len(shown), what, where))
    if hidden:
        raise Failure("%s is there but not showing (hidden or no size)" % what)
    raise Failure("no %s in the application" % what)


def polled(args, attempt):
    """attempt() until it succeeds or the time-out passes; the last failure
    when it never did."""
    deadline = time.monotonic() + max(args.timeout, 0) / 1000.0
    while True:
        pump()
        try:
            return attempt()
        except (Failure, GLib.GError) as failure:
            if time.monotonic() >= deadline:
                raise Failure(str(failure)) from None
        time.sleep(POLL_S)


def command_apps(_args):
    return {"apps": [{"name": n, "pid": p} for _, n, p in applications()]}


def command_list(args):
    app, name, pid = polled(args, lambda: find_application(args.app, args.pid))
    nodes = [describe(n) for n in walk(app)]
    return {"app": {"name": name, "pid": pid}, "nodes": nodes}


def command_find(args):
    return {"node": describe(polled(args, lambda: find_control(args)))}


def command_press(args):
    # Only finding the control is retried: an action that may have been
    # carried out is never invoked a second time.
    node = polled(args, lambda: find_control(args))
    action = optional(node.queryAction, None)
    names = actions_of(node)
    wanted = args.action.lower()
    index = next((i for i, n in enumerate(names) if n.lower() == wanted), None)
    if action is None or index is None:
        raise Failure("%s %s has no %s action (actions: %s)"
                      % (args.role, json.dumps(args.name, ensure_ascii=False), args.action, names))
    if not action.doAction(index):
        raise Failure("the application refused the %s action" % args.action)
    return {"node": describe(node)}


def parse(argv):
    parser = argparse.ArgumentParser(prog="atspi_driver.py")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("apps")
    for command in ("list", "find", "press"):
        p = sub.add_parser(command)
        p.add_argument("--app")
        p.add_argument("--pid", type=int)
        p.add_argument("--timeout", type=int, default=0)
        if command != "list":
            p.add_argument("--role", required=True)
            p.add_argument("--name", required=True)
            p.add_argument("--description")
        if command == "press":
            p.add_argument("--action", default="Press")
    args = parser.parse_args(argv)
    if args.command != "apps" and args.app is None and args.pid is None:
        parser.error("pass --app or --pid")
    return args


COMMANDS = {"apps": command_apps, "list": command_list,
            "find": command_find, "press": command_press}


def main(argv):
    args = parse(argv)
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    try:
        result = dict(ok=True, **COMMANDS[args.command](args))
    except (Failure, GLib.GError) as failure:
        result = {"ok": False, "error": str(failure)}
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0 if result["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
