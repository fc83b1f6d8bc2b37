#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Each served printer offers what its model can do, as its CUPS PPD says.

    capabilities_check.py URI_BASE TEST_FILE VERSION NAME=PPD...

For every printer NAME (ipp URI_BASE/NAME) the answer to TEST_FILE is
compared with the model's PPD: two-sided long edge only where the PPD has
the Duplex option (and never short edge), exactly Letter and A4 at 300 dpi,
colour and grey, and margins no smaller than the model's on any side of
either paper (PAPPL has one pair for left and right and one for top and
bottom: the largest of each, in hundredths of a millimetre); the first
firmware version is the program's VERSION. Says what
differs and exits 1 then.
"""
import re
import subprocess
import sys


def ppd_facts(path):
    text = open(path, encoding="latin-1").read()
    margins = {"left-right": 0.0, "top-bottom": 0.0}
    for size in ("Letter", "A4"):
        area = re.search(r'^\*ImageableArea %s/[^:]*: "([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)"' % size, text, re.M)
        paper = re.search(r'^\*PaperDimension %s/[^:]*: "([\d.]+) ([\d.]+)"' % size, text, re.M)
        if not area or not paper:
            raise SystemExit("%s: no %s in the PPD" % (path, size))
        x0, y0, x1, y1 = (float(v) for v in area.groups())
        width, height = (float(v) for v in paper.groups())
        to_units = 2540.0 / 72.0
        margins["left-right"] = max(margins["left-right"], x0 * to_units, (width - x1) * to_units)
        margins["top-bottom"] = max(margins["top-bottom"], y0 * to_units, (height - y1) * to_units)
    return {
        "duplex": re.search(r"^\*OpenUI \*Duplex", text, re.M) is not None,
        "margins": margins,
        "resolution": re.search(r"^\*DefaultResolution: (\S+)", text, re.M).group(1),
    }


def served(uri, test):
    out = subprocess.run(["ipptool", "-T", "10", "-t", uri, test], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("%s: %s%s" % (uri, out.stdout, out.stderr))
    values = {}
    for line in out.stdout.splitlines():
        m = re.match(r"\s+([a-z0-9-]+) \([^)]*\) = (.*)$", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


def main():
    base, test, version = sys.argv[1], sys.argv[2], sys.argv[3]
    problems = []
    for pair in sys.argv[4:]:
        name, ppd = pair.split("=", 1)
        want = ppd_facts(ppd)
        got = served(base + "/" + name, test)

        def expect(attr, value):
            if got.get(attr) != value:
                problems.append("%s (%s): %s is %r, not %r" % (name, ppd, attr, got.get(attr), value))

        expect("sides-supported", "one-sided,two-sided-long-edge" if want["duplex"] else "one-sided")
        expect("sides-default", "one-sided")
        # FerlJet's first, then the libraries' (PAPPL, CUPS, ...).
        firmware = got.get("printer-firmware-string-version", "").split(",")[0]
        if firmware != version:
            problems.append("%s: the firmware version is %r, not the program's %r" % (name, firmware, version))
        expect("media-supported", "na_letter_8.5x11in,iso_a4_210x297mm")
        expect("printer-resolution-supported", want["resolution"])
        expect("print-color-mode-supported", "auto,color,monochrome")
        expect("print-quality-supported", "draft,normal,high")
        expect("pwg-raster-document-type-supported", "sgray_8,srgb_8")
        urf = got.get("urf-supported", "").split(",")
        if ("DM1" in urf) != want["duplex"]:
            problems.append("%s: urf-supported %s two-sided" % (name, "offers" if "DM1" in urf else "does not offer"))
        for pair_name, sides in (("left-right", ("left", "right")), ("top-bottom", ("top", "bottom"))):
            need = want["margins"][pair_name]
            for side in sides:
                value = int(got.get("media-%s-margin-supported" % side, "-1"))
                # Whole hundredths of a millimetre, rounded up from the PPD's points.
                if value < need - 0.5 or value > need + 1.5:
                    problems.append("%s: media-%s-margin-supported is %d, the model's largest is %.1f"
                                    % (name, side, value, need))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
