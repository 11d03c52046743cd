#!/usr/bin/env python3
"""Makes a size of the icon that is not a whole multiple of its 16 px grid
(20, 22, 24, 40 px) from the 16 px image, nearest-neighbour:

    grid_png.py in-16.png SIZE out.png

Rendered directly at such a size, every edge of the drawing falls inside a
pixel and comes out as a grey, half-transparent fringe. Scaled this way each
grid cell becomes a block of whole pixels (1 or 2 at 20 and 24 px, 2 or 3 at
40 px) in one of the drawing's own colours, opaque or empty, and the card
keeps its place and proportions.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_ico import read_png  # noqa: E402


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def write_png(path, size, rows):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def main(args):
    if len(args) != 3:
        raise SystemExit(__doc__)
    source, size, out = args[0], int(args[1]), args[2]
    width, height, rows, _ = read_png(source)
    if width != height or size < width:
        raise SystemExit(f"{source}: {width} x {height} does not scale up to {size}")
    # Each pixel takes the cell under its centre.
    pick = [(2 * x + 1) * width // (2 * size) for x in range(size)]
    write_png(out, size, [[rows[sy][sx] for sx in pick] for sy in pick])


if __name__ == "__main__":
    main(sys.argv[1:])
