#!/usr/bin/python3
# A GTK window for the screen-watch tests: its title, its text and whether it shows a
# password field follow a small control file, re-read ten times a second, so a test
# changes what the window shows by rewriting that file. Each line of the file is
# "key=value": title, text (with \n for line breaks), password (1 shows a password
# field holding the value of secret), version (written to CONTROL-FILE.shown once the
# window shows that version), rows (that many more lines of text, each a label of its
# own, as an ordinary window has). Prints "ready" once the window is mapped.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

control = sys.argv[1]


def read_control():
    values = {}
    try:
        with open(control, encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                values[key] = value.replace("\\n", "\n")
    except FileNotFoundError:
        pass
    return values


window = Gtk.Window()
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
label = Gtk.Label()
label.set_selectable(False)
password = Gtk.Entry()
password.set_visibility(False)
box.pack_start(label, True, True, 0)
box.pack_start(password, False, False, 0)
rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.pack_start(rows, False, False, 0)
words = "tide moon harbour chart depth current pilot beacon channel anchor".split()
window.add(box)
window.set_default_size(640, 400)
window.connect("destroy", Gtk.main_quit)
last = {}


def apply():
    global last
    values = read_control()
    if values != last:
        last = values
        window.set_title(values.get("title", ""))
        label.set_text(values.get("text", ""))
        password.set_text(values.get("secret", ""))
        password.set_visible(values.get("password", "0") == "1")
        for row in rows.get_children():
            rows.remove(row)
        for n in range(int(values.get("rows", "0") or "0")):
            line = " ".join(words[(n + k) % len(words)] for k in range(12))
            row = Gtk.Label(label="Row %d: %s." % (n, line))
            row.show()
            rows.pack_start(row, False, False, 0)
        shown = control + ".shown"
        with open(shown + ".tmp", "w", encoding="utf-8") as f:
            f.write(values.get("version", ""))
        os.replace(shown + ".tmp", shown)
    return True


apply()
window.show_all()
password.set_visible(last.get("password", "0") == "1")
window.present()


def announce():
    print("ready", flush=True)
    return False


GLib.timeout_add(100, apply)
GLib.timeout_add(300, announce)
Gtk.main()
