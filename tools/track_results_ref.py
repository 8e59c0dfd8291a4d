#!/usr/bin/python3
"""Reference for the tracking results, in 32-bit floats with numpy.

    track_results_ref.py IN.txt

IN.txt: a first line "W H RATE TZERO FIRST SCALE OX OY YDEF", then one line
"x y status" per history record. Prints four lines of space-separated
values: the smoothed X velocity (3 passes), the smoothed RPM (5 passes), the
raw RPM and the angles; -10000000 marks a missing value.
"""
import sys

import numpy as np

MISSING = np.float32(-1e7)
f32 = np.float32


def valid(v):
    return v != MISSING


def differentiate(x, t):
    out = np.full_like(x, MISSING)
    for i in range(1, len(x) - 1):
        if valid(x[i - 1]) and valid(x[i + 1]):
            out[i] = f32(f32(x[i + 1] - x[i - 1]) / f32(t[i + 1] - t[i - 1]))
    return out


def smooth(v, passes):
    L = len(v)
    s = np.full(3 * L, MISSING, dtype=np.float32)
    s[L:2 * L] = v
    for i in range(L):
        nxt = v[i + 1] if i + 1 < L else v[L - 1]
        m = f32(f32(2) * v[i] - nxt)
        s[L - 1 - i] = m
        s[3 * L - 1 - i] = m
    for _ in range(passes):
        new = s.copy()
        for j in range(1, 3 * L - 1):
            if valid(s[j]) and valid(s[j - 1]) and valid(s[j + 1]):
                new[j] = f32(f32(s[j - 1] + f32(2) * s[j] + s[j + 1]) / f32(4))
        s = np.where(valid(s), new, MISSING).astype(np.float32)
    out = s[L:2 * L].copy()
    out[~valid(v)] = MISSING
    return out


def angles(xs, ys, st, W, H, ox, oy):
    if ox != 0 or oy != 0:
        c = (round(ox), round(oy))
    else:
        c = (W // 2, H // 2)
    out = np.full(len(xs), MISSING, dtype=np.float32)
    for i in range(len(xs)):
        if st[i] != 1:
            continue
        p = np.array([c[0] - W, 0, 0], dtype=np.float32)
        q = np.array([c[0] - round(xs[i]), c[1] - round(ys[i]), 0], dtype=np.float32)
        lp, lq = np.float32(np.linalg.norm(p)), np.float32(np.linalg.norm(q))
        if lp == 0 or lq == 0:
            continue
        cs = f32(f32(np.dot(p, q)) / f32(lp * lq))
        a = np.float32(np.pi) if cs <= -1 else f32(0) if cs >= 1 else f32(np.arccos(cs))
        out[i] = f32(a * f32(57.295779513082320877))
    return out


def rpm(a, t):
    out = np.full_like(a, MISSING)
    for i in range(1, len(a) - 1):
        if valid(a[i - 1]) and valid(a[i + 1]):
            out[i] = f32(abs(f32(f32(a[i + 1] - a[i - 1]) / f32(t[i + 1] - t[i - 1]))) * f32(60) / f32(360))
    return out


def main():
    lines = open(sys.argv[1]).read().split("\n")
    W, H, rate, tzero, first, scale, ox, oy, ydef = (float(v) for v in lines[0].split())
    rec = [l.split() for l in lines[1:] if l.strip()]
    xs = np.array([float(r[0]) for r in rec])
    ys = np.array([float(r[1]) for r in rec])
    st = [int(r[2]) for r in rec]
    n = len(rec)
    t = np.array([f32((i + first - tzero) / rate) for i in range(n)], dtype=np.float32)
    px = np.full(n, MISSING, dtype=np.float32)
    for i in range(n):
        if st[i] == 1:
            px[i] = f32((xs[i] - ox) / scale)
    vel = smooth(differentiate(px, t), 3)
    ang = angles(xs, ys, st, int(W), int(H), ox, oy)
    raw = rpm(ang, t)
    sm = smooth(raw, 5)
    for series in (vel, sm, raw, ang):
        print(" ".join("%.9g" % v for v in series))


if __name__ == "__main__":
    main()
