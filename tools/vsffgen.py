#!/usr/bin/python3
"""Synthetic VSFF recordings, written from the recipe in tools/README.md.

This generator is kept independent of the C++ writer (tools/vsffgen): both
follow the recipe, and the oracle tests compare their output byte for byte.
Only the standard library and python3-crcmod are used.

    vsffgen.py --series qx --width 64 --height 16 --frames 10 q.vsf
    vsffgen.py --check q.vsf
"""
import argparse
import os
import struct
import sys

import crcmod.predefined

_crc_mpeg = crcmod.predefined.mkCrcFun("crc-32-mpeg")

SERIES = ("qx", "t3", "vq", "vq1", "z8", "jo", "vd6")
ATTRIBUTES = {"qx": 0x00010000, "t3": 0x00020000, "vq1": 0x00030000, "vq": 0x00030001,
              "z8": 0x00040000, "jo": 0x00003200, "vd6": 0x00003200}
DEVICES = {"qx": "qx4 ", "t3": "t3  ", "vq": "vq4 ", "vq1": "vq1 ", "z8": "pfed",
           "jo": "jo  ", "vd6": "dav7"}
GENP_SIZE = {"qx": 576, "t3": 640, "vq": 512, "vq1": 512, "z8": 256, "jo": 2008, "vd6": 2008}
PLAY_SIZE = {"qx": 1648, "t3": 1712, "vq": 1792, "vq1": 1792, "z8": 1024, "jo": 1680, "vd6": 1680}


def crc_field(data):
    """The stored CRC bytes: the CRC-32/MPEG-2 register, least significant byte first."""
    return struct.pack("<I", _crc_mpeg(data))


class Buf:
    def __init__(self, n):
        self.b = bytearray(n)

    def u8(self, o, v):
        self.b[o] = v & 0xFF

    def be16(self, o, v):
        struct.pack_into(">H", self.b, o, v & 0xFFFF)

    def be32(self, o, v):
        struct.pack_into(">I", self.b, o, v & 0xFFFFFFFF)

    def chars(self, o, s):
        self.b[o:o + len(s)] = s


def payload(length, tag):
    """A zeroed payload with the 48-byte common record header."""
    p = Buf(length)
    p.chars(0, b"CmnH")
    p.be32(8, length)
    p.be16(12, 1)
    p.chars(16, tag)
    p.be32(28, length - 48)
    p.chars(32, tag)
    p.chars(40, tag)
    p.chars(44, b"BIN ")
    return p


def timestamp(p, o, block):
    """2024-01-02 03:04:05.000 plus `block` seconds."""
    p.be16(o, 2024)
    p.u8(o + 2, 1)
    p.u8(o + 3, 2)
    p.u8(o + 5, 3)
    p.u8(o + 6, 4)
    p.u8(o + 7, 5 + block)


def frame_length(a):
    w, h = a.width, a.height
    if a.series in ("qx", "t3"):
        if a.series == "t3" and a.device == b"vqe3":
            return w * h
        return w * h * 10 // 8
    if a.series in ("vq", "vq1"):
        return w * h * a.pixel_bits // 8
    if a.series == "z8":
        return w * h * 2
    return w * h


def block_frames(a):
    if a.frames_per_block is not None:
        return [a.frames_per_block] * a.blocks
    base = a.frames // a.blocks
    return [base] * (a.blocks - 1) + [a.frames - base * (a.blocks - 1)]


