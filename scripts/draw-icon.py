#!/usr/bin/env python3
"""Draws the program's pictures and writes them as Windows resources (standard library only).

    scripts/draw-icon.py [output folder]      (default: src/app/resources)

ruvelta.ico      window, tray and product picture: the mark at every size a display scale asks for (16 to 64
                 pixels), 32-bit with smooth edges, so Windows never has to stretch one
close-glyph.ico  the cross shown on the close button, 16 to 32 pixels
"""
import math
import struct
import sys
from pathlib import Path

TEAL = (0, 109, 119)
TEAL_DARK = (0, 72, 80)
WHITE = (255, 255, 255)
ORANGE = (244, 140, 6)
RED = (200, 30, 30)

# Sizes at 100, 125, 150, 175 and 200 % of the 16- and 32-pixel icons.
MARK_SIZES = (16, 20, 24, 28, 32, 40, 48, 56, 64)
GLYPH_SIZES = (16, 20, 24, 28, 32)
SAMPLES = 4  # per pixel and axis: edges are covered in part

# The letter R on a 5x7 grid.
LETTER_R = [
    "####.",
    "#...#",
    "#...#",
    "####.",
    "#.#..",
    "#..#.",
    "#...#",
]


def in_rounded_square(x, y, inset, radius):
    """Whether a point (in units of a 32-unit tile) lies in the tile's rounded square."""
    lo, hi = inset, 32 - inset
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return lo <= x <= hi and lo <= y <= hi and math.hypot(x - cx, y - cy) <= radius


def in_letter(x, y, left, top, cell):
    col, row = int((x - left) // cell), int((y - top) // cell)
    return 0 <= row < len(LETTER_R) and 0 <= col < 5 and x >= left and y >= top and LETTER_R[row][col] == "#"


def on_arc(x, y, radius, start, end, width):
    d = math.hypot(x - 16, y - 16)
    angle = math.degrees(math.atan2(y - 16, x - 16)) % 360
    return abs(d - radius) <= width / 2 and start <= angle <= end


def mark_colour(x, y):
    """The product mark at a point of a 32-unit tile: a white R on a teal tile with an orange sync arc."""
    if on_arc(x, y, 13, 290, 340, 2) or on_arc(x, y, 13, 110, 160, 2):
        return ORANGE
    if in_letter(x, y, 9, 6, 3):
        return WHITE
    if in_rounded_square(x, y, 1.5, 6):
        return TEAL if in_rounded_square(x, y, 2.5, 5) else TEAL_DARK
    return None


def cross_colour(x, y):
    for a, b in ((x, y), (32 - x, y)):
        if 5 <= y <= 27 and abs(a - b) <= 2.2:
            return RED
    return None


def render(shape, size):
    """RGBA rows, top first: each pixel averages SAMPLES x SAMPLES points of the 32-unit drawing."""
    rows = []
    step = 32 / size / SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shape((px * SAMPLES + sx + 0.5) * step, (py * SAMPLES + sy + 0.5) * step)
                    if colour:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered:
                row.append((r // covered, g // covered, b // covered, 255 * covered // SAMPLES**2))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(rows):
    """A 32-bit icon image: BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask (clear where opaque)."""
    size = len(rows)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + bytes(mask)


def ico(shape, sizes):
    images = [icon_image(render(shape, size)) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src/app/resources"
    out.mkdir(parents=True, exist_ok=True)
    (out / "ruvelta.ico").write_bytes(ico(mark_colour, MARK_SIZES))
    (out / "close-glyph.ico").write_bytes(ico(cross_colour, GLYPH_SIZES))


if __name__ == "__main__":
    main()
