#!/usr/bin/python3
"""An accessibility client for scripts/start-loop.sh: switches accessibility on for the session bus
it runs on, listens to every object event and walks the whole tree of every application on the
accessibility bus every 50 ms, as a screen reader does while an application starts. Runs until it is
killed. Errors of a single walk (an object gone while it is read) are ignored: the walk is the load,
not a check."""

import sys

import pyatspi
from gi.repository import GLib


def walk(node, depth=0):
    if node is None or depth > 64:
        return
    try:
        node.name
        node.getRole()
        node.getState().getStates()
        node.get_description()
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        walk(child, depth + 1)


def walk_desktop():
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            walk(desktop.getChildAtIndex(index))
    except Exception:
        pass
    return True


def on_event(event):
    try:
        source = event.source
        if source is not None:
            source.name
            source.getRole()
    except Exception:
        pass


def main():
    pyatspi.Registry.registerEventListener(on_event, "object:", "window:", "focus:")
    GLib.timeout_add(50, walk_desktop)
    sys.stdout.write("reader ready\n")
    sys.stdout.flush()
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