def ranges(n):
    first = -(n // 2)
    return first, n - 1 - n // 2


def build_genp(a):
    p = payload(GENP_SIZE[a.series], b"GENP")
    if a.series in ("qx", "t3", "vq", "vq1"):
        p.chars(80, a.device)
    elif a.series == "z8":
        p.chars(68, a.device)
    else:
        p.chars(152, a.device)
    return p.b


def build_play(a, blocks, total, flen):
    s = a.series
    p = payload(PLAY_SIZE[s], b"PLAY")
    w, h = a.width, a.height
    if s in ("qx", "t3"):
        p.be16(184, len(blocks))
        p.be16(186, len(blocks))
        for i, n in enumerate(blocks):
            e = 272 + 64 * i
            first, last = ranges(n)
            p.be16(e + 2, a.in_use)
            for off in (4, 12):
                p.be32(e + off, first)
                p.be32(e + off + 4, last)
            p.be16(e + 28, a.cycle)
            p.be16(e + 30, a.events)
            timestamp(p, e + 32, i)
        if s == "qx":
            p.be16(162, a.trigger)
            p.be32(188, a.mode_flags)
            p.be16(1590, a.shutter)
        if a.pattern != "flat":
            p.be16(1584, 4)  # chroma code 4: 100 %, so that the picture has colour
    elif s in ("vq", "vq1"):
        p.u8(168, len(blocks))
        p.u8(169, len(blocks))
        for i, n in enumerate(blocks):
            e = 180 + 68 * i
            first, last = ranges(n)
            p.be16(e + 2, a.in_use)
            for off in (4, 12, 20):
                p.be32(e + off, first)
                p.be32(e + off + 4, last)
            timestamp(p, e + 40, i)
        if a.pattern != "flat":
            p.u8(1624, 100)  # chroma 100 %, so that the picture has colour
        f = 1536
        sw, sh = (h, w) if a.device in (b"vq6 ", b"vq9 ") else (w, h)
        p.be32(f + 4, a.vq_rate)  # the frame rate of the timing fields too
        p.be16(f + 8, sw)
        p.be16(f + 10, sh)
        p.be16(f + 16, sw)
        p.be16(f + 18, sh)
        p.be32(f + 52, flen)
        p.be32(f + 56, total)
        p.u8(f + 60, a.pixel_bits)
        # Camera timing: hub time (microseconds, high word first), frame rate,
        # time-stamp status, mode flags and the variable-frame-rate fields.
        p.be32(1528, a.hub_time >> 32)
        p.be32(1532, a.hub_time)
        p.u8(1720, a.stamp_status)
        p.u8(1747, a.vq_flags)
        # Recording method (6 to 8: trigger mode 4) and the camera-head kind
        # in bits 4-7 of the camera word; both zero unless given.
        p.u8(167, a.rec_method or 0)
        p.be16(160, (a.head_kind or 0) << 4)
        p.be16(1750, a.vfr_divisor)
        p.be32(1780, a.vfr_switch)
        clock, exposure, count, direct, mult = a.timing
        for o, v in ((1760, clock), (1764, exposure), (1768, count)):
            p.be32(o, v)
        p.be16(1772, direct)
        p.be16(1774, mult)
    elif s == "z8":
        first, last = ranges(blocks[0])
        for off in (152, 160, 168):
            p.be32(off, first)
            p.be32(off + 4, last)
        timestamp(p, 176, 0)
        p.be32(448, 1000)
        p.be16(452, w)
        p.be16(454, h)
        p.be16(460, w)
        p.be16(462, h)
        p.be32(496, flen)
        p.be32(500, total)
        p.u8(504, a.pixel_bits)
    else:
        first, last = ranges(blocks[0])
        p.be32(224, first)
        p.be32(228, last)
        p.be32(236, first)
        p.be32(240, last)
        for o, v in ((244, 24), (245, 1), (246, 2), (247, 3), (248, 4), (249, 5)):
            p.u8(o, v)
    return p.b


def build_fszp(a, total, flen):
    w, h = a.width, a.height
    if a.series in ("qx", "t3"):
        p = payload(400, b"FSZP")
        p.be32(48, 1000)
        p.be16(52, w)
        p.be16(54, h)
        p.be16(60, w)
        p.be16(62, h)
        p.be32(96, flen)
        p.be32(100, total)
        p.u8(106, a.area58)
        p.u8(107, a.rate_unit)
    else:
        p = payload(848, b"FSZP")
        p.be16(54, 1000)
        p.be16(120, w // 4)
        p.be16(122, h)
    return p.b


def build_fpnp(a):
    w, h = a.width, a.height
    if a.series in ("jo", "vd6"):
        p = payload(80 + w * h, b"FPNP")
        p.be16(62, w)
        p.be16(64, h)
        for e in range(w * h):
            p.b[80 + e] = (3 * e) & 0x3F
        return p.b
    # Type 2: four look-up planes of P points per position; every other
    # type: P planes of one value per position.
    lut = a.fpn_type == 2
    values = a.fpn_planes * w * h if lut else w * h
    plane = values * 2
    planes = 4 if lut else a.fpn_planes
    p = payload(128 + planes * plane, b"FPNP")
    p.be16(48, a.fpn_type)
    p.be16(56, w)
    p.be16(58, h)
    p.be16(60, 1)
    p.be16(62, a.fpn_planes)
    if lut:
        p.u8(105, 64)
        p.u8(107, 192)
    for i in range(min(planes, 4)):
        p.be32(112 + 4 * i, 128 + i * plane)
    for q in range(planes):
        base = 128 + q * plane
        for e in range(values):
            struct.pack_into(">H", p.b, base + 2 * e, (3 * e + 17 * q) & 0x3FF)
    return p.b


def build_dspp(a):
    if a.series == "t3":
        p = payload(316, b"DSPP")
        p.be16(60, 1)
        return p.b
    return payload(80, b"DSPP").b


HOUR_US = 3600000000


def stamp_times(g):
    """Start and end of global frame g's stamp, microseconds within the hour:
    frames 1 ms apart from 59:59.995800, so the fifth crosses the hour, each
    open 400 + 37 g microseconds."""
    z = ((59 * 60 + 59) * 1000000 + 995800 + 1000 * g) % HOUR_US
    return z, (z + 400 + 37 * g) % HOUR_US


def stamp_word(x):
    return (x // 60000000) << 26 | (x // 1000000 % 60) << 20 | (x // 1000 % 1000) << 10 | x % 1000


def stamp_record(g, day, hour, quarter):
    """The 24-byte time-stamp record of global frame g."""
    z, w = stamp_times(g)
    r = bytearray(24)
    dh = quarter << 14 | day << 5 | hour
    struct.pack_into(">IIHHIH", r, 4, stamp_word(z), stamp_word(w), 0, dh & 0x3FFF,
                     stamp_word(w), dh)
    return r


def stamp_area(a):
    """The raw stamp area of a frame: four records' room for head kind 2
    (this recipe fills the first), one record's otherwise."""
    return a.pixel_bits * (256 if getattr(a, "head_kind", None) == 2 else 64) // 8


def build_dfct(a):
    """The defect section: the 64-byte defect header, then big-endian x, y pairs."""
    pts = a.defects or []
    n = len(pts)
    ref = a.defect_ref or (0, 0)
    p = Buf(64 + 4 * n)
    p.chars(0, b"CmnH")
    p.be32(8, 64 + 4 * n)
    p.be16(12, 0x0100)
    p.u8(14, 1)
    p.chars(16, b"DFCT")
    p.be16(20, 1)
    p.be16(22, 1)
    p.be32(24, 32)
    p.be32(28, 32 + 4 * n)
    p.chars(32, b"DFC ")
    p.be16(36, 1)
    p.be16(38, 1)
    p.chars(40, b"DFC ")
    p.chars(44, b"BIN ")
    p.be16(48, 1)
    p.be16(50, 1)
    p.be16(54, 4 * n)
    p.be16(56, n)
    p.be16(58, ref[0])
    p.be16(60, ref[1])
    p.be16(62, 64)
    for i, (x, y) in enumerate(pts):
        p.be16(64 + 4 * i, x)
        p.be16(66 + 4 * i, y)
    return p.b


def half_line(a):
    """Qx half-line heads: the converter reads the last 240 lines."""
    return a.series == "qx" and a.device in (b"qxm3", b"qgm3")


def picture_layout(a):
    """Sample layout of a picture frame: "10", "j8", "8", "16", "vq", or None
    when the recipe does not cover the recording."""
    w, h = a.width, a.height
    if w <= 0 or h <= 0:
        return None
    if a.series in ("qx", "t3"):
        if a.series == "t3" and a.device == b"vqe3":
            return "8"
        if half_line(a):
            return "10" if a.word34 != 1 and w % 32 == 0 and h >= 240 else None
        if a.word34 == 1:
            return "j8" if w % 4 == 0 and h % 8 == 0 and w * h % 512 == 0 else None
        return "10" if w % 32 == 0 else None
    if a.series in ("vq", "vq1"):
        if ((a.head_kind or 0) != 0 or a.pixel_bits not in (10, 12) or w % 4 or h % 16
                or a.device in (b"vq6 ", b"vq9 ") or a.stamp_day is not None):
            return None
        return "vq"
    if a.series == "z8" and a.pixel_bits in (8, 10, 12):
        return "16"
    if a.series in ("jo", "vd6"):
        return "8"
    return None


def picture_pattern(a):
    """Recordings whose mosaic the recipe does not colour get the grey ramp."""
    if a.series in ("jo", "vd6") or half_line(a):
        return "ramp"
    return a.pattern


def picture_level(pattern, x, y, w):
    if pattern == "ramp":
        return x * 1023 // (w - 1) if w > 1 else 0
    bars = (7, 3, 6, 2, 5, 1, 4, 0)  # bit 0 red, 1 green, 2 blue
    bar = min(7, 8 * x // w)
    primary = 1 if (y % 2 == 0 and x % 2 == 1) else 4 if (y % 2 == 1 and x % 2 == 0) else 2
    return 700 if bars[bar] & primary else 60


def pack_groups(run_of, groups, f):
    """10-bit groups of 32 samples in 40 bytes; run_of(g) gives group g's samples."""
    for g in range(groups):
        run = run_of(g)
        for k in range(8):
            v = (run[k] << 30) | (run[8 + k] << 20) | (run[16 + k] << 10) | run[24 + k]
            for s in range(5):
                f[40 * g + 8 * s + k] = (v >> (32 - 8 * s)) & 0xFF


def j8_sites(w, h):
    """Picture index of every sample of the J8 centre-out layout, group by
    group: group g = 16 i + 4 q + f holds in its slots m and 16 + m the
    pixel pair of column step k and band r, j = 16 i + m = c k + r, c = h / 8;
    quadrants 0 and 1 lie above the middle row (bands upwards), 0 and 2 left
    of the middle column (column steps leftwards)."""
    c = h // 8
    out = []
    for g in range(w * h // 32):
        i, t = divmod(g, 16)
        q, f = divmod(t, 4)
        lo, hi = [], []
        for m in range(16):
            k, r = divmod(16 * i + m, c)
            row = h // 2 - 4 * r - 4 + f if q < 2 else h // 2 + 4 * r + f
            col = w // 2 - 2 * k - 2 if q in (0, 2) else w // 2 + 2 * k
            lo.append(row * w + col)
            hi.append(row * w + col + 1)
        out.append(lo + hi)
    return out


def vq_quad_sites(w, h):
    """Picture index of stream sample k of the Vq quad head: units of 64
    samples, unit u = n i + e (n = h / 16), four runs of 16 per unit, each a
    2 x 8 block around the centre c0 = w / 2 + h w / 2: run 0 below-right
    (rows downwards), run 1 above-right (rows upwards), runs 2 and 3 the same
    left of the centre with the two columns swapped."""
    n = h // 16
    c0 = w // 2 + h * w // 2
    out = []
    for k in range(w * h):
        u, rest = divmod(k, 64)
        t, m = divmod(rest, 16)
        i, e = divmod(u, n)
        d = c0 - 2 - 2 * i
        base = (c0 + 2 * i + 8 * w * e, c0 + 2 * i - 8 * w * (e + 1),
                d + 8 * w * e, d - 8 * w * (e + 1))[t]
        down, up, col = m // 2, 7 - m // 2, m % 2
        off = (down * w + col, up * w + col, down * w + 1 - col, up * w + 1 - col)[t]
        out.append(base + off)
    return out


def vq_stream_bytes(bits, stream):
    """MSB-first stream of 10 or 12-bit samples."""
    acc, n, out = 0, 0, bytearray()
    for v in stream:
        acc = (acc << bits) | (v & ((1 << bits) - 1))
        n += bits
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xFF)
        acc &= (1 << n) - 1
    return out


def picture_frame(a, flen):
    w, h = a.width, a.height
    layout = picture_layout(a)
    pattern = picture_pattern(a)
    reversed_half = a.series == "qx" and a.device == b"qx4 "
    h2 = h // 2

    def picture_row(r):
        return 2 * h2 - 1 - (r - h2) if reversed_half and h2 <= r < 2 * h2 else r

    samples = [picture_level(pattern, x, picture_row(r), w) for r in range(h) for x in range(w)]
    f = bytearray(flen)
    if layout == "10":
        pack_groups(lambda g: samples[32 * g:32 * g + 32], len(samples) // 32, f)
    elif layout == "j8":
        sites = j8_sites(w, h)
        pack_groups(lambda g: [samples[s] for s in sites[g]], len(sites), f)
    elif layout == "8":
        for i, v in enumerate(samples):
            f[i] = v >> 2
    elif layout == "vq":
        shift = 2 if a.pixel_bits == 12 else 0
        stream = [samples[s] << shift for s in vq_quad_sites(w, h)]
        b = vq_stream_bytes(a.pixel_bits, stream)
        f[:len(b)] = b
    else:
        shift = {8: -2, 10: 0, 12: 2}[a.pixel_bits]
        for i, v in enumerate(samples):
            struct.pack_into(">H", f, 2 * i, v << shift if shift >= 0 else v >> -shift)
    return bytes(f)


def build_frames(count, flen, a=None):
    if a is not None and a.pattern != "flat":
        return picture_frame(a, flen) * count
    out = bytearray(count * flen)
    cycle = bytes(range(251)) * (flen // 251 + 2)
    stamps = a is not None and a.stamp_day is not None
    area = stamp_area(a) if stamps else 0
    for n in range(count):
        o = n * flen
        struct.pack_into(">I", out, o, n)
        start = (7 * n + 4) % 251
        out[o + 4:o + flen] = cycle[start:start + flen - 4]
        if stamps:
            # The stamp area at the frame's start, or its end with header bit 2;
            # head kind 2 keeps four records there, ours in the slot of word 40.
            at = o + (flen - area if a.word36 & 4 else 0)
            out[at:at + area] = bytes(area)
            if a.head_kind == 2:
                at += (a.word40 >> 4 & 3) * area // 4
            out[at:at + 24] = stamp_record(n, *a.stamp_day)
    return out


def header_block(sections, a, with_crc):
    """sections: list of (tag, gap, length, crc bytes, attribute)."""
    n = len(sections)
    h = (84 + 20 * n + 255) // 256 * 256
    blk = bytearray(h)
    total = 2 * h
    for i, (tag, gap, length, crc, attr) in enumerate(sections):
        e = 48 + 16 * i
        blk[e:e + 4] = tag
        struct.pack_into(">II", blk, e + 4, gap, length)
        blk[e + 12:e + 16] = crc
        struct.pack_into(">I", blk, 68 + 16 * n + 4 * i, attr)
        total += gap + length
    rounded = (total + 255) // 256 * 256
    t = 48 + 16 * n
    blk[t:t + 4] = b"TRIL"
    struct.pack_into(">III", blk, t + 4, rounded - total, h, 0)
    blk[64 + 16 * n:68 + 16 * n] = b"VERS"
    blk[h - 16:h] = b"\x55" * 16
    blk[0:4] = b"VSFF"
    struct.pack_into(">QI", blk, 8, rounded, h)
    blk[20:24] = b"MMMM"
    struct.pack_into(">I", blk, 24, a.version)
    struct.pack_into(">HHHH", blk, 34, a.word34, a.word36, a.word38, a.word40)
    struct.pack_into(">I", blk, 44, n)
    front = bytearray(blk)
    if with_crc:
        front[4:8] = crc_field(bytes(blk[8:]))
    return bytes(front), bytes(blk), rounded


def generate(a):
    s = a.series
    blocks = block_frames(a)
    total = sum(blocks)
    flen = frame_length(a)
    attr = ATTRIBUTES[s]
    secs = [(b"GENP", build_genp(a))]
    play = build_play(a, blocks, total, flen)
    secs.append((b"PLAY", play))
    if s == "z8" or (a.ply0 and s not in ("jo", "vd6")):
        secs.append((b"PLY0", bytes(play)))
    dfct = bool(a.defects) or a.defect_ref is not None
    if dfct and s == "z8":
        secs.append((b"DFCT", build_dfct(a)))
    if s in ("qx", "t3", "jo", "vd6"):
        secs.append((b"FSZP", build_fszp(a, total, flen)))
    if s != "z8":
        secs.append((b"FPNP", build_fpnp(a)))
    if s in ("qx", "t3", "vq1", "jo", "vd6"):
        secs.append((b"DSPP", build_dspp(a)))
    if dfct and s != "z8":
        secs.append((b"DFCT", build_dfct(a)))
    secs.extend(frame_time_sections(a, blocks))
    frames = build_frames(total, flen, a)

    n = len(secs) + 1
    h = (84 + 20 * n + 255) // 256 * 256
    entries = []
    end = 0
    for tag, data in secs:
        crc = crc_field(bytes(data)) if not a.no_crc else b"\0\0\0\0"
        entries.append((tag, 0, len(data), crc, attr))
        end += len(data)
    gap = (-(h + end)) % 256
    entries.append((b"FRAM", gap, len(frames), b"\0\0\0\0", attr))
    front, trailer, length = header_block(entries, a, not a.no_crc)
    assert len(front) == h

    tmp = a.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(front)
        for _, data in secs:
            f.write(data)
        f.write(b"\0" * gap)
        f.write(frames)
        pos = h + end + gap + len(frames)
        f.write(b"\0" * (length - h - pos))
        f.write(trailer)
    os.replace(tmp, a.output)


def check(path):
    """Structure and CRC check of a written file; returns a list of problems."""
    with open(path, "rb") as f:
        data = f.read()
    bad = []
    if len(data) < 48 or data[0:4] != b"VSFF":
        return ["no VSFF tag"]
    length, h = struct.unpack_from(">QI", data, 8)
    if data[20:24] != b"MMMM":
        bad.append("byte-order mark")
    n = struct.unpack_from(">I", data, 44)[0]
    if length != len(data):
        bad.append("length field %d != file size %d" % (length, len(data)))
    if len(data) % 256:
        bad.append("file size not a multiple of 256")
    if h % 256 or h < 84 + 20 * n or 2 * h > len(data):
        return bad + ["header length %d" % h]
    front = data[:h]
    trailer = bytearray(data[len(data) - h:])
    # A copy lists a section stored with CRC 0 with 0 in the front block and
    # with its computed CRC in the trailing one.
    pos = h
    for i in range(n):
        e = 48 + 16 * i
        gap, ln = struct.unpack_from(">II", front, e + 4)
        off = pos + gap
        pos = off + ln
        if front[e + 12:e + 16] == b"\0\0\0\0" and trailer[e + 12:e + 16] != b"\0\0\0\0":
            if off + ln <= len(data) and trailer[e + 12:e + 16] != crc_field(data[off:off + ln]):
                bad.append("trailer CRC of %s" % front[e:e + 4])
            trailer[e + 12:e + 16] = b"\0\0\0\0"
    if trailer[:4] + b"\0\0\0\0" + trailer[8:] != front[:4] + b"\0\0\0\0" + front[8:]:
        bad.append("trailer differs from the front block")
    # An in-place rewrite stores the header CRC in both blocks.
    if trailer[4:8] != b"\0\0\0\0" and trailer[4:8] != front[4:8]:
        bad.append("trailer CRC neither 0 nor the front block's")
    if front[4:8] != b"\0\0\0\0" and front[4:8] != crc_field(front[8:]):
        bad.append("header CRC")
    if front[h - 16:] != b"\x55" * 16:
        bad.append("0x55 end bytes")
    t = 48 + 16 * n
    if front[t:t + 4] != b"TRIL" or front[64 + 16 * n:68 + 16 * n] != b"VERS":
        bad.append("TRIL or VERS")
    end = h
    attrs = set()
    for i in range(n):
        e = 48 + 16 * i
        tag = front[e:e + 4]
        gap, ln = struct.unpack_from(">II", front, e + 4)
        crc = front[e + 12:e + 16]
        attrs.add(struct.unpack_from(">I", front, 68 + 16 * n + 4 * i)[0])
        off = end + gap
        if data[end:off].strip(b"\0"):
            bad.append("gap before %s not zero" % tag)
        if off + ln > len(data) - h:
            bad.append("section %s runs into the trailer" % tag)
        elif crc != b"\0\0\0\0" and crc != crc_field(data[off:off + ln]):
            bad.append("section CRC of %s" % tag)
        end = off + ln
    tgap, tlen, tcrc = struct.unpack_from(">III", front, t + 4)
    if end + tgap != len(data) - h or tlen != h or tcrc != 0:
        bad.append("trailer entry")
    if len(attrs) > 1:
        bad.append("mixed attribute words")
    return bad


# ---- Frame times: the FTIM section of T3 recordings and the text that
# `recinfo --times` prints for a recording of this recipe. Kept apart from the
# recipe above so that the two can change independently.

FTIM_SEED = 20081026


def add_time_arguments(ap):
    ap.add_argument("--ftim", action="store_true",
                    help="T3: add a frame-time table dated from block 0's start")
    ap.add_argument("--etim", type=parse_etim, metavar="F,L,N,D[:...]",
                    help="Qx: add auto-exposure records (first, last frame, shutter fraction)")
    ap.add_argument("--expected-times", action="store_true",
                    help="print the text and time lines of `recinfo --times` (TZ applies)")
    ap.add_argument("--exposure", action="store_true",
                    help="with --expected-times: the lines of `recinfo --times --exposure`")


def ftim_entry(c):
    """Start and end of frame c, in microseconds from the trigger second: frame 0
    runs from 200 us before the second to 100 us after it, frames 1 ms apart."""
    start = c * 1000 - 200
    return start, start + 300


def build_ftim(a, blocks):
    import random
    rnd = random.Random(FTIM_SEED)
    count = sum(blocks)
    p = Buf(80 + 12 * count)
    p.chars(0, b"FTIM")
    p.be32(8, 80 + 12 * count)
    p.be16(12, 1)
    p.be32(52, 1000)
    p.be16(56, 2024)
    p.u8(58, 1)
    p.u8(59, 2)
    p.u8(61, 3)
    p.u8(62, 4)
    p.u8(63, 5)
    p.be32(64, count)
    i = 0
    for n in blocks:
        first, last = ranges(n)
        for c in range(first, last + 1):
            words = []
            for us in ftim_entry(c):
                # Minutes and seconds of 03:04:05 plus the offset; minute 4 + carry.
                total = (4 * 60 + 5) * 1000000 + us
                mi, rest = divmod(total, 60000000)
                sec, rest = divmod(rest, 1000000)
                ms, u = divmod(rest, 1000)
                words += [((mi % 60) << 8) | sec, ms, u]
            carried = [0xC0C0, 0xFC00, 0xFC00, 0xC0C0, 0xFC00, 0xFC00]
            for j, w in enumerate(words):
                p.be16(80 + 12 * i + 2 * j, w | (rnd.getrandbits(16) & carried[j]))
            i += 1
    return p.b


def build_etim(records):
    """Auto-exposure records: a 64-byte header with the count at 50, then per
    record numerator, denominator, first and last frame (big-endian)."""
    p = Buf(64 + 16 * len(records))
    p.chars(0, b"ETIM")
    p.be32(8, 64 + 16 * len(records))
    p.be16(12, 1)
    p.be16(50, len(records))
    for i, (first, last, num, den) in enumerate(records):
        o = 64 + 16 * i
        p.be32(o, num)
        p.be32(o + 4, den)
        p.be32(o + 8, first & 0xFFFFFFFF)
        p.be32(o + 12, last & 0xFFFFFFFF)
    return p.b


def parse_etim(text):
    """FIRST,LAST,NUM,DEN[:FIRST,LAST,NUM,DEN...]"""
    records = []
    for rec in text.split(":"):
        parts = [int(x, 0) for x in rec.split(",")]
        if len(parts) != 4:
            raise ValueError("--etim takes FIRST,LAST,NUM,DEN[:...]")
        records.append(tuple(parts))
    return records


def frame_time_sections(a, blocks):
    secs = []
    if getattr(a, "ftim", False) and a.series == "t3":
        secs.append((b"FTIM", build_ftim(a, blocks)))
    if getattr(a, "etim", None):
        secs.append((b"ETIM", build_etim(a.etim)))
    return secs


# Shutter table A: exposure as numerator/denominator of a second, by shutter code.
SHUTTER_A = [(0, 1), (1, 1000), (1, 2000), (1, 5000), (1, 10000), (1, 20000), (1, 50000),
             (1, 100000), (1, 200000)]


def qx_trigger_select(a, blocks):
    """The Qx trigger select of the record: 4 for the burst word 4, or for the
    multi-trigger bit of a recording with more than one play block."""
    w = a.trigger
    if len(blocks) > 1 and w & 0x8000:
        return 4
    low = w & 0x7FFF
    return low if low <= 4 else -1


def qx_start_offset(a, blocks, exposure):
    """What a Qx text adds to a block's start (whose millisecond and ticks are
    0 in this recipe): (ticks of 1/840 ms, nanoseconds), or None when the
    start time stays as stored. The recipe's frame rate is 1000 and its block
    mode 0 (no device kind of its own)."""
    rate, p = 1000, a.cycle
    if qx_trigger_select(a, blocks) == 4 and not exposure:
        # The cycle stamp: to the last frame of the block's cycle, when the
        # entry asks for it (event bit 2); the rate unit is the cycle length.
        cycle = a.rate_unit
        if not a.events & 4 or cycle < 2 or p >= cycle - 1:
            return None
        n = cycle - p - 1
        return n * 840000 // rate, n * 1000000000 // rate
    if not exposure or a.in_use not in (3, 4, 5):
        return None
    code = a.shutter
    if code < 0:
        num, den = 0, 0  # the recipe writes no numerator: an open shutter
    elif code < len(SHUTTER_A):
        num, den = SHUTTER_A[code]
    else:
        return None  # no such shutter: the start time stays
    is_open = code == 0 or (code == -1 and num == 0)
    c58, c59 = a.area58, a.rate_unit
    # Exposure timing from the frame-size area when its byte 58 asks for it, the
    # shutter is closed and the mode word carries exposure timing 2 (bit 6).
    if c58 > 1 and not is_open and a.mode_flags & 0x40:
        single = len(blocks) < 2
        if c59 < 2:
            variant = "F"  # exposure timing 2 always holds here
        elif single and (a.trigger == 4 or a.trigger & 0x8000):
            variant = "C"
        else:
            variant = "A"
        e = p if c59 >= 2 else 0
    else:
        variant, e = "A", 0  # by rate: 1000 fps, block mode 0
    if variant == "F" and not a.events & 2:
        return None  # gated on the entry's event bit 1

    def period(m, unit):
        return (m * unit + rate // 2) // rate

    out = []
    for unit, ms in ((840000, 840), (1000000000, 1000000)):
        x = period(1, unit) if num == 0 else (num * unit + den // 2) // den
        half = x // 2
        if variant == "A":
            out.append(period(e + 1, unit) - half)
        elif variant == "C":
            out.append(ms - half)
        else:
            out.append((c58 - p) * ms - half)
    return tuple(out)


def _x87(v):
    """A Fraction rounded to the 64-bit significand of x87 extended precision
    (round to nearest, ties to even)."""
    from fractions import Fraction
    if v == 0:
        return Fraction(0)
    sign = -1 if v < 0 else 1
    v = abs(v)
    e = v.numerator.bit_length() - v.denominator.bit_length()
    if Fraction(2) ** e > v:
        e -= 1
    scale = Fraction(2) ** (63 - e)  # 2**e <= v < 2**(e+1): 64 significant bits
    m = v * scale
    q, r = divmod(m.numerator, m.denominator)
    if 2 * r > m.denominator or (2 * r == m.denominator and q % 2):
        q += 1
    return sign * q / scale


def ext_frame_offset(frames, rate):
    """Whole seconds and the millisecond, microsecond and nanosecond parts of
    frames / rate, split by truncation in extended precision as the recordings'
    extended frame times are (1 frame at 1000 fps is 0 s 0 ms 999 us 999 ns)."""
    import math
    from fractions import Fraction
    off = _x87(Fraction(frames) / rate)
    parts = [math.trunc(off)]
    rest = off - parts[0]
    for _ in range(3):
        rest = _x87(rest * 1000)
        parts.append(math.trunc(rest))
        rest = rest - parts[-1]
    return parts


def _mktime(y, mo, d, h=0, mi=0, sec=0):
    import time as _time
    return int(_time.mktime((y, mo, d, h, mi, sec, 0, 0, -1)))


def stamp_mid_time(t, z, w, day, hour, quarter):
    """The block start t moved to the middle of a stamp's frame: the stamp's
    day and hour of t's year (or of the year before or after, whichever puts
    the month within six of t's), its mid minute, second and sub-second.
    Returns (datetime, microsecond below the millisecond)."""
    import time as _time
    from datetime import datetime
    if w < z:
        w += HOUR_US
    mid = (z + w + 1) // 2
    if mid >= HOUR_US:
        mid -= HOUR_US
    offset = ((day - 1 if day else 0) * 24 + hour) * 3600
    shift = 1 if t.year == 1970 else 0
    y = t.year + shift
    m = _time.localtime(_mktime(y, 1, 1) + offset).tm_mon
    year = y - 1 if m >= t.month + 6 else y + 1 if m < t.month - 6 else y
    dh = _time.localtime(_mktime(year, 1, 1) + offset)
    minute, second = mid // 60000000, mid // 1000000 % 60
    # Quarter code 3 marks an hour read before its turn: minutes below 45 are of the next.
    late = quarter == 3 and not 45 <= minute <= 59
    x = _time.localtime(_mktime(dh.tm_year, dh.tm_mon, dh.tm_mday, dh.tm_hour + late,
                                minute, second))
    ms, us = mid // 1000 % 1000, mid % 1000
    return datetime(x.tm_year - shift, x.tm_mon, x.tm_mday, x.tm_hour, x.tm_min, x.tm_sec,
                    ms * 1000 + us), us


def head_time(t, hub, zw, day, hour, quarter):
    """The head time of a block: the hub time counted from 1 January of the
    stamp's mid time, plus that time's minute and second after the hub time."""
    import time as _time
    from datetime import datetime
    m, _ = stamp_mid_time(t, *zw, day, hour, quarter)
    hus, hms = hub % 1000, hub // 1000 % 1000
    big = hub // 1000000
    x = _time.localtime(_mktime(m.year, m.month, m.day, m.hour, m.minute, m.second) + big)
    u = m.microsecond + hms * 1000 + hus
    if u > 999999:
        big += 1
        u -= 1000000
    v = _time.localtime(_mktime(m.year, 1, 1) + big + x.tm_min * 60 + x.tm_sec)
    return datetime(v.tm_year, v.tm_mon, v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec,
                    u // 1000 * 1000), u % 1000


def vq_timing_model(a, blocks):
    """The timing model over the PLAY record this recipe writes."""
    global vq_timing
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "converter", "recording", "sections", "tests",
                                    "oracle"))
    import vq_frame_time as vq_timing
    play = build_play(a, blocks, sum(blocks), frame_length(a))
    return vq_timing.VqPlay(play, a.device)


vq_timing = None


def expected_times(a):
    """The text.* and time.* lines of `recinfo --times [--exposure] FILE` for a
    file of this recipe, in the zone of TZ."""
    import time as _time
    from datetime import datetime, timedelta
    s = a.series
    blocks = block_frames(a)
    n = len(blocks)
    rngs = [ranges(k) for k in blocks]
    starts = [datetime(2024, 1, 2, 3, 4, 5 + i) for i in range(n)]
    empty_long = "----/--/-- --:--:-- --- ---"

    def long_time(t, sub=0):
        return "%04d/%02d/%02d %02d:%02d:%02d %03d %d" % (
            t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000, sub)

    def frame_time(t, sub=0):
        return "%04d/%02d/%02d %02d:%02d:%02d %03d %03d" % (
            t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000, sub)

    def compact(t, sub=0):
        return "%02d%02d%02d%02d%02d%02d %03d %03d" % (
            t.year % 100, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000, sub)

    def local_shift(t, seconds):
        # Real seconds through the local calendar, as the recordings' times move.
        v = _time.mktime((t.year, t.month, t.day, t.hour, t.minute, t.second, 0, 0, -1))
        x = _time.localtime(v + seconds)
        return datetime(x.tm_year, x.tm_mon, x.tm_mday, x.tm_hour, x.tm_min, x.tm_sec,
                        t.microsecond)

    def moved(t, frames, rate=1000):
        ms = frames * 1000 // rate if frames >= 0 else -((-frames * 1000) // rate)
        secs, rest = divmod(t.microsecond // 1000 + ms, 1000)
        return local_shift(t.replace(microsecond=0), secs).replace(microsecond=rest * 1000)

    def moved_us(t, frames, rate):
        # frames / rate seconds to the nearest microsecond (halves away from 0).
        q, r = divmod(abs(frames) * 1000000, rate)
        us = (q + (1 if 2 * r >= rate else 0)) * (1 if frames >= 0 else -1)
        secs, rest = divmod(t.microsecond + us, 1000000)
        return local_shift(t.replace(microsecond=0), secs).replace(microsecond=rest)

    def moved_keep(t, frames):
        # As moved(), keeping the time below the millisecond.
        return moved(t, frames) + timedelta(microseconds=t.microsecond % 1000)

    def moved_ext(t, ns, frames):
        """The extended frame time: t (to the microsecond) plus ns nanoseconds,
        moved by frames at 1000 fps, then rounded to the microsecond; the
        result as (time, microsecond)."""
        sec, ms, us, n = ext_frame_offset(frames, 1000)
        n += ns
        us += t.microsecond % 1000 + (1 if n >= 1000 else -1 if n < 0 else 0)
        n %= 1000
        ms += t.microsecond // 1000 + (1 if us >= 1000 else -1 if us < 0 else 0)
        us %= 1000
        sec += 1 if ms >= 1000 else -1 if ms < 0 else 0
        ms %= 1000
        x = local_shift(t.replace(microsecond=0), sec)
        x += timedelta(microseconds=ms * 1000 + us + (1 if n >= 500 else 0))
        return x, x.microsecond % 1000

    def listing(texts):
        """A block list: the block count, then each block's time text and range."""
        return "%d" % n + "".join("/%d %s %d..%d" % (i, texts[i], *rngs[i]) for i in range(n))

    def qx_list(starts_of):
        return listing([compact(t, sub) for t, sub in starts_of])

    # Qx block starts after the exposure timing: (time to the millisecond,
    # ticks of 1/840 ms) and, extended, (time to the microsecond, microsecond).
    exposure = getattr(a, "exposure", False)
    off = qx_start_offset(a, blocks, exposure) if s == "qx" else None
    # The block offset range: the exposure-timed start also in burst mode.
    burst = s == "qx" and qx_trigger_select(a, blocks) == 4
    off_range = qx_start_offset(a, blocks, True) if burst or exposure else None
    qx_range = []
    for t in starts:
        if off_range is None:
            qx_range.append((t, 0))
        else:
            ms, tick = divmod(off_range[0], 840)
            qx_range.append((t + timedelta(milliseconds=ms), tick))
    qx_std, qx_ext, qx_exact = [], [], []
    for t in starts:
        if off is None:
            qx_std.append((t, 0))
            qx_ext.append((t, 0))
            qx_exact.append((t, 0))
            continue
        ms, tick = divmod(off[0], 840)
        qx_std.append((t + timedelta(milliseconds=ms), tick))
        us, ns = divmod(off[1], 1000)
        qx_exact.append((t + timedelta(microseconds=us), ns))
        if ns >= 500:  # rounded to the microsecond
            us += 1
        te = t + timedelta(microseconds=us)
        qx_ext.append((te, te.microsecond % 1000))

    # Vq with the exposure flag: block starts and frame times from the camera
    # timing model (or the frames' stamps), computed from the record written.
    # In trigger mode 4 (recording methods 6 to 8) the block texts take their
    # start times from the model with or without the flag, frames are numbered
    # from the trigger frame over all blocks, and the variable rate is off.
    tm4 = s in ("vq", "vq1") and a.rec_method in (6, 7, 8)
    vq_play = vq_timing_model(a, blocks) if s in ("vq", "vq1") and (exposure or tm4) else None
    vq_model = vq_play if exposure else None
    # Stamps are read from version 0x00010001 with header bit 0 when the slot
    # of word 40 lies in the stamp area (any slot of head kind 2's four).
    stamped = (s in ("vq", "vq1") and a.stamp_day is not None and a.version >= 0x00010001
               and a.word36 & 1 and ((a.word40 >> 4) & 3 == 0 or a.head_kind == 2)
               and a.device != b"vq2 ")
    firsts = [sum(blocks[:b]) for b in range(n)]  # global index of each block's first frame

    def vq_stamp(b, f):
        """The stamp record of frame f of block b, or None."""
        if not stamped:
            return None
        return bytes(stamp_record(firsts[b] + f - rngs[b][0], *a.stamp_day))

    device = {"vd6": "VD6 "}.get(s, a.device.decode("latin-1"))
    rec0 = {"t3": long_time(starts[0]), "vq": long_time(starts[0]), "vq1": long_time(starts[0]),
            "jo": frame_time(starts[0]), "vd6": frame_time(starts[0])}.get(s, empty_long)
    if vq_play:  # the recorded time of block 0, asked without the flag
        rec0 = vq_timing.long_text(vq_play.text_start_time(0, False))
    seg_rate = a.vq_rate if s in ("vq", "vq1") else 1000
    lines = ["SegmentListText=%s 0 0 %d %s %d %d/" % (device, seg_rate, rec0, rngs[0][0],
                                                       rngs[0][1])]
    qx, t3, vq, jo = s == "qx", s == "t3", s in ("vq", "vq1"), s in ("jo", "vd6")
    for b in range(n):
        t = starts[b]
        lines.append("RecordedTimeTextEx.%d=%s" % (b, long_time(*qx_std[b]) if qx else empty_long))
        lines.append("RecordedStampTextEx.%d=%s" % (b, compact(*qx_std[b]) if qx else empty_long))
        rt = long_time(t) if (t3 or vq) else frame_time(t) if jo else empty_long
        rs = compact(t) if (t3 or vq) else frame_time(t) if jo else empty_long
        if vq_play:
            m = vq_play.text_start_time(b, exposure)
            rt, rs = vq_timing.long_text(m), vq_timing.compact(m)
        lines.append("RecordedTimeText.%d=%s" % (b, rt))
        lines.append("RecordedStampText.%d=%s" % (b, rs))
    listed = listing([compact(t) for t in starts])
    vq_listed = listed
    if vq_play:
        vq_listed = listing([vq_timing.compact(vq_play.text_start_time(i, exposure))
                             for i in range(n)])
    qx_listed, qx_listed2 = qx_list(qx_std), qx_list(qx_ext)
    lines.append("BlockTimeListText=0")
    lines.append("BlockRecordListText=%s" % (qx_listed if qx else listed if jo else "0"))
    lines.append("BlockRangeListText=%s" % (vq_listed if vq else "0"))
    lines.append("BlockRecordListText2=%s" % (qx_listed2 if qx else listed if jo else "0"))
    lines.append("BlockTimeListText2=0")
    lines.append("BlockPlayListText=%s" % (qx_listed if qx else "0"))
    if s == "z8":
        lines.append("BlockOffsetRangeText=1/0 %s %d..%d" % (compact(starts[0]), *rngs[0]))
    else:
        lines.append("BlockOffsetRangeText=%s" % (qx_list(qx_range) if qx else vq_listed if vq
                                                  else listed if jo else "0"))
    trig = "%d" % n + "".join("/%d %s" % (i, compact(starts[i])) for i in range(n))
    lines.append("TriggerTimeListText=%s" % (trig if (qx or t3 or jo or vq) else "0"))
    # Event blocks (Qx, T3): entries 1 on whose event flags have bit 0 set.
    events = [i for i in range(1, n) if (qx or t3) and getattr(a, "events", 0) & 1]
    lines.append("EventFrameListText=" + "".join("%d " % rngs[i][0] for i in events))
    lines.append("EventInfoText=%d/" % len(events) +
                 "".join("%d %s/" % (rngs[i][0], compact(starts[i])) for i in events))
    lines.append("SyncStatusText=")
    # Vq mode flags: bit 2 trigger reset, bit 4 frame straddling, bit 5
    # variable frame rate (no EST and no burst method in this recipe).
    vq_flags = getattr(a, "vq_flags", 0)
    trigger_reset = bool(vq_flags & 4)
    variable = bool(vq_flags & 0x20) and not tm4
    straddling = bool(vq_flags & 0x10) and not trigger_reset and not variable
    if variable:
        r, d = a.vq_rate, a.vfr_divisor
        r = r - (1 << 32) if r & 0x80000000 else r
        sw = a.vfr_switch - (1 << 32) if a.vfr_switch & 0x80000000 else a.vfr_switch
        q = abs(r) // (d + 1) * (1 if r >= 0 else -1)
        vfr_text = "%dpps,%d,%dpps" % (r, sw, q)
    else:
        vfr_text = "OFF"
    time_type = ("VQ-HUB Time" if getattr(a, "hub_time", 0) else "Trigger Reset" if trigger_reset
                 else "IRIG/T-HUB Time" if getattr(a, "stamp_status", 0) == 1 else "Internal Time")
    # Camera-head kinds 1 and 2 (one port, four ports from head number 0).
    head = a.head_kind if vq else None
    for name, value in (("CameraSyncText", "Internal"),
                        ("CamHeadDrpPortText", {1: "0", 2: "0,1,2,3"}.get(head, "")),
                        ("CamHeadTypeText", {1: "Q-CAM", 2: "TZ-CAM"}.get(head, "")),
                        ("CamHeadNoText", "0"),
                        ("FrameStraddlingText", "ON" if straddling else "OFF"),
                        ("VariableFrameRateText", vfr_text),
                        ("CameraTimeTypeText", time_type)):
        lines.append("%s=%s" % (name, value if vq else ""))
    if qx:
        lines.append("BlockOffsetRangeText2=%s" % qx_list(qx_range))
        lines.append("BlockPlayListText2=%s" % qx_listed2)
    if t3:
        if exposure:
            # With the flag the middle of frame 0 comes from the frame-time
            # table alone: dated for block 0 only, zero elsewhere.
            def t3_mid(i):
                if not (a.ftim and i == 0):
                    return "000000000000 000 000"
                su, eu = ftim_entry(0)
                mid = (su + eu) // 2
                return compact(datetime(2024, 1, 2, 3, 4, 5) + timedelta(microseconds=mid),
                               (mid + 5000000) % 1000)
            t3_listed = listing([t3_mid(i) for i in range(n)])
        else:
            t3_listed = listed
        lines.append("T3BlockInfoText=%s" % t3_listed)
        lines.append("T3BlockPlayRangeText=%s" % t3_listed)
    # Stamped Vq frames: the reader takes them from version 0x00010001 with
    # header bit 0, in a slot of the stamp area, unless a vq2 head has no serial number.
    def vq_plain_time(b, f):
        """Frame f of block b without the exposure flag: the block start moved
        by whole frame periods. Frames past the switch frame of a variable
        rate come every d + 1 periods; the switch frame counts from after
        frame 0 (only with a timing record: clock A not 0). In trigger mode 4
        the frame counts from the trigger frame: the block starts at its
        record start."""
        d = a.vfr_divisor if variable and a.timing[0] else 0
        sw = a.vfr_switch - (1 << 32) if a.vfr_switch & 0x80000000 else a.vfr_switch
        sw -= 1
        if tm4:
            f -= rngs[b][0]
        k = f if d == 0 else f * (d + 1) if f < 0 else \
            (f - sw) * (d + 1) + sw if f >= sw else f
        rate = a.vq_rate - (1 << 32) if a.vq_rate & 0x80000000 else a.vq_rate
        return moved_us(starts[b], k, rate) if rate > 0 else starts[b]

    if vq:
        # Frame 0 of each block, or its first recorded frame in trigger mode 4
        # (before the switch frame it is the start time).
        first = [rngs[i][0] if tm4 else 0 for i in range(n)]
        if vq_model:
            # The time of that frame (from its stamp when stamped).
            info = listing([vq_timing.compact(vq_model.frame_time(i, first[i], vq_model,
                                                                  vq_stamp(i, first[i]))[1])
                            for i in range(n)])
        else:
            plain = [vq_plain_time(i, first[i]) for i in range(n)]
            info = listing([compact(t, t.microsecond % 1000) for t in plain])
        lines.append("BlockInfoText=%s" % info)
        lines.append("BlockPlayRangeText=%s" % info)
    if stamped:
        for b in range(n):
            head = head_time(starts[b], a.hub_time, stamp_times(firsts[b]), *a.stamp_day)
            for name in ("HeadTimeText", "HeadTimeText2"):
                lines.append("%s.%d=/%d %s %d..%d" % (name, b, b, compact(*head), *rngs[b]))
    out = ["text." + x for x in lines]
    zero = "0000/00/00 00:00:00 000 000"
    if s != "z8":
        for b in range(n):
            for f in range(rngs[b][0], rngs[b][1] + 1):
                t = moved(starts[b], f)
                if qx:
                    code = a.shutter
                    # The shutter speed of the code: 1/speed, code 0 open, others unknown.
                    speed = SHUTTER_A[code][1] if 1 <= code < len(SHUTTER_A) else -1
                    shut = "0/1" if code == 0 else "0/0" if speed < 0 else "1/%d" % speed
                    t1, sub1 = qx_std[b]
                    t2, sub2 = moved_ext(*qx_exact[b], f)
                    v = "%s %s | %s %s" % (frame_time(moved_keep(t1, f), sub1), shut,
                                           frame_time(t2, sub2), shut)
                elif t3:
                    start = end = zero
                    middle = zero if exposure else frame_time(t)
                    if a.ftim and b == 0:
                        base = datetime(2024, 1, 2, 3, 4, 5)
                        su, eu = ftim_entry(f)
                        start = frame_time(base + timedelta(microseconds=su), (su + 5000000) % 1000)
                        end = frame_time(base + timedelta(microseconds=eu), (eu + 5000000) % 1000)
                        if exposure:
                            mu = (su + eu) // 2
                            middle = frame_time(base + timedelta(microseconds=mu),
                                                (mu + 5000000) % 1000)
                    v = "%s | %s | %s" % (start, middle, end)
                elif vq_model:
                    try:
                        ok, t, num, den = vq_model.frame_time(b, f, vq_model, vq_stamp(b, f))
                        text = vq_timing.stamp_text(t) if ok else vq_timing.FAILED
                    except vq_timing.DateError as e:
                        text, num, den = "error 0x%08X" % e.status, e.num, e.den
                    v = "%s %d/%d" % (text, num, den)
                elif vq:
                    t = vq_plain_time(b, f)
                    shut = "0/1"
                    if stamped:
                        # One over the stamp's open time, rounded.
                        z, w = stamp_times(firsts[b] + f - rngs[b][0])
                        iv = (w - z) % HOUR_US
                        shut = "1/%d" % (int(1e6 / iv + 0.5) if iv else 0)
                    v = "%s %s" % (frame_time(t, t.microsecond % 1000), shut)
                else:
                    # The recipe's zero record: Jo shutter code -9, Vd6 from an empty table.
                    v = "%s %s" % (frame_time(t), "-9/0" if s == "jo" else "0/0")
                out.append("time.%d.%d=%s" % (b, f, v))
    return "".join(x + "\n" for x in out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", metavar="FILE")
    ap.add_argument("--series", choices=SERIES)
    ap.add_argument("--width", type=int, default=64)
    ap.add_argument("--height", type=int)
    ap.add_argument("--frames", type=int, default=10)
    ap.add_argument("--blocks", type=int, default=1)
    ap.add_argument("--frames-per-block", type=int)
    ap.add_argument("--device")
    ap.add_argument("--pixel-bits", type=int, default=12)
    ap.add_argument("--fpn-type", type=int)
    ap.add_argument("--pattern", choices=("flat", "bars", "ramp"), default="flat")
    ap.add_argument("--fpn-planes", type=int, default=2)
    ap.add_argument("--ply0", action="store_true")
    num = lambda s: int(s, 0)
    ap.add_argument("--version", type=num, default=0x00010000)
    for w in ("34", "36", "38", "40"):
        ap.add_argument("--word" + w, type=num, default=0)
    ap.add_argument("--no-crc", action="store_true")
    # Qx and T3 block entries and frame-size bytes that choose the exposure timing.
    ap.add_argument("--in-use", type=num, default=1)
    ap.add_argument("--events", type=num, default=0)
    ap.add_argument("--cycle", type=num, default=0)
    ap.add_argument("--shutter", type=num, default=0)
    ap.add_argument("--area58", type=num, default=0)
    ap.add_argument("--rate-unit", type=num, default=0)
    ap.add_argument("--mode-flags", type=num, default=0)
    ap.add_argument("--trigger", type=num, default=0)
    # Vq camera timing.
    ap.add_argument("--hub-time", type=num, default=0)
    ap.add_argument("--vq-rate", type=num, default=1000)
    ap.add_argument("--stamp-status", type=num, default=0)
    ap.add_argument("--vq-flags", type=num, default=0)
    ap.add_argument("--rec-method", type=num)
    ap.add_argument("--head-kind", type=num)
    ap.add_argument("--vfr-divisor", type=num, default=0)
    ap.add_argument("--vfr-switch", type=num, default=0)
    ap.add_argument("--timing", type=lambda s: [int(x, 0) for x in s.split(",")],
                    default=[0, 0, 0, 0, 0], metavar="A,B,C,D,E")
    # Stamped Vq frames: the day-hour word of every stamp record.
    ap.add_argument("--stamp-day", type=lambda s: [int(x, 0) for x in s.split(",")],
                    metavar="DAY,HOUR,QUARTER")
    # Qx, T3, Z8: a defect section with these points and reference size.
    pairs = lambda s: [tuple(int(v, 0) for v in p.split(",")) for p in s.split(";")]
    ap.add_argument("--defects", type=pairs, action="append", metavar="X,Y[;X,Y...]")
    ap.add_argument("--defect-ref", type=lambda s: tuple(int(v, 0) for v in s.split(",")),
                    metavar="W,H")
    add_time_arguments(ap)
    ap.add_argument("output", nargs="?")
    a = ap.parse_args(argv)
    if a.check:
        bad = check(a.check)
        for b in bad:
            print("%s: %s" % (a.check, b), file=sys.stderr)
        return 1 if bad else 0
    if not a.series or not (a.output or a.expected_times):
        ap.error("--series and an output path are required")
    a.device = (a.device or DEVICES[a.series]).encode("latin-1")[:4].ljust(4, b" ")
    if a.height is None:
        tall = a.series == "vd6" or a.device in (b"qxm3", b"qgm3")
        a.height = 240 if tall else 16
    problems = []
    if a.width <= 0 or a.height <= 0 or a.width > 32767 or a.height > 32767:
        problems.append("width and height must be 1 to 32767")
    if a.series in ("jo", "vd6") and a.width % 4:
        problems.append("Jo and Vd6 widths are multiples of 4")
    if not 1 <= a.blocks <= (1 if a.series in ("z8", "jo", "vd6") else 16):
        problems.append("block count out of range for the series")
    if (a.frames_per_block or 0) < 0 or a.frames < a.blocks and a.frames_per_block is None:
        problems.append("every block needs a frame")
    if not 1 <= a.pixel_bits <= 16 or not 0 <= a.fpn_planes <= 64:
        problems.append("pixel bits 1-16, FPN planes 0-64")
    if not problems and frame_length(a) < 4:
        problems.append("frames must be at least 4 bytes long")
    if not (0 <= a.in_use <= 0xFFFF and 0 <= a.events <= 0xFFFF and 0 <= a.cycle <= 0xFFFF
            and -0x8000 <= a.shutter <= 0x7FFF and 0 <= a.area58 <= 255
            and 0 <= a.rate_unit <= 255 and 0 <= a.mode_flags <= 0xFFFFFFFF
            and 0 <= a.trigger <= 0xFFFF and 0 <= a.hub_time < 1 << 64
            and 0 <= a.vq_rate <= 0xFFFFFFFF and 0 <= a.stamp_status <= 255
            and 0 <= a.vq_flags <= 255 and 0 <= a.vfr_divisor <= 0xFFFF
            and 0 <= a.vfr_switch <= 0xFFFFFFFF and len(a.timing) == 5
            and all(0 <= v <= 0xFFFFFFFF for v in a.timing[:3])
            and all(0 <= v <= 0xFFFF for v in a.timing[3:])):
        problems.append("block words 0-65535, shutter -32768-32767, area bytes 0-255")
    if (a.rec_method is not None or a.head_kind is not None) and a.series not in ("vq", "vq1"):
        problems.append("--rec-method and --head-kind are for Vq recordings")
    elif not (0 <= (a.rec_method or 0) <= 255 and 0 <= (a.head_kind or 0) <= 15):
        problems.append("--rec-method takes 0-255, --head-kind 0-15")
    if a.ftim and a.series != "t3":
        problems.append("--ftim is for T3 recordings")
    if a.fpn_type is None:
        a.fpn_type = 1 if a.pattern == "flat" else 0
    if a.pattern != "flat" and picture_layout(a) is None:
        problems.append("no picture layout for this recording")
    # The reader refuses a half-line frame window shorter than the 240 lines
    # it converts.
    if a.series == "vd6" and a.height < 240:
        problems.append("a Vd6 recording needs 240 lines")
    a.defects = [p for group in (a.defects or []) for p in group]
    if a.defects or a.defect_ref is not None:
        if a.series not in ("qx", "t3", "z8"):
            problems.append("--defects and --defect-ref are for Qx, T3 and Z8")
        if (len(a.defects) > 16383
                or any(len(p) != 2 or not all(-0x8000 <= v <= 0x7FFF for v in p)
                       for p in a.defects)
                or (a.defect_ref is not None
                    and (len(a.defect_ref) != 2
                         or not all(0 <= v <= 0xFFFF for v in a.defect_ref)))):
            problems.append("defect points -32768-32767 (at most 16383), reference sizes 0-65535")
    if a.etim:
        if a.series != "qx":
            problems.append("--etim is for Qx recordings")
        elif len(a.etim) > 0xFFFF or not all(
                -(1 << 31) <= f < 1 << 31 and -(1 << 31) <= l < 1 << 31
                and 0 <= n <= 0xFFFFFFFF and 0 <= d <= 0xFFFFFFFF for f, l, n, d in a.etim):
            problems.append("--etim frames are 32-bit signed, shutter fractions 32-bit unsigned")
    if a.stamp_day is not None:
        if a.series not in ("vq", "vq1"):
            problems.append("--stamp-day is for Vq recordings")
        elif (len(a.stamp_day) != 3 or not 0 <= a.stamp_day[0] <= 511
              or not 0 <= a.stamp_day[1] <= 31 or not 0 <= a.stamp_day[2] <= 3):
            problems.append("--stamp-day takes DAY 0-511, HOUR 0-31, QUARTER 0-3")
        elif not problems and not 24 <= stamp_area(a) <= frame_length(a):
            problems.append("the stamp area does not fit the frame")
        elif a.expected_times and a.word38:
            problems.append("--expected-times does not model interleaved stamps (--word38)")
    if problems:
        ap.error("; ".join(problems))
    if a.expected_times:
        sys.stdout.write(expected_times(a))
        return 0
    generate(a)
    return 0


if __name__ == "__main__":
    sys.exit(main())
