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


def num(value):
    return value.rjust(20)


def cdelt_tan():
    # 10 x 8 pixels, 32-bit float, value = x + 10 * (r - 1). A gnomonic
    # solution as professional archives write it: CDELT with no rotation (no
    # CD, PC or CROTA cards), east left, 2 arc seconds per pixel.
    w, h = 10, 8
    cards = structural(-32, [w, h]) + [
        card("RADESYS", string("ICRS")),
        card("CTYPE1", string("RA---TAN")),
        card("CTYPE2", string("DEC--TAN")),
        card("CUNIT1", string("deg")),
        card("CUNIT2", string("deg")),
        card("CRPIX1", num("5.5")),
        card("CRPIX2", num("4.5")),
        card("CRVAL1", num("201.365063")),
        card("CRVAL2", num("-43.019112")),
        card("CDELT1", num("-5.5555555555556E-04")),
        card("CDELT2", num("5.5555555555556E-04")),
    ]
    data = b"".join(struct.pack(">f", float(x + w * (r - 1))) for r in range(1, h + 1) for x in range(w))
    write("cdelt_tan.fits", cards, data)


# Digitized Sky Survey plate solution: plate centre, plate pixel geometry and
# the polynomial (AMDX / AMDY, arc seconds from plate millimetres). The tests
# evaluate the same polynomial.
DSS = {
    "PLTRAH": "5", "PLTRAM": "36", "PLTRAS": "21.5", "PLTDECSN": string("-"), "PLTDECD": "4",
    "PLTDECM": "57", "PLTDECS": "50.1", "CNPIX1": "7446", "CNPIX2": "6067", "XPIXELSZ": "25.28445",
    "YPIXELSZ": "25.28445", "PPO1": "0.0", "PPO2": "0.0", "PPO3": "177479.1", "PPO4": "0.0", "PPO5": "0.0",
    "PPO6": "177479.1",
}
AMDX = ["67.2135930294690", "0.0114542048958", "-206.964837406991", "-1.3371852E-05", "2.30024620E-05",
        "1.66437451E-05", "-2.8104070E-07", "2.13012130E-06", "-2.0404360E-07", "2.15224190E-06",
        "6.14300000E-10", "-1.2510520E-06", "6.31000000E-11"]
AMDY = ["67.2137126937939", "-0.0113993738037", "59.8548498131428", "-1.4327180E-05", "1.96432710E-05",
        "1.30516080E-05", "-2.7628040E-07", "2.10540240E-06", "-1.1320160E-07", "2.08513930E-06",
        "-1.7450000E-09", "-1.2477960E-06", "5.70000000E-11"]


def dss():
    # 40 x 30 pixels, signed 16-bit (no BZERO, as the survey's cut-outs are):
    # value = 3000 + 7 * x + 11 * (r - 1). Observation date and time apart,
    # exposure in minutes (named in the comment only).
    w, h = 40, 30
    cards = structural(16, [w, h]) + [
        card("OBJECT", string("M42")),
        card("DATE-OBS", string("1978-01-12"), "UT date of Observation"),
        card("UT", string("14:38:00.00"), "UT time of observation"),
        card("EPOCH", num("1.9780350341797E+03"), "Epoch of plate"),
        card("EQUINOX", num("2000.0"), "Julian Reference frame equinox"),
        card("EXPOSURE", num("60.0"), "Exposure time minutes"),
        card("PLTSCALE", num("67.20"), "Plate Scale arcsec per mm"),
        card("TELESCOP", string("UK Schmidt - Doubl"), "Telescope where plate taken"),
    ]
    cards += [card(k, num(v)) for k, v in DSS.items()]
    cards += [card("AMDX%d" % (i + 1), num(v)) for i, v in enumerate(AMDX)]
    cards += [card("AMDY%d" % (i + 1), num(v)) for i, v in enumerate(AMDY)]
    data = b"".join(struct.pack(">h", 3000 + 7 * x + 11 * (r - 1)) for r in range(1, h + 1) for x in range(w))
    write("dss_plate.fits", cards, data)


def helioprojective():
    # 6 x 6 pixels, 8-bit, value = x + 6 * (r - 1): a solar image whose axes
    # are helioprojective longitude and latitude (celestial, not equatorial).
    w, h = 6, 6
    cards = structural(8, [w, h]) + [
        card("TELESCOP", string("SDO/AIA")),
        card("DATE-OBS", string("2011-06-07T06:33:02.88")),
        card("CTYPE1", string("HPLN-TAN")),
        card("CTYPE2", string("HPLT-TAN")),
        card("CUNIT1", string("arcsec")),
        card("CUNIT2", string("arcsec")),
        card("CRPIX1", num("3.5")),
        card("CRPIX2", num("3.5")),
        card("CRVAL1", num("0.0")),
        card("CRVAL2", num("0.0")),
        card("CDELT1", num("0.6")),
        card("CDELT2", num("0.6")),
    ]
    data = bytes(x + w * (r - 1) for r in range(1, h + 1) for x in range(w))
    write("solar_hpln.fits", cards, data)


