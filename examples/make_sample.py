#!/usr/bin/env python3
"""Writes examples/sample.pdf: the bundled sample document.

Page 1 text, page 2 a colour chart with ramps, page 3 a photograph-like
image, page 4 a landscape page. Plain PDF 1.4 written by hand (standard
fonts, vector fills, one Flate-compressed RGB image), so that nothing but
Python is needed to remake it.

    examples/make_sample.py            writes examples/sample.pdf
    examples/make_sample.py --check    exits 1 when examples/sample.pdf is not
                                       what this script writes (page content,
                                       images and fonts compared object by
                                       object with the streams uncompressed, so
                                       another zlib's bytes still compare)
"""
import math
import os
import re
import sys
import tempfile
import zlib

LETTER = (612, 792)


def text_page():
    lines = [
        ("F2", 20, "FerlJet for Linux"),
        ("F1", 12, ""),
        ("F1", 12, "This sample shows what the driver does with a document:"),
        ("F1", 12, "each page is drawn into bands of 300 rows, turned into the"),
        ("F1", 12, "printer's inks, halftoned and sent as PCL raster rows."),
        ("F1", 12, ""),
        ("F1", 12, "Page 2 is a colour chart with ramps from white to full ink."),
        ("F1", 12, "Page 3 is a photograph-like image of smooth colour fields."),
        ("F1", 12, "Page 4 is a landscape page, turned to fit the paper."),
        ("F1", 12, ""),
        ("F3", 10, "The quick brown fox jumps over the lazy dog. 0123456789"),
        ("F3", 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz"),
    ]
    out = ["BT"]
    y = 720
    for font, size, text in lines:
        esc = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
        out.append(f"/{font} {size} Tf 1 0 0 1 72 {y} Tm ({esc}) Tj")
        y -= size + 8
    out.append("ET")
    # A few rules and boxes in grey and black.
    out.append("0 g 72 420 468 2 re f")
    for i in range(10):
        g = i / 9
        out.append(f"{g:.3f} g {72 + i * 46.8:.2f} 360 46.8 40 re f")
    return "\n".join(out)


def chart_page():
    out = ["BT /F2 16 Tf 1 0 0 1 72 740 Tm (Colour chart) Tj ET"]
    inks = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (0, 1, 1), (1, 0, 1), (1, 1, 0), (0, 0, 0)]
    steps = 64
    w = 468 / steps
    for row, (r, g, b) in enumerate(inks):
        y = 680 - row * 80
        for i in range(steps):
            t = i / (steps - 1)
            c = [1 + (v - 1) * t for v in (r, g, b)]
            out.append(f"{c[0]:.4f} {c[1]:.4f} {c[2]:.4f} rg {72 + i * w:.3f} {y} {w + 0.05:.3f} 60 re f")
    # Hue wheel segments along the bottom.
    for i in range(36):
        h = i / 36 * 6
        k = int(h) % 6
        f = h - int(h)
        rgb = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][k]
        out.append(f"{rgb[0]:.3f} {rgb[1]:.3f} {rgb[2]:.3f} rg {72 + i * 13:.1f} 72 13.05 60 re f")
    return "\n".join(out)


def photo_pixels(w, h):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            u, v = x / w, y / h
            sky = max(0.0, 1 - v * 1.6)
            r = 0.35 + 0.45 * math.sin(3.1 * u + 1.3 * v) ** 2 + 0.2 * sky
            g = 0.30 + 0.40 * math.sin(2.3 * v + 0.7) ** 2 + 0.1 * math.cos(5 * u * v)
            b = 0.25 + 0.55 * sky + 0.15 * math.sin(7 * u + 3 * v) ** 2
            sun = math.exp(-(((u - 0.7) / 0.08) ** 2 + ((v - 0.25) / 0.08) ** 2))
            r, g, b = r + sun, g + 0.8 * sun, b + 0.3 * sun
            data += bytes(max(0, min(255, int(c * 255))) for c in (r, g, b))
    return bytes(data)


