#!/usr/bin/python3
"""Independent white-balance statistics over padded planes (numpy).

Usage: wb.py PLANES PW PH DEPTH RMIN RMAX BMIN BMAX PMIN PMAX X Y W H
PLANES holds R, G, B, Y as little-endian int16 planes of PW x PH samples.
Prints the frame gains, the iterative search's gains and the area gains
(1/128 units), nine integers on one line.
"""
import math
import sys

import numpy as np


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def frame_wb(R, G, B, Y, pw, ph, depth):
    s = 2 if depth == 12 else 0
    upper, lower_min, bins = 850 << s, 160 << s, 1024 << s
    border = 16 + max((pw - 32) * 5 // 100, 16)
    rows, cols = slice(border, ph - border), slice(border, pw - border)
    y = Y[rows, cols].astype(np.int64)
    hist = np.bincount(np.clip(y, 0, bins - 1).ravel(), minlength=bins)
    total = float(hist[: upper + 1].sum())
    target = 60.0 * total / 100.0
    acc, k = 0.0, 0
    for i in range(bins - 1, -1, -1):
        acc += hist[i]
        k += 1
        if acc >= target:
            break
    level = bins - (k - 1)
    lower = max(lower_min, level)
    mask = (y >= lower) & (y <= upper)
    n = int(mask.sum())
    if n < 1024:
        return [128, 128, 128]
    means = [float((P[rows, cols].astype(np.int64)[mask] - 128).sum()) / n for P in (R, G, B)]
    my = float((y[mask] - 128).sum()) / n
    return [int(my * 128.0 / m) if m != 0.0 else 128 for m in means]


def frame_wb2(R, G, B, pw, ph, depth, lim):
    s = 2 if depth == 12 else 0
    rmin, rmax, bmin, bmax = lim[0], lim[1], lim[2], lim[3]
    pmin, pmax = lim[4] * 256, lim[5] * 256
    lo, hi = 64 << s, 768 << s
    r = R[16 : ph - 16, 16 : pw - 16].astype(np.int64) - 128
    g = G[16 : ph - 16, 16 : pw - 16].astype(np.int64) - 128
    b = B[16 : ph - 16, 16 : pw - 16].astype(np.int64) - 128

    def trunc128(v):
        return np.sign(v) * (np.abs(v) // 128)

    def clamp(v, a, c):
        return a if v < a else c if v > c else v

    gr, gb, p, mode, stable = 255, 141, 35955, 1, 0
    for _ in range(100):
        R2, G2, B2 = trunc128(gr * r), trunc128(128 * g), trunc128(gb * b)
        Yv = np.trunc(0.587 * G2 + 0.299 * R2 + 0.114 * B2)
        m = (Yv >= lo) & (Yv <= hi)
        sr, sg, sb = int(R2[m].sum()), int(G2[m].sum()), int(B2[m].sum())
        nr, nb = gr, gb
        if mode == 1:
            if sr == sb:
                mode = 2
            else:
                nb = clamp(tdiv((33 if sb < sr else 31) * gb, 32), bmin, bmax)
                nr = tdiv(p, nb)
                if nr < rmin or nr > rmax:
                    nr = clamp(nr, rmin, rmax)
                    nb = clamp(tdiv(p, nr), bmin, bmax)
                if nr == gr and nb == gb:
                    mode = 2
        else:
            if 2 * sg == sr + sb:
                mode = 1
            else:
                f = 31 if 2 * sg < sr + sb else 33
                nb, nr = tdiv(f * gb, 32), tdiv(f * gr, 32)
                if nb < bmin or nb > bmax:
                    nb = clamp(nb, bmin, bmax)
                    nr = tdiv(nb * gr, gb)
                if nr < rmin or nr > rmax:
                    nr = clamp(nr, rmin, rmax)
                    nb = clamp(tdiv(nr * gb, gr), bmin, bmax)
                q = nr * nb
                if q < pmin or q > pmax:
                    q = pmin if pmin >= pmax else clamp(q, pmin, pmax)
                    nr = clamp(int(math.sqrt(float(q) * gr / gb)), rmin, rmax)
                    nb = clamp(tdiv(q, nr) if nr else bmax, bmin, bmax)
                p = q
                if nr == gr and nb == gb:
                    mode = 1
        stable = stable + 1 if (nr == gr and nb == gb) else 0
        gr, gb = nr, nb
        if stable > 4:
            break
    return [gr, 128, gb]


def area_wb(R, G, B, Y, pw, ph, x, y, w, h):
    if w <= 0 or h <= 0:
        return [128, 128, 128]
    r0, r1 = max(y + 14, 0), min(y + 14 + h, ph)
    c0, c1 = max(x + 14, 0), min(x + 14 + w, pw)
    if r0 >= r1 or c0 >= c1:
        return [128, 128, 128]
    n = (r1 - r0) * (c1 - c0)
    my, mr, mg, mb = (float((P[r0:r1, c0:c1].astype(np.int64) - 128).sum()) / n for P in (Y, R, G, B))
    if my > 0 and mr > 0 and mg > 0 and mb > 0:
        return [int(my * 128.0 / mr), int(my * 128.0 / mg), int(my * 128.0 / mb)]
    return [128, 128, 128]


def main():
    a = sys.argv[1:]
    pw, ph, depth = int(a[1]), int(a[2]), int(a[3])
    lim = [int(v) for v in a[4:10]]
    x, y, w, h = (int(v) for v in a[10:14])
    planes = np.fromfile(a[0], dtype="<i2").reshape(4, ph, pw)
    R, G, B, Y = planes
    out = frame_wb(R, G, B, Y, pw, ph, depth) + frame_wb2(R, G, B, pw, ph, depth, lim)
    out += area_wb(R, G, B, Y, pw, ph, x, y, w, h)
    print(" ".join(str(v) for v in out))


if __name__ == "__main__":
    main()
