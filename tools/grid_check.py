#!/usr/bin/python3
"""Checks the red pixels of a grid preview against the grid's rules.

  grid_check.py square PNG OX OY SPACING
      every red pixel lies on a row OY + k*SPACING or a column OX + k*SPACING
      and every pixel of those rows and columns is red; prints the rows and
      the columns
  grid_check.py polar PNG OX OY SPACING
      every red pixel outside the origin's cross lies within 1 pixel of a
      radius k*SPACING (k >= 1, below the picture's width and height), and
      the first circle is red in all four quadrants
Red is exactly (255, 0, 0). Exit 0 when the picture agrees.
"""
import sys

import cv2
import numpy as np


def main(argv):
    mode, png = argv[1], argv[2]
    ox, oy, s = int(argv[3]), int(argv[4]), int(argv[5])
    img = cv2.imread(png, cv2.IMREAD_COLOR)
    h, w = img.shape[:2]
    red = (img[:, :, 2] == 255) & (img[:, :, 1] == 0) & (img[:, :, 0] == 0)
    if mode == "square":
        rows = [y for y in range(oy % s, h, s)]
        cols = [x for x in range(ox % s, w, s)]
        want = np.zeros_like(red)
        want[rows, :] = True
        want[:, cols] = True
        print("rows", " ".join(map(str, rows)), "cols", " ".join(map(str, cols)))
        return 0 if np.array_equal(red, want) else 1
    ys, xs = np.nonzero(red)
    radii = [k for k in range(s, min(w, h), s)]
    ok = True
    for x, y in zip(xs, ys):
        dx, dy = int(x) - ox, int(y) - oy
        if (dy == 0 and abs(dx) <= 1) or (dx == 0 and abs(dy) <= 1):
            continue
        r = np.hypot(dx, dy)
        if min(abs(r - k) for k in radii) > 1.0:
            print("red pixel", x, y, "at radius", r, file=sys.stderr)
            ok = False
    first = [(dx, dy) for x, y in zip(xs, ys) for dx, dy in [(int(x) - ox, int(y) - oy)]
             if abs(np.hypot(dx, dy) - s) <= 1.0]
    quadrants = {(dx > 0, dy > 0) for dx, dy in first if dx != 0 and dy != 0}
    if len(quadrants) != 4:
        print("first circle in quadrants", quadrants, file=sys.stderr)
        ok = False
    print("radii", " ".join(map(str, radii)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
