#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes a PWG raster file of Letter pages at 300 dpi, 8-bit sRGB: page N has
a filled rectangle of a known colour (red, green, blue, ...) at a known place,
so a decoded page shows whether the raster arrived where it belongs. With
--urf the same pages are an Apple raster (URF) file, as Apple clients send.

    make_pwg.py OUT [PAGES] [--gray] [--urf]
"""
import struct
import sys

WIDTH, HEIGHT, DPI = 2550, 3300, 300
COLOURS = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (0, 0, 0)]
# The rectangle, in dots: one inch in from the left, two inches down, 3 x 2 inches.
RECT = (300, 600, 1200, 1200)


def header(gray):
    h = bytearray(1796)
    def put_str(off, text):
        h[off:off + len(text)] = text.encode()
    def put_u32(off, value):
        h[off:off + 4] = struct.pack(">I", value)
    put_str(0, "PwgRaster")
    put_str(64, "na_letter_8.5x11in")  # MediaType field is unused; harmless
    put_u32(276, DPI)   # HWResolution
    put_u32(280, DPI)
    put_u32(352, 612)   # PageSize (points)
    put_u32(356, 792)
    put_u32(372, WIDTH)  # cupsWidth
    put_u32(376, HEIGHT)  # cupsHeight
    put_u32(384, 8)     # cupsBitsPerColor
    put_u32(388, 8 if gray else 24)  # cupsBitsPerPixel
    put_u32(392, WIDTH * (1 if gray else 3))  # cupsBytesPerLine
    put_u32(396, 0)     # cupsColorOrder: chunky
    put_u32(400, 18 if gray else 19)  # cupsColorSpace: sGray / sRGB
    put_u32(420, 1 if gray else 3)  # cupsNumColors
    put_u32(452, 1)     # TotalPageCount (PwgRaster)
    put_str(1732, "na_letter_8.5x11in")  # PageSizeName
    return bytes(h)


def urf_header(gray):
    h = bytearray(32)
    h[0] = 8 if gray else 24  # bits per pixel
    h[1] = 0 if gray else 1   # colour space: sGray / sRGB
    h[2] = 1                  # one-sided
    h[3] = 4                  # normal quality
    h[12:16] = struct.pack(">I", WIDTH)
    h[16:20] = struct.pack(">I", HEIGHT)
    h[20:24] = struct.pack(">I", DPI)
    return bytes(h)


def runs(pixels):
    """PWG run-length coding of one line of pixels (tuples)."""
    out = bytearray()
    i = 0
    n = len(pixels)
    while i < n:
        j = i
        while j + 1 < n and pixels[j + 1] == pixels[i] and j - i < 127:
            j += 1
        out.append(j - i)
        out.extend(pixels[i])
        i = j + 1
    return bytes(out)


def page(colour, gray):
    white = (255,) if gray else (255, 255, 255)
    ink = (sum(colour) // 3,) if gray else colour
    x0, y0, w, h = RECT
    blank = runs([white] * WIDTH)
    band = runs([white] * x0 + [ink] * w + [white] * (WIDTH - x0 - w))
    data = bytearray()
    def lines(count, line):
        while count > 0:
            take = min(count, 256)
            data.append(take - 1)
            data.extend(line)
            count -= take
    lines(y0, blank)
    lines(h, band)
    lines(HEIGHT - y0 - h, blank)
    return bytes(data)


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 1
    gray = "--gray" in sys.argv
    urf = "--urf" in sys.argv
    with open(out, "wb") as f:
        # The lines are coded alike in both formats.
        f.write(b"UNIRAST\0" + struct.pack(">I", pages) if urf else b"RaS2")
        for p in range(pages):
            f.write(urf_header(gray) if urf else header(gray))
            f.write(page(COLOURS[p % len(COLOURS)], gray))


if __name__ == "__main__":
    main()
