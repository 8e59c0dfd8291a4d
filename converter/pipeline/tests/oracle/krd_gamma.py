#!/usr/bin/python3
"""Library-compatible tone tables in numpy (float64), one line per table:
depth lut gamma knee gain drange out24 lower upper customgamma entries...

usage: krd_gamma.py OUT.txt
"""
import sys

import numpy as np

G2 = 1.05 - 1  # 0.050000000000000044
G3 = 1.099 - 1  # 0.09899999999999998


def r(x):
    return np.trunc(x + 0.5)


def shape(gtype, e):
    if gtype == 2:
        return 2 * e, lambda x: 1.05 * np.power(x, 0.65) - G2
    if gtype == 3:
        return np.trunc(4.5 * e), lambda x: 1.099 * np.power(x, 0.45) - G3
    return e, lambda x: x


def gain_table(depth, gtype, knee, gain, out24):
    d12 = depth == 12
    b, e, c, d = (12, 220, 232, 254) if out24 else ((128, 3520, 3648, 4000) if d12 else (128, 880, 1008, 1096))
    lo = 1 if out24 else 0
    u = gain - 1
    s = (2047, 1023, 511)[u] if d12 else (511, 255, 127)[u]
    E = (2048, 1024, 512)[u] if d12 else (512, 256, 128)[u]
    H = (1984, 3008, 1536)[u] if d12 else (496, 752, 384)[u]
    n = E
    if gtype == 2:
        n = (96, 48, 24)[u] if d12 else (24, 12, 6)[u]
    if gtype == 3:
        n = (40, 20, 12)[u] if d12 else (10, 5, 3)[u]
    end = 4032 if d12 else 1008
    if knee == 1:
        E = end
    V, p = shape(gtype, e)
    L = 64 if d12 else 16
    i = np.arange(4096 if d12 else 1024, dtype=np.int64) - L
    out = np.empty(i.shape)
    toe = i < n
    out[toe] = b + V * i[toe] / s
    cur = (i >= n) & (i < E)
    out[cur] = b + e * p(i[cur].astype(np.float64) / s)
    kn = i >= E
    # k = 1, 2, ... from the first knee entry, one past the span.
    k = (i[kn] - s).astype(np.float64)
    out[kn] = c + (d - c) * k / H
    return np.clip(r(out), lo, d)


def drange_table(depth, gtype, mode, out24):
    d12 = depth == 12
    b, e, c, d = (12, 162, 174, 254) if out24 else ((128, 2592, 2720, 4000) if d12 else (128, 648, 776, 1096))
    lo = 1 if out24 else 0
    N = 1380 if d12 else 345
    B = (2048, 1636, 1488)[mode - 1] if d12 else (512, 409, 372)[mode - 1]
    G = float((6608, 14608, 30588)[mode - 1] if d12 else (1652, 3652, 7647)[mode - 1])
    K = (3, 6, 12)[mode - 1]
    n = N
    if gtype == 2:
        n = 64 if d12 else 24
    if gtype == 3:
        n = 22 if d12 else 10
    V, p = shape(gtype, e)
    L = 64 if d12 else 16
    i = np.arange(4096 if d12 else 1024, dtype=np.int64) - L
    out = np.empty(i.shape)
    m = i < n
    out[m] = b + V * i[m] / N
    m = (i >= n) & (i < N)
    out[m] = b + e * p(i[m].astype(np.float64) / N)
    m = (i >= N) & (i < B)
    out[m] = c + (d - c) * (i[m] - N) / G
    m = i >= B
    w = float(B - N) + float(K) * (i[m] - B)
    out[m] = c + (d - c) * w / G
    return np.clip(r(out), lo, d)


def expansion_table(depth, mode):
    d12 = depth == 12
    P = (1724, 1304, 1143)[mode - 1] if d12 else (430, 325, 285)[mode - 1]
    R = (2.44, 4.55, 9.09)[mode - 1]
    L = 64 if d12 else 16
    i = np.arange(4096 if d12 else 1024, dtype=np.int64) - L
    out = np.where(i < P, i + 128, 0).astype(np.float64)
    j = (i[i >= P] - P).astype(np.float64)
    out[i >= P] = np.trunc(j * R + float(P + 128))
    return out


def linear_table(depth, out24):
    k = np.arange(4096 if depth == 12 else 1024, dtype=np.int64)
    if out24:
        return np.clip(k // (16 if depth == 12 else 4), 1, 254).astype(np.float64)
    return (k + (128 if depth == 12 else 112)).astype(np.float64)


def custom_table(depth, out24, a, z, g):
    lo, hi = (1.0, 254.0) if out24 else ((64.0, 4159.0) if depth == 12 else (112.0, 1135.0))
    if a == z:
        if a > (4094 if depth == 12 else 1022):
            a = z - 1
        else:
            z = a + 1
    k = np.arange(4096 if depth == 12 else 1024, dtype=np.int64)
    out = np.empty(k.shape)
    if a < z:
        out[k < a] = lo
        m = (k >= a) & (k < z)
        out[m] = lo + r((hi - lo) * np.power((k[m] - a).astype(np.float64) / (z - a), g))
        out[k >= z] = hi
    else:
        out[k < z] = hi
        m = (k >= z) & (k < a)
        out[m] = hi - r(np.power((k[m] - z).astype(np.float64) / (a - z), g) * (hi - lo))
        out[k >= a] = lo
    return out


def table(depth, lut, gtype, knee, gain, dr, out24, lower, upper, cg):
    mode = dr if 1 <= dr <= 3 else 0
    if lut == 7 and mode and not out24:
        return expansion_table(depth, mode)
    if lut == 7:
        return linear_table(depth, out24)
    if lut == 9:
        return custom_table(depth, out24, lower, upper, cg)
    if mode:
        return drange_table(depth, gtype, mode, out24)
    return gain_table(depth, gtype, knee, gain, out24)


def main():
    lines = []

    def emit(depth, lut, gtype, knee, gain, dr, out24, lower, upper, cg):
        t = table(depth, lut, gtype, knee, gain, dr, out24, lower, upper, float(np.float32(cg)))
        head = "%d %d %d %d %d %d %d %d %d %r" % (depth, lut, gtype, knee, gain, dr, out24, lower, upper,
                                               float(np.float32(cg)))
        lines.append(head + " " + " ".join(str(int(v)) for v in t))

    for depth in (10, 12):
        top = 4000 if depth == 12 else 1023
        for lut in (4, 7, 9):
            for gtype in (1, 2, 3):
                for knee in (1, 2):
                    for gain in (1, 2, 3):
                        for dr in (0, 1, 2, 3):
                            for out24 in (0, 1):
                                emit(depth, lut, gtype, knee, gain, dr, out24, 0, top, 1.0)
        # Rising, falling and equal-level custom curves.
        for out24 in (0, 1):
            for lower, upper, cg in ((100, top - 23, 0.45), (top - 23, 100, 0.7), (300, 300, 2.2), (top, top, 1.0)):
                emit(depth, 9, 1, 1, 1, 0, out24, lower, upper, cg)
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
