#!/usr/bin/python3
"""Recomputes length, area and angles of point lists in float32 and compares.

Usage: measure_check.py LISTS.txt
Each line: scale count x1 y1 ... xn yn length area angle3 angle4
(the last four as the program computed them, angles in degrees; "nan" for
an undefined angle). Exit 0 when all agree within 1e-4 relative or 1e-3
absolute, and collinear lists have finite angles.
"""
import math
import sys

import numpy as np

F = np.float32


def dist(scale, a, b):
    dx = F(b[0] - a[0])
    dy = F(b[1] - a[1])
    return F(np.sqrt(F(dx * dx + dy * dy))) / scale


def length(pts, scale):
    if len(pts) < 2:
        return F(0)
    s = F(0)
    for i in range(1, len(pts)):
        s = F(s + dist(scale, pts[i - 1], pts[i]))
    return s


def area(pts, scale):
    if len(pts) < 3:
        return F(0)
    s = F(0)
    n = len(pts)
    for i in range(n):
        a, b = pts[i], pts[(i + 1) % n]
        s = F(s + F(F(a[0] * b[1]) - F(a[1] * b[0])))
    return F(F(abs(s)) / F(2)) / F(scale * scale)


def angle(u, w):
    lu = F(np.sqrt(F(u[0] * u[0] + u[1] * u[1])))
    lw = F(np.sqrt(F(w[0] * w[0] + w[1] * w[1])))
    if lu == 0 or lw == 0:
        return F("nan")
    c = F(F(u[0] * w[0] + u[1] * w[1]) / F(lu * lw))
    c = F(min(max(c, F(-1)), F(1)))
    th = F(np.arccos(c))
    if F(F(u[0] * w[1]) - F(u[1] * w[0])) > 0:
        th = F(F(2 * np.pi) - th)
    return F(th * F(180) / F(np.pi))


def sub(a, b):
    return (F(a[0] - b[0]), F(a[1] - b[1]))


def close(got, want):
    if math.isnan(want) or math.isnan(got):
        return math.isnan(want) and math.isnan(got)
    d = abs(got - want)
    # An angle next to 0 may come out next to 360 when the sign of a tiny
    # cross product differs.
    return d <= 1e-3 or d <= 1e-4 * abs(want)


def main():
    bad = 0
    lines = open(sys.argv[1]).read().split("\n")
    checked = 0
    for ln in lines:
        if not ln.strip():
            continue
        v = ln.split()
        scale = F(float(v[0]))
        n = int(v[1])
        pts = [(F(float(v[2 + 2 * i])), F(float(v[3 + 2 * i]))) for i in range(n)]
        got = [float(x) for x in v[2 + 2 * n: 6 + 2 * n]]
        want = [float(length(pts, scale)), float(area(pts, scale)),
                float(angle(sub(pts[0], pts[1]), sub(pts[0], pts[2]))) if n >= 3 else 0.0,
                float(angle(sub(pts[0], pts[1]), sub(pts[2], pts[3]))) if n >= 4 else 0.0]
        for name, g, w in zip(("length", "area", "angle3", "angle4"), got, want):
            if not close(g, w):
                print(f"line {checked + 1}: {name} {g} != {w}")
                bad += 1
        collinear = n >= 3 and all(
            F(F((p[0] - pts[0][0]) * (pts[1][1] - pts[0][1])) - F((p[1] - pts[0][1]) * (pts[1][0] - pts[0][0]))) == 0
            for p in pts)
        if collinear and pts[0] != pts[1] and pts[0] != pts[2] and math.isnan(got[2]):
            print(f"line {checked + 1}: collinear angle is not a number")
            bad += 1
        checked += 1
    print(f"{checked} lists, {bad} differences")
    return 1 if bad or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