def fk4():
    # 8 x 8 pixels, 8-bit, value = 3 * x + (r - 1): a B1950 (FK4) solution
    # whose reference pixel is the image centre, on the galactic centre as
    # the 1958 definition gives it: 17h42m26.603s -28d55m00.445s.
    w, h = 8, 8
    cards = structural(8, [w, h]) + [
        card("RADESYS", string("FK4")),
        card("EQUINOX", num("1950.0")),
        card("CTYPE1", string("RA---TAN")),
        card("CTYPE2", string("DEC--TAN")),
        card("CRPIX1", num("4.5")),
        card("CRPIX2", num("4.5")),
        card("CRVAL1", num("265.6108458333")),
        card("CRVAL2", num("-28.9167902778")),
        card("CD1_1", num("-1.0E-03")),
        card("CD1_2", num("0.0")),
        card("CD2_1", num("0.0")),
        card("CD2_2", num("1.0E-03")),
    ]
    data = bytes(3 * x + (r - 1) for r in range(1, h + 1) for x in range(w))
    write("fk4_b1950.fits", cards, data)


def non_finite():
    # 4 x 3 pixels each. float_inf: 32-bit float, value = (x + 4 * (r - 1)) / 16
    # except +Inf at (0, row 1), -Inf at (1, row 1) and NaN at (2, row 1).
    # double_huge: 64-bit float, value = (x + 4 * (r - 1)) / 16 except +1e308
    # at (0, row 1) and -1e308 at (1, row 1).
    w, h = 4, 3
    special = {(0, 1): float("inf"), (1, 1): float("-inf"), (2, 1): float("nan")}
    values = [special.get((x, r), (x + w * (r - 1)) / 16.0) for r in range(1, h + 1) for x in range(w)]
    write("float_inf.fits", structural(-32, [w, h]), b"".join(struct.pack(">f", v) for v in values))
    special = {(0, 1): 1e308, (1, 1): -1e308}
    values = [special.get((x, r), (x + w * (r - 1)) / 16.0) for r in range(1, h + 1) for x in range(w)]
    write("double_huge.fits", structural(-64, [w, h]), b"".join(struct.pack(">d", v) for v in values))


def archive_units():
    # 3 x 2 pixels, 8-bit, value = x + 3 * (r - 1): an archive frame whose
    # start time is split over DATE-OBS and TIME-OBS and whose sensor
    # temperature and exposure are in the units their comments name.
    w, h = 3, 2
    cards = structural(8, [w, h]) + [
        card("DATE-OBS", string("2005-07-31"), "UT date of start of observation"),
        card("TIME-OBS", string("05:12:33.5"), "UT time of start of observation"),
        card("DATE-END", string("2005-07-31"), "UT date of end of observation"),
        card("TIME-END", string("06:22:33.5"), "UT time of end of observation"),
        card("CCD-TEMP", num("180.2"), "CCD temperature (kelvin)"),
        card("EXPOSURE", num("70"), "exposure time in minutes"),
    ]
    data = bytes(x + w * (r - 1) for r in range(1, h + 1) for x in range(w))
    write("archive_units.fits", cards, data)


def extension(bitpix, dims, extra_cards, xtension="IMAGE"):
    cards = [card("XTENSION", string(xtension)), card("BITPIX", num(str(bitpix))), card("NAXIS", num(str(len(dims))))]
    for i, n in enumerate(dims, 1):
        cards.append(card("NAXIS%d" % i, num(str(n))))
    cards += [card("PCOUNT", num("0")), card("GCOUNT", num("1"))]
    return cards + extra_cards


def block(cards, data=b""):
    header = "".join(cards) + "END".ljust(80)
    header += " " * (-len(header) % 2880)
    return header.encode("latin-1") + data + b"\0" * (-len(data) % 2880)


def image_extension():
    # An empty primary HDU followed by an image extension (5 x 4 pixels,
    # unsigned 16-bit, value = 100 * x + (r - 1)), as archives write them.
    # no_image.fits: the same empty primary followed by a binary table only.
    w, h = 5, 4
    primary = structural(16, []) + [card("EXTEND", "T".rjust(20)), card("TELESCOP", string("HST"))]
    ext = extension(16, [w, h], [card("BZERO", num("32768")), card("BSCALE", num("1")), card("EXTNAME", string("SCI")),
                                 card("OBJECT", string("NGC 6543"))])
    data = b"".join(struct.pack(">h", 100 * x + (r - 1) - 32768) for r in range(1, h + 1) for x in range(w))
    with open(os.path.join(OUT, "image_extension.fits"), "wb") as f:
        f.write(block(primary) + block(ext, data))
    columns = [card("TFIELDS", num("1")), card("TTYPE1", string("FLUX")), card("TFORM1", string("1E"))]
    table = extension(8, [4, 2], columns, "BINTABLE")
    with open(os.path.join(OUT, "no_image.fits"), "wb") as f:
        f.write(block(primary) + block(table, struct.pack(">ff", 1.5, 2.5)))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    rgb16()
    float32()
    mono8()
    int32()
    cdelt_tan()
    dss()
    helioprojective()
    fk4()
    non_finite()
    archive_units()
    image_extension()
