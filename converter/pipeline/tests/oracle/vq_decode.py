# Independent decoder of the Vq heads' packed frames, from the layout
# description: bit streams, companding tables and the three placements.
# usage: vq_decode.py HEAD BITS W H READOUT OUTDEPTH in.bin out.bin
#   HEAD: vq4 | n2r6 | d7t2; out: little-endian uint16 picture, row by row
import math
import sys
import numpy as np

head, bits, W, H, readout, outdepth = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5], 0), int(sys.argv[6])
raw = np.fromfile(sys.argv[7], dtype=np.uint8)
n = W * H

# Bit stream, most significant bit first.
bitsarr = np.unpackbits(raw)
need = n * bits
words = bitsarr[:need].reshape(n, bits).astype(np.uint32)
weights = (1 << np.arange(bits - 1, -1, -1)).astype(np.uint32)
stream = (words * weights).sum(axis=1).astype(np.int64)


def table8_base(v):
    if v < 128:
        return v
    if v < 192:
        return 2 * v - 128
    if v < 224:
        return 8 * v - 1280
    return 16 * v - 3072


def table8_d7(v):
    # The constants as printed, evaluated with exact fractions of their
    # binary doubles, truncated toward zero.
    from fractions import Fraction as F
    if v < 128:
        return v
    if v < 192:
        a, b = 2.015873015873016, 129.53174603174602
    elif v < 224:
        a, b = 8.225806451612904, 1322.8548387096776
    else:
        a, b = 16.483870967741936, 3180.3870967741937
    return math.trunc(F(v) * F(a) - F(b))


if bits == 8:
    lut = np.array([table8_d7(v) if head == "d7t2" else table8_base(v) for v in range(256)])
    vals = lut[stream]
elif bits == 12 and outdepth == 10:
    vals = stream >> 2
else:
    vals = stream

out = np.zeros((H, W), dtype=np.uint16)
if head == "n2r6":
    out[:, :] = vals.reshape(H, W)
elif head == "vq4":
    # Units of 64: four runs of 16 (lower right, upper right, lower left,
    # upper left), each a 2 x 8 block read down or up, columns near then far.
    nb = H // 16
    k = 0
    for u in range(n // 64):
        i, e = divmod(u, nb)
        for t in range(4):
            for m in range(16):
                r, c = divmod(m, 2)
                if t == 0:
                    row, col = H // 2 + 8 * e + r, W // 2 + 2 * i + c
                elif t == 1:
                    row, col = H // 2 - 8 * (e + 1) + (7 - r), W // 2 + 2 * i + c
                elif t == 2:
                    row, col = H // 2 + 8 * e + r, W // 2 - 2 - 2 * i + (1 - c)
                else:
                    row, col = H // 2 - 8 * (e + 1) + (7 - r), W // 2 - 2 - 2 * i + (1 - c)
                out[row, col] = vals[k]
                k += 1
elif head == "d7t2":
    assert readout & 0xF == 0xF
    k = 0
    for q in range(4):
        d = (readout >> (8 + 2 * q)) & 3
        right, lower = d in (1, 3), d in (2, 3)
        for pair in range(W // 4):
            near = W // 2 + 2 * pair if right else W // 2 - 1 - 2 * pair
            far = near + 1 if right else near - 1
            for g in range(H // 16):
                for cell in range(4):
                    for step in range(2):
                        dist = 8 * g + 2 * cell + step
                        row = H // 2 + dist if lower else H // 2 - 1 - dist
                        out[row, near] = vals[k]
                        out[row, far] = vals[k + 1]
                        k += 2
out.astype("<u2").tofile(sys.argv[8])
