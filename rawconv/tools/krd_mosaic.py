#!/usr/bin/python3
"""Independent end-to-end check of the raw development, written apart from the
library: makes a gentle colour-gradient scene, mosaics it by key 9's phase
(red on even rows and odd columns) and writes it as little-endian int16; or
compares a developed BMP with the scene.

  krd_mosaic.py make FRAME.s16 [W H]
  krd_mosaic.py check OUT.bmp [W H]   prints the share of inner pixels within
                                      2 levels of (scene + 16) >> 2 per channel
"""
import sys

import numpy as np


def scene(w, h):
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    # Under 4 levels of change per pixel in every channel; 10-bit values
    # between 140 and 940, clear of black and of the 8-bit table top.
    r = 150 + 1.0 * x + 0.3 * y
    g = 420 + 0.6 * y - 0.3 * x
    b = 800 - 0.6 * x - 0.4 * y
    return np.stack([np.round(r), np.round(g), np.round(b)], axis=-1).astype(np.int64)


def mosaic(rgb):
    h, w, _ = rgb.shape
    out = rgb[:, :, 1].copy()
    out[0::2, 1::2] = rgb[0::2, 1::2, 0]  # red sites
    out[1::2, 0::2] = rgb[1::2, 0::2, 2]  # blue sites
    return out.astype("<i2")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    w, h = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (640, 480)
    s = scene(w, h)
    if mode == "make":
        mosaic(s).tofile(path)
        return
    from PIL import Image

    img = np.asarray(Image.open(path).convert("RGB")).astype(np.int64)
    want = (s + 16) >> 2
    m = 17
    diff = np.abs(img[m:h - m, m:w - m] - want[m:h - m, m:w - m]).max(axis=-1)
    print(f"{np.mean(diff <= 2):.6f} {int(diff.max())}")


main()
