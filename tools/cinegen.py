#!/usr/bin/python3
"""Independent writer of synthetic cine recordings, for cross-checks of cinegen.

  cinegen.py [--bits 8|16] [--real-bpp B] [--cfa grey|gbrg|rggb|bgr] [--width W]
             [--height H] [--frames N] [--first N] [--rate R] [--flip-v]
             [--packed10] [--pattern ramp|bars|steps] OUT.cine

Written from the file layout alone (standard library only): a 44-byte file
header, a 40-byte bitmap information header, a 5692-byte setup block, the
table of 64-bit image offsets, then per image a 12-byte annotation whose last
word is the image size, and the samples.

Row order: plain images are stored bottom row first unless --flip-v sets the
setup's flip word; packed images (--packed10: bitmap compression 256, 16 bits
per pixel, RealBPP 10) are stored top row first unless it is set. Packed
samples are a stream of 10-bit numbers, most significant bit first, running
on across byte and row ends; the image is padded to a whole byte.

The picture is the same scene cinegen draws, from its description: the ramp
(three linear functions of x, y and the frame, scaled by 257 for wide samples,
modulo the sample range), eight colour bars moving one place per frame, and
steps (the bars shifted one more place every quarter of the height). Grey is
(299 R + 587 G + 114 B) / 1000, mosaics take the site's colour, GBRG rows are
G B / R G and RGGB rows R G / G B, counted from the picture's top row.
"""
import os
import struct
import sys

BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
HEADER, BMIH, SETUP, ANNOTATION = 44, 40, 5692, 12


def sample_max(o):
    if o["bits"] == 8:
        return 255
    b = o["real_bpp"]
    return (1 << (b if 9 <= b <= 16 else 16)) - 1


def colour(o, x, y, f):
    top = sample_max(o)
    if o["pattern"] in ("bars", "steps"):
        bar = (x * 8 // o["width"] + f) % 8
        if o["pattern"] == "steps":
            bar = (bar + y * 4 // o["height"]) % 8
        return [c * top // 255 for c in BARS[bar]]
    k = 257 if top > 255 else 1
    lin = [5 * x + 3 * y + 7 * f, 2 * x + 7 * y + 11 * f + 40, 3 * x + 2 * y + 13 * f + 90]
    return [(v * k) % (top + 1) for v in lin]


def site(kind, x, y):
    """0 red, 1 green, 2 blue at (x, y) of the picture."""
    even_row, even_col = y % 2 == 0, x % 2 == 0
    if kind == "gbrg":
        return (1 if even_col else 2) if even_row else (0 if even_col else 1)
    return (0 if even_col else 1) if even_row else (1 if even_col else 2)


def samples_of_row(o, y, f):
    out = []
    for x in range(o["width"]):
        r, g, b = colour(o, x, y, f)
        if o["cfa"] == "grey":
            out.append((r * 299 + g * 587 + b * 114) // 1000)
        elif o["cfa"] == "bgr":
            out += [b, g, r]
        else:
            out.append((r, g, b)[site(o["cfa"], x, y)])
    return out


def pack10(values):
    acc, n, out = 0, 0, bytearray()
    for v in values:
        acc = (acc << 10) | v
        n += 10
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xFF)
        acc &= (1 << n) - 1
    if n:
        out.append((acc << (8 - n)) & 0xFF)
    return bytes(out)


def image(o, f):
    h = o["height"]
    top_first = o["flip_v"] != o["packed10"]
    rows = [samples_of_row(o, r if top_first else h - 1 - r, f) for r in range(h)]
    flat = [v for row in rows for v in row]
    if o["packed10"]:
        return pack10(flat)
    return struct.pack("<%d%s" % (len(flat), "B" if o["bits"] == 8 else "H"), *flat)


def cine(o):
    channels = 3 if o["cfa"] == "bgr" else 1
    images = [image(o, f) for f in range(o["frames"])]
    size = len(images[0])
    off_bmih = HEADER
    off_setup = off_bmih + BMIH
    off_table = off_setup + SETUP
    off_images = off_table + 8 * o["frames"]
    mosaic = o["cfa"] in ("gbrg", "rggb")
    head = b"CI" + struct.pack("<HHHiIiIIII", HEADER, 2 if mosaic else 0, 1, o["first"], o["frames"],
                               o["first"], o["frames"], off_bmih, off_setup, off_table) + bytes(8)
    bmih = struct.pack("<IiiHHII", BMIH, o["width"], o["height"], 1, o["bits"] * channels,
                       256 if o["packed10"] else 0, size) + bytes(16)
    setup = bytearray(SETUP)
    struct.pack_into("<H", setup, 0, min(o["rate"], 65535))
    struct.pack_into("<HH", setup, 140, 0x5453, SETUP)
    struct.pack_into("<I", setup, 760, 1 if o["flip_v"] else 0)
    struct.pack_into("<I", setup, 768, o["rate"])
    struct.pack_into("<I", setup, 808, {"gbrg": 3, "rggb": 4}.get(o["cfa"], 0))
    struct.pack_into("<I", setup, 896, o["real_bpp"] or o["bits"])
    table, body = bytearray(), bytearray()
    for img in images:
        table += struct.pack("<Q", off_images + len(body))
        body += struct.pack("<III", ANNOTATION, 0, size) + img
    return head + bmih + bytes(setup) + bytes(table) + bytes(body)


def parse(argv):
    o = {"bits": 8, "real_bpp": 0, "cfa": "grey", "width": 64, "height": 48, "frames": 10, "first": 0,
         "rate": 1000, "flip_v": False, "packed10": False, "pattern": "ramp"}
    numbers = {"--bits": "bits", "--real-bpp": "real_bpp", "--width": "width", "--height": "height",
               "--frames": "frames", "--first": "first", "--rate": "rate"}
    out = None
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in numbers or a in ("--cfa", "--pattern"):
            if i + 1 >= len(argv):
                raise ValueError(a + " needs a value")
            v = argv[i + 1]
            i += 1
            if a in numbers:
                o[numbers[a]] = int(v, 0)
            elif a == "--cfa":
                o["cfa"] = {"gray": "grey", "none": "grey"}.get(v, v)
                if o["cfa"] not in ("grey", "gbrg", "rggb", "bgr"):
                    raise ValueError("--cfa grey|gbrg|rggb|bgr")
            else:
                if v not in ("ramp", "bars", "steps"):
                    raise ValueError("--pattern ramp|bars|steps")
                o["pattern"] = v
        elif a == "--flip-v":
            o["flip_v"] = True
        elif a == "--packed10":
            o.update(packed10=True, bits=16, real_bpp=10)
        elif a.startswith("-"):
            raise ValueError("unknown option " + a)
        elif out is None:
            out = a
        else:
            raise ValueError("one output file only")
        i += 1
    if out is None:
        raise ValueError("no output file")
    if o["bits"] not in (8, 16) or o["width"] < 1 or o["height"] < 1 or o["frames"] < 1:
        raise ValueError("bits 8 or 16, positive size and frames")
    if o["packed10"] and (o["bits"] != 16 or o["real_bpp"] != 10 or o["cfa"] == "bgr"):
        raise ValueError("--packed10 is for grey or mosaic images of 16 bits with RealBPP 10")
    return o, out


def main(argv):
    try:
        o, out = parse(argv[1:])
    except ValueError as e:
        sys.stderr.write("cinegen.py: %s\n%s" % (e, __doc__))
        return 2
    data = cine(o)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
