#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as res/launcher.ico: one 32-bit RGBA PNG image for
each of 16, 24, 32, 48, 64, 128 and 256 pixels. Standard library only; run it again after a
change to the drawing and commit the result.

The drawing: a rounded square with a dusk gradient (teal at the top, indigo below) and a pale
gold "V" of two strokes meeting at the bottom, with a small diamond above the opening."""
import math
import pathlib
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4  # samples per pixel edge, for smooth edges

TOP = (23, 128, 140)
BOTTOM = (44, 36, 110)
MARK = (250, 236, 196)
CORNER = 0.2  # corner radius, as a share of the side
MARGIN = 0.03


def in_rounded_square(x, y):
    lo, hi = MARGIN, 1 - MARGIN
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + CORNER), hi - CORNER)
    cy = min(max(y, lo + CORNER), hi - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def in_mark(x, y):
    half_width = 0.085
    if segment_distance(x, y, 0.27, 0.33, 0.5, 0.77) <= half_width:
        return True
    if segment_distance(x, y, 0.73, 0.33, 0.5, 0.77) <= half_width:
        return True
    return abs(x - 0.5) + abs(y - 0.27) <= 0.075  # the diamond


def pixel(size, px, py):
    """Premultiplied coverage of background and mark over the samples of one pixel."""
    r = g = b = a = 0.0
    n = SUPERSAMPLE
    for sy in range(n):
        for sx in range(n):
            x = (px + (sx + 0.5) / n) / size
            y = (py + (sy + 0.5) / n) / size
            if not in_rounded_square(x, y):
                continue
            if in_mark(x, y):
                color = MARK
            else:
                color = tuple(t + (u - t) * y for t, u in zip(TOP, BOTTOM))
            r, g, b, a = r + color[0], g + color[1], b + color[2], a + 1
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / (n * n)))


def png(size):
    rows = b"".join(
        b"\x00" + bytes(c for px in range(size) for c in pixel(size, px, py)) for py in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    target = pathlib.Path(__file__).with_name("launcher.ico")
    target.write_bytes(ico([(size, png(size)) for size in SIZES]))
    print(f"wrote {target}")
