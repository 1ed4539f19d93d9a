#!/usr/bin/python3
# atspi-find.py APPLICATION ROLE NAME-PATTERN: where a control of a running application is
# on the screen, as its accessibility tree says. Walks the tree of the application named
# APPLICATION on the desktop's accessibility bus and prints, as JSON ({"x", "y", "width",
# "height", "name"}, screen pixels), the first element whose role name is ROLE (for
# instance "push button") and whose name matches the regular expression NAME-PATTERN
# and that is shown with a size. Exit status 1 when there is none (yet), 2 on bad usage.
import json
import re
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def find(node, role, pattern, depth=0):
    if depth > MAX_DEPTH:
        return None
    try:
        if node.get_role_name() == role and pattern.search(node.get_name() or ""):
            box = node.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                return {"x": box.x, "y": box.y, "width": box.width, "height": box.height, "name": node.get_name()}
        count = node.get_child_count()
    except Exception:  # an element going away while it is read
        return None
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        found = child and find(child, role, pattern, depth + 1)
        if found:
            return found
    return None


def main():
    if len(sys.argv) != 4:
        print("usage: atspi-find.py APPLICATION ROLE NAME-PATTERN", file=sys.stderr)
        return 2
    application, role, pattern = sys.argv[1], sys.argv[2], re.compile(sys.argv[3])
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != application:
            continue
        found = find(app, role, pattern)
        if found:
            print(json.dumps(found))
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
