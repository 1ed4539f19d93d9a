#!/usr/bin/python3
# atspi-find.py [--text] APPLICATION ROLE NAME-PATTERN: where a control of a running
# application is on the screen, as its accessibility tree says. Walks the tree of the
# application named APPLICATION on the desktop's accessibility bus and prints, as JSON
# ({"x", "y", "width", "height", "name"}, screen pixels), the first element whose role
# name is ROLE (for instance "push button") and whose name matches the regular expression
# NAME-PATTERN and that is shown with a size. With --text, the JSON also holds "text": what
# the element and everything in it say, one line per element that has text of its own (a
# document's paragraphs, its buttons), in the tree's order. Exit status 1 when there is
# none (yet), 2 on bad usage.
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
                return {"x": box.x, "y": box.y, "width": box.width, "height": box.height, "name": node.get_name(), "node": node}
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


# Stands for a child element inside an element's own text.
EMBEDDED = "\ufffc"


def text_of(node, lines, depth=0):
    if depth > MAX_DEPTH:
        return
    try:
        if "Text" in node.get_interfaces():
            own = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)).replace(EMBEDDED, "").strip()
            if own:
                lines.append(own)
        count = node.get_child_count()
    except Exception:  # an element going away while it is read
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child:
            text_of(child, lines, depth + 1)


def main():
    args = sys.argv[1:]
    with_text = bool(args) and args[0] == "--text"
    if with_text:
        args = args[1:]
    if len(args) != 3:
        print("usage: atspi-find.py [--text] APPLICATION ROLE NAME-PATTERN", file=sys.stderr)
        return 2
    application, role, pattern = args[0], args[1], re.compile(args[2])
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != application:
            continue
        found = find(app, role, pattern)
        if found:
            if with_text:
                lines = []
                text_of(found.pop("node"), lines)
                found["text"] = "\n".join(lines)
            found.pop("node", None)
            print(json.dumps(found))
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
