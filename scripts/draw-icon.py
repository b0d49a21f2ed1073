#!/usr/bin/env python3
"""Draws the program's pictures and writes them as Windows resources (standard library only).

    scripts/draw-icon.py [output folder]      (default: src/app/resources)

ruvelta.ico      window and tray icon: one 32x32 image, 256 colours
product.bmp      the 32x32 product picture of the bottom panel, 256 colours; its grey (192,192,192) is loaded as
                 the button-face colour
close-glyph.ico  16x16 cross shown on the close button
"""
import math
import struct
import sys
from pathlib import Path

TEAL = (0, 109, 119)
TEAL_DARK = (0, 72, 80)
WHITE = (255, 255, 255)
ORANGE = (244, 140, 6)
GREY_FACE = (192, 192, 192)
RED = (200, 30, 30)
RED_DARK = (120, 10, 10)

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


def blank(size, colour=None):
    return [[colour for _ in range(size)] for _ in range(size)]


def rounded_square(pixels, inset, radius, colour, edge):
    size = len(pixels)
    lo, hi = inset, size - 1 - inset
    for y in range(size):
        for x in range(size):
            cx = min(max(x, lo + radius), hi - radius)
            cy = min(max(y, lo + radius), hi - radius)
            d = math.hypot(x - cx, y - cy)
            if lo <= x <= hi and lo <= y <= hi and d <= radius + 0.5:
                pixels[y][x] = edge if d > radius - 1 or x in (lo, hi) or y in (lo, hi) else colour


def letter(pixels, left, top, scale, colour):
    for row, line in enumerate(LETTER_R):
        for col, mark in enumerate(line):
            if mark == "#":
                for dy in range(scale):
                    for dx in range(scale):
                        pixels[top + row * scale + dy][left + col * scale + dx] = colour


def arc(pixels, cx, cy, radius, start, end, colour, width=2.0):
    """An arc of a ring from angle start to end (degrees, clockwise from the right, y downwards)."""
    size = len(pixels)
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - cx, y - cy)
            angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
            if abs(d - radius) <= width / 2 and start <= angle <= end:
                pixels[y][x] = colour


def mark(background):
    """The product mark: a white R on a teal tile with an orange sync arc."""
    pixels = blank(32, background)
    rounded_square(pixels, 1, 6, TEAL, TEAL_DARK)
    letter(pixels, 9, 6, 3, WHITE)
    arc(pixels, 16, 16, 13, 290, 340, ORANGE)
    arc(pixels, 16, 16, 13, 110, 160, ORANGE)
    return pixels


def cross(size=16):
    pixels = blank(size)
    for i in range(2, size - 2):
        for offset in (-1, 0, 1):
            for x, y in ((i + offset, i), (size - 1 - i - offset, i)):
                if 0 <= x < size:
                    pixels[y][x] = RED_DARK if offset else RED
    return pixels


def palette_of(pixels):
    """Black first: transparent icon pixels use it, so that the screen shows through unchanged."""
    colours = [(0, 0, 0)] + sorted({c for row in pixels for c in row if c not in (None, (0, 0, 0))})
    if len(colours) > 256:
        raise ValueError("more than 256 colours")
    return colours + [(0, 0, 0)] * (256 - len(colours))


def row_bytes(values):
    data = bytes(values)
    return data + b"\0" * (-len(data) % 4)


def dib_8bit(pixels, palette, with_mask):
    """BITMAPINFOHEADER, palette and bottom-up rows; icons add their transparency mask and count it in the height."""
    size = len(pixels)
    index = {c: i for i, c in enumerate(palette)}
    xor = b"".join(row_bytes(index.get(c, 0) for c in row) for row in reversed(pixels))
    mask = b""
    if with_mask:
        for row in reversed(pixels):
            bits = bytearray((size + 7) // 8)
            for x, c in enumerate(row):
                if c is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += row_bytes(bits)
    height = size * 2 if with_mask else size
    header = struct.pack("<IiiHHIIiiII", 40, size, height, 1, 8, 0, len(xor) + len(mask), 0, 0, 256, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + colours + xor + mask


def ico(pixels):
    size = len(pixels)
    image = dib_8bit(pixels, palette_of(pixels), with_mask=True)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def bmp(pixels):
    body = dib_8bit(pixels, palette_of(pixels), with_mask=False)
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + 40 + 256 * 4) + body


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src/app/resources"
    out.mkdir(parents=True, exist_ok=True)
    (out / "ruvelta.ico").write_bytes(ico(mark(None)))
    (out / "product.bmp").write_bytes(bmp(mark(GREY_FACE)))
    (out / "close-glyph.ico").write_bytes(ico(cross()))


if __name__ == "__main__":
    main()
