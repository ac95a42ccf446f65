#!/usr/bin/env python3
"""Makes one file's large thumbnail with GNOME's thumbnail factory and saves it in the thumbnail
cache, as GNOME Files does: the factory picks the thumbnailer registered for the type and runs it in
its sandbox. Usage: gnome_thumbnail_factory.py FILE MIME_TYPE

Prints the saved thumbnail's path. Exits 3 when the factory itself is not installed, 1 when it
made no thumbnail (saying why)."""
import os
import sys

try:
    import gi

    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import Gio, GLib, GnomeDesktop
except (ImportError, ValueError) as missing:
    print(f"GNOME's thumbnail factory is not installed (python3-gi, gir1.2-gnomedesktop-3.0): {missing}",
          file=sys.stderr)
    sys.exit(3)


def main(path, mime_type):
    uri = Gio.File.new_for_path(path).get_uri()
    mtime = int(os.stat(path).st_mtime)
    size = GnomeDesktop.DesktopThumbnailSize.LARGE
    factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
    if not factory.can_thumbnail(uri, mime_type, mtime):
        print(f"the factory has no thumbnailer for {mime_type}", file=sys.stderr)
        return 1
    try:
        picture = factory.generate_thumbnail(uri, mime_type, None)
    except GLib.Error as failure:
        print(f"the thumbnailer failed: {failure.message}", file=sys.stderr)
        return 1
    if picture is None:
        print("the thumbnailer made no picture", file=sys.stderr)
        return 1
    factory.save_thumbnail(picture, uri, mtime, None)
    print(GnomeDesktop.desktop_thumbnail_path_for_uri(uri, size))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
