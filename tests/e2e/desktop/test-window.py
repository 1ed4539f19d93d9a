#!/usr/bin/python3
# A GTK window for the screen-watch tests: its title, its text and whether it shows a
# password field follow a small control file, re-read ten times a second, so a test
# changes what the window shows by rewriting that file. Each line of the file is
# "key=value": title, text (with \n for line breaks), password (1 shows a password
# field holding the value of secret), rows (that many more lines of text, each a label
# of its own in a scrolled pane, as an ordinary window has), lines (a text view of that
# many lines, scrolled to its end, as an editor shows a long file), version (written to
# CONTROL-FILE.shown once the window shows that version, scrolled where it should be).
# The application gives the accessibility bus the name in TEST_WINDOW_NAME, when set.
# Prints "ready" once the window is mapped.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

control = sys.argv[1]
if os.environ.get("TEST_WINDOW_NAME"):
    GLib.set_prgname(os.environ["TEST_WINDOW_NAME"])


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
box.pack_start(label, False, False, 0)
box.pack_start(password, False, False, 0)
rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
rows_pane = Gtk.ScrolledWindow()
rows_pane.add(rows)
box.pack_start(rows_pane, True, True, 0)
view = Gtk.TextView()
view.set_editable(False)
view_pane = Gtk.ScrolledWindow()
view_pane.add(view)
box.pack_start(view_pane, True, True, 0)
words = "tide moon harbour chart depth current pilot beacon channel anchor".split()
window.add(box)
window.set_default_size(640, 400)
window.connect("destroy", Gtk.main_quit)
last = {}
pending = None  # the version to announce once the text view shows its end


def announce_shown(version):
    shown = control + ".shown"
    with open(shown + ".tmp", "w", encoding="utf-8") as f:
        f.write(version)
    os.replace(shown + ".tmp", shown)


def settle():
    # A long text is laid out a piece at a time: the view is moved to its end until it
    # stays there, and only then is the version announced.
    global pending
    if pending is None:
        return True
    adjustment = view_pane.get_vadjustment()
    end = adjustment.get_upper() - adjustment.get_page_size()
    if not view_pane.get_visible() or (end > 0 and adjustment.get_value() >= end - 1):
        announce_shown(pending)
        pending = None
    else:
        view.scroll_to_iter(view.get_buffer().get_end_iter(), 0, False, 0, 1)
        adjustment.set_value(end)
    return True


def apply():
    global last, pending
    values = read_control()
    if values != last:
        last = values
        window.set_title(values.get("title", ""))
        label.set_text(values.get("text", ""))
        password.set_text(values.get("secret", ""))
        password.set_visible(values.get("password", "0") == "1")
        for row in rows.get_children():
            rows.remove(row)
        count = int(values.get("rows", "0") or "0")
        for n in range(count):
            line = " ".join(words[(n + k) % len(words)] for k in range(12))
            row = Gtk.Label(label="Row %d: %s." % (n, line))
            row.show()
            rows.pack_start(row, False, False, 0)
        rows_pane.set_visible(count > 0)
        lines = int(values.get("lines", "0") or "0")
        view.get_buffer().set_text("\n".join("Line %d of the harbour log: %s." % (n, words[n % len(words)])
                                             for n in range(lines)))
        view_pane.set_visible(lines > 0)
        pending = values.get("version", "")
        if lines == 0:
            announce_shown(pending)
            pending = None
    return True


apply()
window.show_all()
password.set_visible(last.get("password", "0") == "1")
rows_pane.set_visible(int(last.get("rows", "0") or "0") > 0)
view_pane.set_visible(int(last.get("lines", "0") or "0") > 0)
window.present()


def announce():
    print("ready", flush=True)
    return False


GLib.timeout_add(100, apply)
GLib.timeout_add(100, settle)
GLib.timeout_add(300, announce)
Gtk.main()
