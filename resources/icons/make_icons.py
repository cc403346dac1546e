#!/usr/bin/env python3
"""Draws the program's icons: a tiny random-dot stereogram of a raised square.

The dots repeat with a period of 8 pixels (6 on the 16-pixel icon) over the background and a
pixel less over the square in the middle, so the square stands out when viewed wall-eyed.
Writes plexidoscope-icon32.png and plexidoscope-icon16.png beside this script.
"""
import os
import random
import struct
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(size, period, seed):
    rnd = random.Random(seed)
    frame = (24, 40, 88)
    inner0, inner1 = size // 4, size - size // 4
    rows = []
    for y in range(size):
        grey = []
        for x in range(size):
            raised = inner0 <= x < inner1 and inner0 <= y < inner1
            sep = period - 1 if raised else period
            if x < sep:
                grey.append(rnd.choice((40, 120, 200, 250)))
            else:
                grey.append(grey[x - sep])
        row = []
        for x in range(size):
            edge = x == 0 or y == 0 or x == size - 1 or y == size - 1
            corner = (x in (0, size - 1)) and (y in (0, size - 1))
            if corner:
                row += [0, 0, 0, 0]
            elif edge:
                row += [frame[0], frame[1], frame[2], 255]
            else:
                g = grey[x]
                row += [g, g, min(255, g + 20), 255]
        rows.append(row)
    return png(size, size, rows)


here = os.path.dirname(os.path.abspath(__file__))
for size, period, name in ((32, 8, "icon32"), (16, 6, "icon16")):
    with open(os.path.join(here, "plexidoscope-%s.png" % name), "wb") as f:
        f.write(icon(size, period, 107 + size))
