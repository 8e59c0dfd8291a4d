#!/usr/bin/python3
"""Writes a Jo recording with vsffgen.py, plants the colour-weight mode and
records, the PLAY bytes 1208 to 1270, the gain word, the presets and the FSZP
per-gain bytes, and prints the 512-byte DSP parameter block the library must
receive, as hex bytes.

usage: jo_dsp.py OUT.vsf
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools"))
import vsffgen  # noqa: E402

MODE = 2
# (control, magnitude) pairs of mode 2's weights, including the edge cases.
PAIRS = [(0x05, 200), (0x00, 3), (0x02, 255), (0x06, 255), (0x01, 100), (0x04, 64),
         (0x03, 250), (0x07, 17), (0x00, 255), (0x05, 1), (0x02, 128), (0x04, 252)]
PLAY_BYTES = {o: ((o * 37 + 11) % 256) for o in range(1208, 1271)}
GAIN_CODE = 1  # 6 dB
PRESETS = {p: [(1 + p % 3, 40 + 10 * p), (0, 200), (2, 90 + p)] for p in range(1, 5)}  # (exponent, mantissa) R G B
FSZ = {(g, item): (0x90 + 16 * g + item * 7) % 256 for g in range(3) for item in range(4)}
FSZ[(0, 1)] = 0  # byte +6 of 0 dB: 0 gives 0xFF00


def plant_play(b):
    struct.pack_into("<H", b, 734, MODE)
    for k, (c, m) in enumerate(PAIRS):
        b[1288 + 24 * MODE + 2 * k] = c
        b[1288 + 24 * MODE + 2 * k + 1] = m
    for o, v in PLAY_BYTES.items():
        b[o] = v
    struct.pack_into(">h", b, 1480, GAIN_CODE)
    for p, cols in PRESETS.items():
        for colour, (e, m) in enumerate(cols):
            b[1014 + 26 * p + 2 * colour] = e
            b[1014 + 26 * p + 6 + 2 * colour] = m


def plant_fsz(b):
    for (g, item), v in FSZ.items():
        b[210 + 192 * g + 6 * item] = v


def s8(v):
    return v - 256 if v >= 128 else v


def expected():
    blk = bytearray(512)
    struct.pack_into("<HH", blk, 0, 0x200, 0x1000)
    blk[4:8] = b"JODP"
    for k, (c, m) in enumerate(PAIRS):
        s = -1 if c & 4 else 1
        num = m * s
        den = 2 ** (c & 3)
        g = abs(num) // den * (1 if num >= 0 else -1)  # toward zero
        w = int(g * 64 / 256)  # toward zero
        struct.pack_into("<i", blk, 0x10 + 4 * k, w * 1024)
    gain = 6 * GAIN_CODE if 0 <= GAIN_CODE <= 2 else 0xFFFF
    struct.pack_into("<H", blk, 0x40, gain)
    for i, (a, b_, c) in enumerate(((1218, 1216, 1217), (1210, 1208, 1209), (1214, 1212, 1213))):
        blk[0x80 + 16 * i] = PLAY_BYTES[a]
        blk[0x81 + 16 * i] = PLAY_BYTES[b_]
        blk[0x82 + 16 * i] = PLAY_BYTES[c]
    for i, p in enumerate((4, 1, 2, 3)):
        for j, (e, m) in enumerate(PRESETS[p]):
            struct.pack_into("<i", blk, 0xB0 + 16 * i + 4 * j, ((m // 2) << e) * 512)
    struct.pack_into("<ii", blk, 0xF0 + 16, s8(PLAY_BYTES[1241]) * 1024, s8(PLAY_BYTES[1240]) * 1024)
    for i in range(4):
        blk[0x11C + 16 * i] = 8
        blk[0x11D + 16 * i] = 8
        for j in range(3):
            struct.pack_into("<i", blk, 0x110 + 16 * i + 4 * j, s8(PLAY_BYTES[1256 + 4 * i + j]) * 2048)
    for g in range(3):
        struct.pack_into("<H", blk, 0x50 + 16 * g, FSZ[(g, 0)] & 0x7F)
        for item in range(1, 4):
            struct.pack_into("<H", blk, 0x50 + 16 * g + 2 * item, 0xFF00 | FSZ[(g, item)])
    return blk


def main():
    out = sys.argv[1]
    orig_play, orig_fsz = vsffgen.build_play, vsffgen.build_fszp

    def play(*a):
        b = bytearray(orig_play(*a))
        plant_play(b)
        return b

    def fsz(*a):
        b = bytearray(orig_fsz(*a))
        plant_fsz(b)
        return b

    vsffgen.build_play, vsffgen.build_fszp = play, fsz
    rc = vsffgen.main(["--series", "jo", "--width", "568", "--height", "216", "--frames", "2", out])
    if rc:
        return rc
    print(" ".join("%02x" % v for v in expected()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
