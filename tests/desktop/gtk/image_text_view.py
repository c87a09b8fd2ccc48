#!/usr/bin/python3
# A GTK 3 text view that pastes pictures the way GTK applications do: Ctrl+V asks the clipboard for an image
# through GTK's own image request (PNG, then JPEG, GIF, BMP; never TIFF), and puts it at the caret; text pastes
# as usual. Desktop tests read what arrived on standard output:
#
#   READY                                  once the view has the keyboard
#   TEXT <json string>                     the buffer's text (pictures left out), after every change
#   IMAGE <width> <height> <#rrggbb> <#rrggbb>  a picture was pasted: its size, its top-left and bottom-right pixel
#   NO-IMAGE                               the clipboard offered a picture, but none GTK could take
#   OFFERED <target> ...                   at each Ctrl+V, the clipboard's targets in the owner's order
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def pixel(pixbuf, x, y):
    data = pixbuf.get_pixels()
    offset = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return "#%02x%02x%02x" % (data[offset], data[offset + 1], data[offset + 2])


def main():
    window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "image text view")
    window.set_default_size(400, 300)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def on_changed(_buffer):
        start, end = buffer.get_bounds()
        say("TEXT " + json.dumps(buffer.get_text(start, end, False)))

    def on_image(_clipboard, pixbuf):
        if pixbuf is None:
            say("NO-IMAGE")
            return
        buffer.insert_pixbuf(buffer.get_iter_at_mark(buffer.get_insert()), pixbuf)
        width, height = pixbuf.get_width(), pixbuf.get_height()
        say("IMAGE %d %d %s %s" % (width, height, pixel(pixbuf, 0, 0), pixel(pixbuf, width - 1, height - 1)))

    def on_paste(text_view):
        available, targets = clipboard.wait_for_targets()
        say("OFFERED " + " ".join(target.name() for target in (targets or [])))
        if clipboard.wait_is_image_available():
            text_view.stop_emission_by_name("paste-clipboard")
            clipboard.request_image(on_image)

    ready = [False]

    def on_focus(_widget, _event):
        if not ready[0]:
            ready[0] = True
            say("READY")
        return False

    buffer.connect("changed", on_changed)
    view.connect("paste-clipboard", on_paste)
    view.connect("focus-in-event", on_focus)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
