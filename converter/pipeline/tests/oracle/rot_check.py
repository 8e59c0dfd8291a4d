#!/usr/bin/python3
"""usage: rot_check.py REF.bmp FILE0 [FILE90 FILE180 FILE270]

Prints "ok" when each file equals numpy.rot90 of the reference (k = 0, 3, 2,
1). A file up to 3 columns wider than that picture passes when the extra
columns on the right are black: converters raise the reported width to a
multiple of 4.
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB"))


def main():
    ref = load(sys.argv[1])
    for path, k in zip(sys.argv[2:], (0, 3, 2, 1)):
        want = np.rot90(ref, k)
        got = load(path)
        extra = got.shape[1] - want.shape[1]
        if got.shape[0] != want.shape[0] or not 0 <= extra <= 3:
            print("size", path, got.shape, want.shape)
            return 1
        if extra and got[:, want.shape[1]:].any():
            print("padding not black", path)
            return 1
        diff = np.count_nonzero((got[:, :want.shape[1]] != want).any(axis=2))
        if diff:
            print("differs", path, "pixels", diff)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
