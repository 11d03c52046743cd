#!/usr/bin/env python3
"""Writes the Windows icon resource from the same pixels as the built-in
icon: every XPM given becomes one 16-colour image of the .ico, transparent
where the XPM says None.

    python3 ui/xpm_to_ico.py app/morvik.ico ui/morvik32.xpm ui/morvik16.xpm
"""
import re
import struct
import sys


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', open(path, encoding="ascii").read())
    width, height, ncolours, cpp = map(int, rows[0].split()[:4])
    colours = {}
    for line in rows[1:1 + ncolours]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        colours[key] = None if value.lower() == "none" else (
            int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16))
    pixels = [[colours[r[x * cpp:(x + 1) * cpp]] for x in range(width)]
              for r in rows[1 + ncolours:1 + ncolours + height]]
    return width, height, pixels


def image_data(width, height, pixels):
    # Palette entry 0 is black: the colour under the transparent pixels.
    palette = [(0, 0, 0)]
    for row in pixels:
        for p in row:
            if p is not None and p not in palette:
                palette.append(p)
    if len(palette) > 16:
        raise SystemExit("more than 16 colours")
    palette += [(0, 0, 0)] * (16 - len(palette))

    def padded(b):
        return b + b"\0" * (-len(b) % 4)

    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bottom-up
        idx = [0 if p is None else palette.index(p) for p in row]
        xor_rows.append(padded(bytes((idx[i] << 4) | (idx[i + 1] if i + 1 < width else 0)
                                     for i in range(0, width, 2))))
        bits = bytearray((width + 7) // 8)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(padded(bytes(bits)))
    body = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(body), 0, 0, 16, 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + pal + body


def main(out, *xpms):
    images = [read_xpm(p) for p in xpms]
    blobs = [image_data(*img) for img in images]
    offset = 6 + 16 * len(blobs)
    data = struct.pack("<HHH", 0, 1, len(blobs))
    for (width, height, _), blob in zip(images, blobs):
        data += struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    open(out, "wb").write(data + b"".join(blobs))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
