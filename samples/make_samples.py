#!/usr/bin/env python3
"""Writes the sample frames of samples/ that the demo opens in quorvel-host.

Three small 64 x 48 frames of one (invented) M 42 session, with pixel data
from a fixed formula (sky background, a few Gaussian stars, deterministic
noise), so every run writes the same bytes:

  M42_Light_Ha_0001.fits   mono 16-bit light subframe with a TAN solution
  M42_master_RGB.fits      RGB 32-bit float stacked master light with
                           acquisition keywords and a TAN solution, and a
                           processing history beside it (.history.json)
  masterFlat_Ha.fits       mono 32-bit float master flat

The FITS cards are built with the helpers of tests/support/make_fits_fixtures.py.
Run from anywhere:

    python3 samples/make_samples.py
"""
import importlib.util
import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "fixtures", os.path.join(HERE, "..", "tests", "support", "make_fits_fixtures.py"))
fixtures = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fixtures)
card, string, structural = fixtures.card, fixtures.string, fixtures.structural

W, H = 64, 48
STARS = [(12.3, 9.1, 0.55), (40.7, 30.2, 0.85), (52.1, 12.8, 0.35), (22.5, 38.4, 0.6), (31.0, 22.0, 0.25)]


def noise(seed):
    # Park-Miller generator: deterministic across platforms and Python versions.
    state = seed
    while True:
        state = state * 48271 % 2147483647
        yield state / 2147483647.0 - 0.5


def sky(x, y, level, gradient, rnd, sigma=1.3):
    value = level + gradient * (x / W) + 0.004 * next(rnd)
    for sx, sy, peak in STARS:
        d2 = (x - sx) ** 2 + (y - sy) ** 2
        value += peak * math.exp(-d2 / (2 * sigma * sigma))
    return min(max(value, 0.0), 1.0)


def tan_cards(ra, dec, arcsec, rotation):
    s = arcsec / 3600.0
    t = math.radians(rotation)
    return [
        card("CTYPE1", string("RA---TAN")),
        card("CTYPE2", string("DEC--TAN")),
        card("CRPIX1", ("%.1f" % (W / 2 + 0.5)).rjust(20)),
        card("CRPIX2", ("%.1f" % (H / 2 + 0.5)).rjust(20)),
        card("CRVAL1", ("%.6f" % ra).rjust(20)),
        card("CRVAL2", ("%.6f" % dec).rjust(20)),
        card("CD1_1", ("%.12g" % (-s * math.cos(t))).rjust(20)),
        card("CD1_2", ("%.12g" % (-s * math.sin(t))).rjust(20)),
        card("CD2_1", ("%.12g" % (-s * math.sin(t))).rjust(20)),
        card("CD2_2", ("%.12g" % (s * math.cos(t))).rjust(20)),
    ]


def write(name, cards, data):
    header = "".join(cards) + "END".ljust(80)
    header += " " * (-len(header) % 2880)
    data += b"\0" * (-len(data) % 2880)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header.encode("latin-1"))
        f.write(data)


def mono_light():
    rnd = noise(1)
    cards = structural(16, [W, H]) + [
        card("BZERO", "32768".rjust(20)),
        card("BSCALE", "1".rjust(20)),
        card("IMAGETYP", string("Light Frame")),
        card("OBJECT", string("M 42")),
        card("FILTER", string("Ha")),
        card("EXPTIME", "180.".rjust(20)),
        card("TELESCOP", string("Esprit 100ED")),
        card("INSTRUME", string("ZWO ASI2600MM Pro")),
        card("FOCALLEN", "550.".rjust(20)),
        card("XPIXSZ", "3.76".rjust(20)),
        card("GAIN", "100".rjust(20)),
        card("CCD-TEMP", "-10.0".rjust(20)),
        card("XBINNING", "1".rjust(20)),
        card("YBINNING", "1".rjust(20)),
        card("DATE-OBS", string("2025-01-18T20:41:12.500")),
        card("DATE-END", string("2025-01-18T20:44:12.500")),
    ] + tan_cards(83.8221, -5.3911, 1.41, 0.0)
    data = b""
    for r in range(H):
        for x in range(W):
            data += struct.pack(">h", int(round(sky(x, r, 0.06, 0.02, rnd) * 65535)) - 32768)
    write("M42_Light_Ha_0001.fits", cards, data)


def rgb_master():
    rnd = noise(2)
    cards = structural(-32, [W, H, 3]) + [
        card("IMAGETYP", string("Master Light")),
        card("OBJECT", string("M 42")),
        card("NCOMBINE", "24".rjust(20)),
        card("EXPTIME", "4320.".rjust(20)),
        card("TELESCOP", string("Esprit 100ED")),
        card("INSTRUME", string("ZWO ASI2600MC Pro")),
        card("FOCALLEN", "550.".rjust(20)),
        card("XPIXSZ", "3.76".rjust(20)),
        card("GAIN", "100".rjust(20)),
        card("CCD-TEMP", "-10.0".rjust(20)),
        card("BAYERPAT", string("RGGB")),
        card("OBSERVER", string("A. Observer")),
        card("DATE-OBS", string("2025-01-18T20:00:00.000")),
        card("DATE-END", string("2025-01-18T22:00:00.000")),
    ] + tan_cards(83.8221, -5.3911, 1.41, 12.5)
    data = b""
    for c, (level, gradient) in enumerate([(0.09, 0.03), (0.07, 0.02), (0.05, 0.01)]):
        for r in range(H):
            for x in range(W):
                data += struct.pack(">f", sky(x, r, level, gradient, rnd))
    write("M42_master_RGB.fits", cards, data)
    history = {
        "initialProcessing": [
            {"processId": "ImageIntegration", "source": "var P = new ImageIntegration;\nP.combination = ImageIntegration.prototype.Average;"},
        ],
        "processing": [
            {"processId": "DynamicCrop", "source": "var P = new DynamicCrop;\nP.width = 64;\nP.height = 48;"},
            {"processId": "DynamicBackgroundExtraction",
             "source": "var P = new DynamicBackgroundExtraction;\nP.targetImage = \"/home/observer/M42/M42_master_RGB.xisf\";"},
            {"processId": "SpectrophotometricColorCalibration", "source": "var P = new SpectrophotometricColorCalibration;"},
        ],
    }
    with open(os.path.join(HERE, "M42_master_RGB.fits.history.json"), "w") as f:
        json.dump(history, f, indent=2)
        f.write("\n")


def master_flat():
    rnd = noise(3)
    cards = structural(-32, [W, H]) + [
        card("IMAGETYP", string("Master Flat")),
        card("FILTER", string("Ha")),
        card("NCOMBINE", "30".rjust(20)),
        card("INSTRUME", string("ZWO ASI2600MM Pro")),
    ]
    data = b""
    for r in range(H):
        for x in range(W):
            d2 = ((x - W / 2) / W) ** 2 + ((r - H / 2) / H) ** 2
            data += struct.pack(">f", 0.5 * (1 - 0.4 * d2) + 0.002 * next(rnd))
    write("masterFlat_Ha.fits", cards, data)


if __name__ == "__main__":
    mono_light()
    rgb_master()
    master_flat()
