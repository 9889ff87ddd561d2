#!/usr/bin/env python3
"""Writes the small FITS files under tests/fixtures/fits/.

The files are written byte by byte here (80-column cards in 2880-byte
blocks, big-endian data), independently of the stand-in's own FITS code, so
the reader is tested against headers it did not produce. Pixel values follow
simple formulas that the tests repeat. Run from the repository root:

    python3 tests/support/make_fits_fixtures.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "fixtures", "fits")


def card(name, value=None, comment=None):
    if value is None:
        text = name.ljust(8) + (comment or "")
    else:
        text = name.ljust(8) + "= " + value
        if comment:
            text += " / " + comment
    assert len(text) <= 80, text
    return text.ljust(80)


def string(text):
    # FITS strings: quotes doubled, at least 8 characters inside the quotes.
    return "'" + text.replace("'", "''").ljust(8) + "'"


def write(name, cards, data):
    header = "".join(cards) + "END".ljust(80)
    header += " " * (-len(header) % 2880)
    data += b"\0" * (-len(data) % 2880)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(header.encode("latin-1"))
        f.write(data)


def structural(bitpix, dims):
    cards = [card("SIMPLE", "T".rjust(20)), card("BITPIX", str(bitpix).rjust(20)), card("NAXIS", str(len(dims)).rjust(20))]
    for i, n in enumerate(dims, 1):
        cards.append(card("NAXIS%d" % i, str(n).rjust(20)))
    return cards


def rgb16():
    # 24 x 16 pixels, 3 channels, unsigned 16-bit (BITPIX 16, BZERO 32768).
    # FITS row r (1 = bottom) holds, for channel c and column x:
    #   value = 1000 * c + 24 * (r - 1) + x
    w, h = 24, 16
    cards = structural(16, [w, h, 3]) + [
        card("BZERO", "32768".rjust(20)),
        card("BSCALE", "1".rjust(20)),
        card("OBJECT", string(""), "first OBJECT is empty"),
        card("OBJECT", string("M 31")),
        card("DEC", "41.269".rjust(20), "declared before RA on purpose"),
        card("RA", "10.6847".rjust(20)),
        card("IMAGETYP", string("Light Frame")),
        card("EXPTIME", "300.".rjust(20)),
        card("FILTER", string("L / Lum")),
        card("FILTER", string("ignored duplicate")),
        card("TELESCOP", string('RC 8" f/8')),
        card("INSTRUME", string("ZWO ASI2600MM Pro")),
        card("OBSERVER", string("O'Brien / home/obs")),
        card("FOCALLEN", "1624.".rjust(20)),
        card("XPIXSZ", "3.76".rjust(20)),
        card("CCD-TEMP", "-10.2".rjust(20)),
        card("DATE-OBS", string("2024-03-05T21:14:07.250")),
        card("DATE-END", string("2024-03-05T21:19:07.250")),
        card("CTYPE1", string("RA---TAN")),
        card("CTYPE2", string("DEC--TAN")),
        card("CRPIX1", "12.5".rjust(20)),
        card("CRPIX2", "8.5".rjust(20)),
        card("CRVAL1", "10.6847".rjust(20)),
        card("CRVAL2", "41.269".rjust(20)),
        card("CD1_1", "-0.0002777777777778".rjust(20)),
        card("CD1_2", "0.0".rjust(20)),
        card("CD2_1", "0.0".rjust(20)),
        card("CD2_2", "0.0002777777777778".rjust(20)),
        card("HISTORY", None, "Calibrated with /home/someone/masters/dark.xisf"),
        card("HISTORY", None, "Registered"),
        card("COMMENT", None, "Fixture for the workspace tests"),
    ]
    data = b""
    for c in range(3):
        for r in range(1, h + 1):
            for x in range(w):
                data += struct.pack(">h", 1000 * c + w * (r - 1) + x - 32768)
    write("M31_Light_0012.fits", cards, data)


def float32():
    # 8 x 6 pixels, 32-bit float: value = (x + 8 * (r - 1)) / 47.
    w, h = 8, 6
    cards = structural(-32, [w, h]) + [
        card("IMAGETYP", string("FLAT")),
        card("FILTER", string("Ha")),
        card("DATE-OBS", string("2023-11-02")),
    ]
    data = b"".join(struct.pack(">f", (x + w * (r - 1)) / 47.0) for r in range(1, h + 1) for x in range(w))
    write("flat_Ha.fits", cards, data)


def mono8():
    # 4 x 3 pixels, 8-bit: value = 20 * (r - 1) + 5 * x + 1; a mirrored solution
    # (CDELT1 positive) rotated by CROTA2 = 30 degrees, centred near RA 0.
    w, h = 4, 3
    cards = structural(8, [w, h]) + [
        card("OBJECT", string('"NGC 7000"')),
        card("CTYPE1", string("RA---TAN")),
        card("CTYPE2", string("DEC--TAN")),
        card("CRPIX1", "2.5".rjust(20)),
        card("CRPIX2", "2.0".rjust(20)),
        card("CRVAL1", "359.9".rjust(20)),
        card("CRVAL2", "-20.0".rjust(20)),
        card("CDELT1", "0.001".rjust(20)),
        card("CDELT2", "0.001".rjust(20)),
        card("CROTA2", "30.0".rjust(20)),
    ]
    data = bytes(20 * (r - 1) + 5 * x + 1 for r in range(1, h + 1) for x in range(w))
    write("mono8_mirrored.fits", cards, data)


def int32():
    # 3 x 2 pixels, signed 32-bit without BZERO: value = -100000 + 70000 * (x + 3 * (r - 1)).
    w, h = 3, 2
    cards = structural(32, [w, h])
    data = b"".join(struct.pack(">i", -100000 + 70000 * (x + w * (r - 1))) for r in range(1, h + 1) for x in range(w))
    write("signed32.fits", cards, data)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    rgb16()
    float32()
    mono8()
    int32()
