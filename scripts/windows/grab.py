"""Saves an X window as PNG once it has been drawn:
  python3 grab.py WINDOW-ID OUT.png
The window is grabbed until two grabs half a second apart are the same and
not a single colour, or a minute has passed (then it fails)."""

import struct
import sys
import time
import zlib

from Xlib import X, display


def grab(dpy, window_id):
    window = dpy.create_resource_object("window", window_id)
    geometry = window.get_geometry()
    # The frame wine draws is the root's part of the picture: take the
    # window's rectangle from the root.
    origin = window.translate_coords(dpy.screen().root, 0, 0)
    x, y = -origin.x, -origin.y
    image = dpy.screen().root.get_image(x, y, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return geometry.width, geometry.height, image.data


def png(width, height, bgrx):
    rows = bytearray()
    for row in range(height):
        rows.append(0)
        line = bgrx[row * width * 4:(row + 1) * width * 4]
        for i in range(0, len(line), 4):
            rows += bytes((line[i + 2], line[i + 1], line[i]))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    window_id, out = int(sys.argv[1]), sys.argv[2]
    dpy = display.Display()
    deadline = time.monotonic() + 60
    last = None
    while time.monotonic() < deadline:
        shot = grab(dpy, window_id)
        pixels = shot[2]
        drawn = len(set(pixels[i:i + 3] for i in range(0, len(pixels), 4 * 97))) > 1
        if drawn and shot == last:
            with open(out, "wb") as f:
                f.write(png(*shot))
            return 0
        last = shot
        time.sleep(0.5)
    print(f"grab: window {window_id:#x} was not drawn within a minute", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
