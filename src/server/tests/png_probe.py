#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""png_probe.py PNG COLOUR [PNG COLOUR ...]: each PNG (8-bit RGB or RGBA, as
`ferljet pcl render` writes them) must show COLOUR (red, green, blue, black,
or grey: any neutral tone darker than paper) in the middle of the rectangle make_pwg.py draws, and white well outside it.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), path + ": not 8-bit RGB"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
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
        rows.append(line)
        prev = line
    return width, height, channels, rows


def mean(image, x0, y0, size=60):
    _, _, channels, rows = image
    total = [0, 0, 0]
    for y in range(y0, y0 + size):
        for x in range(x0, x0 + size):
            for k in range(3):
                total[k] += rows[y][x * channels + k]
    return [t / (size * size) for t in total]


def looks(rgb):
    r, g, b = rgb
    if min(rgb) > 220:
        return "white"
    if max(rgb) < 90:
        return "black"
    if r > g + 60 and r > b + 60:
        return "red"
    if g > r + 40 and g > b + 40:
        return "green"
    if b > r + 60 and b > g + 40:
        return "blue"
    return "unclear %s" % [round(v) for v in rgb]


def main():
    ok = True
    args = sys.argv[1:]
    for path, want in zip(args[0::2], args[1::2]):
        image = read_png(path)
        rgb = mean(image, 870, 1170)
        inside = looks(rgb)
        if want == "grey" and max(rgb) - min(rgb) < 30 and max(rgb) < 200:
            inside = "grey"
        outside = looks(mean(image, 1900, 2600))
        if inside != want or outside != "white":
            print("%s: rectangle %s (want %s), outside %s" % (path, inside, want, outside))
            ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
