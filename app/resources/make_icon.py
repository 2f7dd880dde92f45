#!/usr/bin/env python3
"""Builds mirelo.ico from the pixel picture in mirelo_icon.txt.

The icon holds one image: 32 x 32 pixels, 4 bits a pixel with a 16-entry
palette, followed by its 1-bit AND mask (1 = transparent). With --preview
FILE it also writes an enlarged PNG of the picture, for looking at it.

Usage: make_icon.py [--preview FILE] [SOURCE [ICO]]
"""

import os
import struct
import sys
import zlib

SIZE = 32
HERE = os.path.dirname(os.path.abspath(__file__))


def read_picture(path):
    palette = [(0, 0, 0)] * 16
    rows = []
    in_picture = False
    with open(path, encoding="ascii") as source:
        for line in source:
            line = line.rstrip("\n")
            if in_picture:
                if line:
                    rows.append(line)
            elif line.startswith("colour "):
                _, index, rgb = line.split()
                palette[int(index, 16)] = tuple(int(rgb[i : i + 2], 16) for i in (0, 2, 4))
            elif line == "picture":
                in_picture = True
    if len(rows) != SIZE or any(len(row) != SIZE for row in rows):
        sys.exit(f"{path}: the picture must be {SIZE} rows of {SIZE} pixels")
    for row in rows:
        for cell in row:
            if cell != "." and cell not in "0123456789abcdef":
                sys.exit(f"{path}: unknown pixel {cell!r}")
    return palette, rows


def icon_image(palette, rows):
    """The image as an icon file stores it: header, palette, XOR and AND bitmaps."""
    xor_stride = SIZE // 2  # two pixels a byte; already a multiple of four
    and_stride = SIZE // 8  # one bit a pixel; already a multiple of four
    header = struct.pack(
        "<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, (xor_stride + and_stride) * SIZE, 0, 0, 16, 0
    )
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    xor_rows = []
    and_rows = []
    for row in reversed(rows):  # bitmaps are stored bottom row first
        indices = [0 if cell == "." else int(cell, 16) for cell in row]
        xor_rows.append(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, SIZE, 2)))
        mask = 0
        for cell in row:
            mask = (mask << 1) | (cell == ".")
        and_rows.append(mask.to_bytes(and_stride, "big"))
    return header + colours + b"".join(xor_rows) + b"".join(and_rows)


def icon_file(image):
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def write_preview(path, palette, rows, zoom=8):
    raw = bytearray()
    for row in rows:
        line = bytearray()
        for cell in row:
            rgba = (255, 255, 255, 0) if cell == "." else palette[int(cell, 16)] + (255,)
            line += bytes(rgba) * zoom
        for _ in range(zoom):
            raw += b"\0" + line

    def chunk(kind, data):
        return (
            struct.pack(">I", len(data))
            + kind
            + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        )

    side = SIZE * zoom
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main(argv):
    preview = None
    if len(argv) >= 2 and argv[0] == "--preview":
        preview = argv[1]
        argv = argv[2:]
    source = argv[0] if len(argv) > 0 else os.path.join(HERE, "mirelo_icon.txt")
    target = argv[1] if len(argv) > 1 else os.path.join(HERE, "mirelo.ico")
    palette, rows = read_picture(source)
    with open(target, "wb") as out:
        out.write(icon_file(icon_image(palette, rows)))
    if preview:
        write_preview(preview, palette, rows)


if __name__ == "__main__":
    main(sys.argv[1:])
