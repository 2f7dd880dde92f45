#!/usr/bin/env python3
"""Renders Mirelo's two skins, skin.jpg (portrait) and skin_l.jpg (landscape).

For each orientation: the panel is drawn as SVG (panel_svg.py), rendered
with rsvg-convert and its text prepared for the halving of a QVGA screen;
the knob picture (knob.py) goes into the first rows, on magenta; the result
is written as a JPEG that the device decodes back with the knob's
transparent pixels exactly magenta.

That last part needs care. A YCbCr JPEG cannot carry pure magenta, so the
skins are RGB JPEGs at quality 100 without subsampling; each colour channel
is then coded in its own 8 x 8 blocks, and flat blocks come back exactly.
Blocks where magenta meets the knob's edge can still come back a level off;
for those blocks the opaque pixels are nudged by a level or two (invisible)
until the decoder, libjpeg-turbo with its default settings as the device
uses it, gives exact magenta back. The result is checked before it is kept.

Usage: build_skin.py OUTPUT_DIR
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import zlib

import knob
import panel_svg
from layout import KNOB_HEIGHT, KNOB_WIDTH, LAYOUTS, MAGENTA, PANEL_ROW

BLOCK = 8
MAX_ROUNDS = 400
CJPEG = ["cjpeg", "-rgb", "-quality", "100", "-sample", "1x1", "-dct", "int", "-optimize"]
DJPEG = ["djpeg", "-dct", "int", "-ppm"]


class Image:
    """RGB pixels, rows of bytearrays."""

    def __init__(self, width, height, rows=None):
        self.width = width
        self.height = height
        self.rows = rows or [bytearray(3 * width) for _ in range(height)]

    def get(self, x, y):
        i = 3 * x
        return tuple(self.rows[y][i : i + 3])

    def put(self, x, y, rgb):
        i = 3 * x
        self.rows[y][i : i + 3] = bytes(rgb)

    def copy(self):
        return Image(self.width, self.height, [bytearray(r) for r in self.rows])

    def ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + b"".join(self.rows)


def read_png(path):
    """An 8-bit RGB or RGBA PNG, as rsvg-convert writes it; alpha is dropped."""
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    idat = b""
    while at < len(data):
        length = int.from_bytes(data[at : at + 4], "big")
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width = int.from_bytes(body[0:4], "big")
            height = int.from_bytes(body[4:8], "big")
            depth, colour_type, interlace = body[8], body[9], body[12]
            if depth != 8 or colour_type not in (2, 6) or interlace:
                sys.exit(f"{path}: unexpected PNG format")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    image = Image(width, height)
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1 : start + 1 + stride])
        unfilter(kind, line, previous, channels)
        for x in range(width):
            image.rows[y][3 * x : 3 * x + 3] = line[channels * x : channels * x + 3]
        previous = line
    return image


def unfilter(kind, line, previous, bpp):
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        corner = previous[i - bpp] if i >= bpp else 0
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + up) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            line[i] = (line[i] + predictor) & 0xFF


def read_ppm(data):
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4]
    stride = 3 * width
    return Image(width, height, [bytearray(pixels[y * stride : (y + 1) * stride]) for y in range(height)])


def render_svg(layout, drawing, workdir):
    svg = os.path.join(workdir, layout.name + ".svg")
    png = os.path.join(workdir, layout.name + ".png")
    with open(svg, "w", encoding="utf-8") as f:
        f.write(drawing)
    subprocess.run(["rsvg-convert", "--format=png", "-o", png, svg], check=True)
    image = read_png(png)
    if (image.width, image.height) != (layout.width, layout.skin_height):
        sys.exit(f"{layout.name}: rendered {image.width} x {image.height}")
    return image


def render_panel(layout, workdir):
    """The panel, its text ready for the halving of a QVGA screen.

    That halving keeps the pixels of even columns and even panel rows and
    drops the other three of each 2 x 2 block. Text is the one part of the art
    whose strokes cannot all be put on that grid; kept as drawn, a stroke
    comes through whole or not at all, depending on where it falls. So in
    every block that text touches, the pixel the halving keeps is given the
    mean of the block: a QVGA screen then shows the text as if it had been
    drawn at half size, and the full-size panel changes by one pixel in four
    along the text's edges. The blocks text touches are found by rendering
    the panel once more without its text."""
    drawing = panel_svg.panel_svg(layout)
    image = render_svg(layout, drawing, workdir)
    bare = render_svg(layout, re.sub(r"<text\b.*?</text>", "", drawing, flags=re.S), workdir)
    for y in range(PANEL_ROW, image.height - 1, 2):
        top, bottom = image.rows[y], image.rows[y + 1]
        if top == bare.rows[y] and bottom == bare.rows[y + 1]:
            continue
        for i in range(0, 3 * (image.width - 1), 6):
            if top[i : i + 6] == bare.rows[y][i : i + 6] and bottom[i : i + 6] == bare.rows[y + 1][i : i + 6]:
                continue
            for c in range(i, i + 3):
                top[c] = (top[c] + top[c + 3] + bottom[c] + bottom[c + 3] + 2) // 4
    return image


def under_knob(image, slider, offset):
    """The 20 x 48 pixels the knob covers at a knob offset."""
    x0 = slider.knob_left + offset
    y0 = PANEL_ROW + slider.top
    return [[image.get(x0 + x, y0 + y) for x in range(KNOB_WIDTH)] for y in range(KNOB_HEIGHT)]


def track_background(layout, image):
    """What the knob stands on: the same on every track and at every offset."""
    reference = under_knob(image, layout.sliders[0], layout.sliders[0].knob_travel // 2)
    for slider in layout.sliders:
        for offset in range(0, slider.knob_travel + 1, 4):
            here = under_knob(image, slider, offset)
            for y in range(KNOB_HEIGHT):
                for x in range(KNOB_WIDTH):
                    if max(abs(a - b) for a, b in zip(here[y][x], reference[y][x])) > 2:
                        sys.exit(f"{layout.name}: the track of {slider.label} differs under the knob"
                                 f" at offset {offset}, pixel ({x}, {y})")
    return reference


def place_knob(image, pixels):
    for y in range(KNOB_HEIGHT):
        for x in range(KNOB_WIDTH):
            image.put(x, y, pixels[y][x] or MAGENTA)


def encode(image, workdir):
    ppm = os.path.join(workdir, "skin.ppm")
    with open(ppm, "wb") as f:
        f.write(image.ppm())
    jpeg = subprocess.run(CJPEG + [ppm], capture_output=True, check=True).stdout
    decoded = subprocess.run(DJPEG, input=jpeg, capture_output=True, check=True).stdout
    return jpeg, read_ppm(decoded)


def failing_blocks(decoded, mask):
    """(block x, block y, channel) of every knob block whose transparent pixels
    do not all come back exactly magenta."""
    failing = set()
    for y in range(KNOB_HEIGHT):
        for x in range(KNOB_WIDTH):
            if not mask[y][x]:
                continue
            got = decoded.get(x, y)
            for channel in range(3):
                if got[channel] != MAGENTA[channel]:
                    failing.add((x // BLOCK, y // BLOCK, channel))
    return failing


def nudge(source, original, blocks, rng, amount):
    """Moves the opaque pixels of the given blocks and channels a little away
    from the design; magenta pixels stay magenta."""
    for bx, by, channel in blocks:
        for y in range(by * BLOCK, min((by + 1) * BLOCK, source.height)):
            for x in range(bx * BLOCK, (bx + 1) * BLOCK):
                value = original.get(x, y)
                if y < KNOB_HEIGHT and value == MAGENTA:
                    continue
                pixel = list(source.get(x, y))
                pixel[channel] = max(0, min(255, value[channel] + rng.randint(-amount, amount)))
                source.put(x, y, pixel)


def exact_jpeg(image, mask, workdir, name):
    original = image.copy()
    rng = random.Random(name)
    source = image.copy()
    for attempt in range(MAX_ROUNDS):
        jpeg, decoded = encode(source, workdir)
        failing = failing_blocks(decoded, mask)
        if not failing:
            return jpeg, decoded, attempt
        nudge(source, original, failing, rng, 1 + attempt // 100)
    sys.exit(f"{name}: no encoding gives exact magenta after {MAX_ROUNDS} rounds")


def verify(decoded, original, mask, name):
    worst = 0
    for y in range(KNOB_HEIGHT):
        for x in range(KNOB_WIDTH):
            got = decoded.get(x, y)
            if mask[y][x]:
                if got != MAGENTA:
                    sys.exit(f"{name}: knob pixel ({x}, {y}) decodes to {got}")
            else:
                if got == MAGENTA:
                    sys.exit(f"{name}: opaque knob pixel ({x}, {y}) decodes to magenta")
                worst = max(worst, max(abs(a - b) for a, b in zip(got, original.get(x, y))))
    return worst


def build(layout, outdir, workdir):
    image = render_panel(layout, workdir)
    pixels, mask = knob.draw_knob(track_background(layout, image))
    place_knob(image, pixels)
    jpeg, decoded, rounds = exact_jpeg(image, mask, workdir, layout.file)
    worst = verify(decoded, image, mask, layout.file)
    with open(os.path.join(outdir, layout.file), "wb") as f:
        f.write(jpeg)
    print(f"{layout.file}: {layout.width} x {layout.skin_height}, {len(jpeg)} bytes,"
          f" exact after {rounds} nudges, knob within {worst} levels of the design")
    return mask


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    outdir = argv[0]
    masks = {}
    with tempfile.TemporaryDirectory() as workdir:
        for layout in LAYOUTS:
            masks[layout.name] = knob.mask_text(build(layout, outdir, workdir))
    if masks["portrait"] != masks["landscape"]:
        sys.exit("the two skins' knobs have different shapes")
    with open(os.path.join(outdir, "knob_mask.txt"), "w", encoding="ascii") as f:
        f.write(masks["portrait"])


if __name__ == "__main__":
    main(sys.argv[1:])
