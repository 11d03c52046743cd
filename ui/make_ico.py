#!/usr/bin/env python3
"""Builds a Windows .ico from PNG images of the icon (rendered from
ui/morvik.svg by rsvg-convert), one image per PNG, in the order given.

    make_ico.py out.ico a.png b.png ...                  32-bit colour with alpha
    make_ico.py --colours morvik.svg out.ico a.png ...   16 colours (4 bits)

In 32-bit colour an image of 256 px goes in as the PNG itself (as Windows
expects it), smaller ones as bitmaps with their alpha. With --colours every
pixel takes the nearest of the drawing's own fill colours (the #rrggbb values
in the SVG, at most 15) and is transparent where it is less than half
covered; palette entry 0 is black, the colour under the transparent pixels.
"""
import re
import struct
import sys
import zlib


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat = 8, b""
    width = height = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise SystemExit(f"{path}: not 8-bit RGBA without interlace")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        prev = line
    return width, height, rows, data


def padded(b):
    return b + b"\0" * (-len(b) % 4)


def mask_rows(rows, width):
    """The AND mask, bottom-up: 1 where the pixel is transparent."""
    out = []
    for row in reversed(rows):
        bits = bytearray((width + 7) // 8)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out.append(padded(bytes(bits)))
    return b"".join(out)


def bitmap_32(width, height, rows):
    body = b"".join(bytes(v for r, g, b, a in row for v in (b, g, r, a)) for row in reversed(rows))
    body += mask_rows(rows, width)
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(body), 0, 0, 0, 0) + body


def bitmap_4(width, height, rows, colours):
    palette = [(0, 0, 0)] + colours
    palette += [(0, 0, 0)] * (16 - len(palette))

    def index(p):
        r, g, b, a = p
        if a < 128:
            return 0
        return 1 + min(range(len(colours)),
                       key=lambda i: sum((u - v) ** 2 for u, v in zip((r, g, b), colours[i])))

    body = b""
    for row in reversed(rows):
        idx = [index(p) for p in row] + [0]
        body += padded(bytes((idx[x] << 4) | idx[x + 1] for x in range(0, width, 2)))
    body += mask_rows(rows, width)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(body), 0, 0, 16, 0)
    return header + b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette) + body


def svg_colours(path):
    found = []
    for value in re.findall(r"#([0-9a-fA-F]{6})\b", open(path, encoding="utf-8").read()):
        rgb = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
        if rgb not in found:
            found.append(rgb)
    if not found or len(found) > 15:
        raise SystemExit(f"{path}: {len(found)} colours, 1 to 15 fit 16 with the transparent one")
    return found


def main(args):
    colours = None
    if args[:1] == ["--colours"]:
        colours = svg_colours(args[1])
        args = args[2:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    out, pngs = args[0], args[1:]
    entries = []
    for path in pngs:
        width, height, rows, data = read_png(path)
        if colours is not None:
            entries.append((width, height, 16, 4, bitmap_4(width, height, rows, colours)))
        elif width >= 256:
            entries.append((width, height, 0, 32, data))
        else:
            entries.append((width, height, 0, 32, bitmap_32(width, height, rows)))
    offset = 6 + 16 * len(entries)
    head = struct.pack("<HHH", 0, 1, len(entries))
    for width, height, count, bits, blob in entries:
        head += struct.pack("<BBBBHHII", width % 256, height % 256, count, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(head + b"".join(e[4] for e in entries))


if __name__ == "__main__":
    main(sys.argv[1:])