def landscape_page():
    out = ["BT /F2 24 Tf 1 0 0 1 72 530 Tm (A landscape page) Tj ET"]
    for i in range(120):
        t = i / 119
        out.append(f"{t:.3f} {0.4 + 0.6 * (1 - t):.3f} {1 - t:.3f} rg {72 + i * 5.4:.2f} 200 5.45 260 re f")
    out.append("0 g 72 160 648 4 re f")
    return "\n".join(out)


def build(path):
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    fonts = {
        "F1": add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
        "F2": add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"),
        "F3": add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"),
    }
    font_dict = " ".join(f"/{k} {v} 0 R" for k, v in fonts.items())
    iw, ih = 600, 450
    pixels = zlib.compress(photo_pixels(iw, ih), 9)
    image = add(
        f"<< /Type /XObject /Subtype /Image /Width {iw} /Height {ih} /ColorSpace /DeviceRGB "
        f"/BitsPerComponent 8 /Filter /FlateDecode /Length {len(pixels)} >>\nstream\n".encode()
        + pixels + b"\nendstream")
    photo = "BT /F2 16 Tf 1 0 0 1 72 740 Tm (A photograph-like image) Tj ET\nq 468 0 0 351 72 340 cm /Im1 Do Q"
    pages_id = len(objects) + 1
    objects.append(None)  # the page tree, filled in below
    kids = []
    for content, size in [(text_page(), LETTER), (chart_page(), LETTER), (photo, LETTER),
                          (landscape_page(), (792, 612))]:
        data = zlib.compress(content.encode(), 9)
        stream = add(f"<< /Length {len(data)} /Filter /FlateDecode >>\nstream\n".encode() + data + b"\nendstream")
        kids.append(add(
            f"<< /Type /Page /Parent {pages_id} 0 R /MediaBox [0 0 {size[0]} {size[1]}] "
            f"/Resources << /Font << {font_dict} >> /XObject << /Im1 {image} 0 R >> >> "
            f"/Contents {stream} 0 R >>".encode()))
    objects[pages_id - 1] = (f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] "
                             f"/Count {len(kids)} >>").encode()
    catalog = add(f"<< /Type /Catalog /Pages {pages_id} 0 R >>".encode())

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root {catalog} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def objects_of(data):
    """The PDF's objects in order, each as (dictionary without /Length, uncompressed stream or None)."""
    found = []
    for match in re.finditer(rb"(\d+) 0 obj\n(.*?)\nendobj\n", data, re.S):
        body = match.group(2)
        head, sep, rest = body.partition(b"\nstream\n")
        stream = None
        if sep:
            raw = rest[:-len(b"\nendstream")] if rest.endswith(b"\nendstream") else rest
            stream = zlib.decompress(raw) if b"/FlateDecode" in head else raw
            head = re.sub(rb"/Length \d+ ?", b"", head)
        found.append((int(match.group(1)), head, stream))
    return found


def check(path):
    with tempfile.TemporaryDirectory() as folder:
        fresh = os.path.join(folder, "sample.pdf")
        build(fresh)
        with open(fresh, "rb") as f:
            want = f.read()
    with open(path, "rb") as f:
        have = f.read()
    if have == want:
        return True
    try:
        mine, theirs = objects_of(want), objects_of(have)
    except zlib.error as e:
        print(f"{path}: a stream does not uncompress: {e}", file=sys.stderr)
        return False
    if len(mine) != len(theirs):
        print(f"{path}: {len(theirs)} objects, the script writes {len(mine)}", file=sys.stderr)
        return False
    same = True
    for (number, head, stream), (_, their_head, their_stream) in zip(mine, theirs):
        if head != their_head or stream != their_stream:
            print(f"{path}: object {number} differs from what the script writes", file=sys.stderr)
            same = False
    return same


if __name__ == "__main__":
    sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pdf")
    if sys.argv[1:2] == ["--check"]:
        target = sys.argv[2] if len(sys.argv) > 2 else sample
        if not check(target):
            print("examples/sample.pdf is not what examples/make_sample.py writes: run the script and commit the file",
                  file=sys.stderr)
            sys.exit(1)
        sys.exit(0)
    build(sample)
