#!/usr/bin/python3
"""Walks an application's whole accessibility tree again and again, as a
screen reader does that keeps its view of the screen up to date: every
object's children, name, role, description, states, extents and actions.
Tests call it through nimbar::test::AtspiSession::walk.

    atspi_walker.py APP --seconds S

APP is --app NAME and/or --pid PID, as for atspi_driver.py. Objects that go
away while they are read are skipped; the application itself going away
(it crashed, or quit) ends the walk with a failure.

Prints one JSON object: {"ok": true, "walks": N, "objects": M} (M objects
read over all N whole walks) or {"ok": false, "error": "..."}; the exit
status is 0 or 1 accordingly.
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from atspi_driver import (  # noqa: E402
    CALL_TIMEOUT_MS, Atspi, Failure, GLib, describe, find_application, pump, walk)

# Finding the application again after a window of it closed or opened.
FIND_S = 5.0


def locate(args):
    deadline = time.monotonic() + FIND_S
    while True:
        pump()
        try:
            return find_application(args.app, args.pid)[0]
        except (Failure, GLib.GError):
            if time.monotonic() >= deadline:
                raise
        time.sleep(0.05)


def walk_once(app):
    """Reads every object below the application; how many there were."""
    count = 0
    for node in walk(app):
        describe(node)
        count += 1
    return count


def main(argv):
    parser = argparse.ArgumentParser(prog="atspi_walker.py")
    parser.add_argument("--app")
    parser.add_argument("--pid", type=int)
    parser.add_argument("--seconds", type=float, required=True)
    args = parser.parse_args(argv)
    if args.app is None and args.pid is None:
        parser.error("pass --app or --pid")
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    walks = objects = 0
    end = time.monotonic() + args.seconds
    try:
        while time.monotonic() < end:
            app = locate(args)
            # Read the tree afresh each time, not from what was cached.
            try:
                app.clear_cache()
            except (GLib.GError, AttributeError):
                pass
            objects += walk_once(app)
            walks += 1
        result = {"ok": True, "walks": walks, "objects": objects}
    except (Failure, GLib.GError) as failure:
        result = {"ok": False, "error": "after %d walks: %s" % (walks, failure)}
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0 if result["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
