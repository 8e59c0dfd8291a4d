#!/usr/bin/python3
"""Renders a tracking scene: one target moving on a known sub-pixel path.

    trackscene.py OUT_DIR --target quad|light|dark|corr [--frames 40]
                  [--size 128x128] [--rate 500] [--tzero 0] [--blur 0.8]

Writes OUT_DIR/scene.avi (uncompressed, T-zero and rate in its qlzt chunk)
and OUT_DIR/truth.csv (frame, x, y of the target centre). Pixel (i, j)
covers [i, i+1) x [j, j+1); each pixel averages 8 x 8 samples, the picture is
blurred with a Gaussian of --blur pixels and rounded to 8 bits.

Targets: quad, a disc of radius 7 split into quadrants of 30 and 220 on 128;
light, a Gaussian spot (sigma 2.5) 200 over 20; dark, the same 200 below 230;
corr, 8 Gaussian blobs with fixed random centres within +-8 px of the target
centre, sigma 1.5 to 3 and amplitudes +-40 to 100 on 128.
"""
import argparse
import math
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "py"))
from make_avi import write_avi  # noqa: E402

SS = 8


def centre(t):
    return (48.123 + 0.37 * t + 3 * math.sin(0.2 * t), 48.377 + 0.29 * t + 2 * math.cos(0.15 * t))


def blobs():
    rng = np.random.default_rng(20261212)
    out = []
    for _ in range(8):
        dx, dy = rng.uniform(-8, 8, 2)
        sigma = rng.uniform(1.5, 3.0)
        amp = rng.uniform(40, 100) * (1 if rng.uniform() < 0.5 else -1)
        out.append((dx, dy, sigma, amp))
    return out


def render(kind, cx, cy, w, h, blur):
    # Sample points at the centres of an 8 x 8 grid inside every pixel.
    xs = (np.arange(w * SS) + 0.5) / SS
    ys = (np.arange(h * SS) + 0.5) / SS
    X, Y = np.meshgrid(xs - cx, ys - cy)
    if kind == "quad":
        img = np.full(X.shape, 128.0)
        inside = X * X + Y * Y <= 7.0 * 7.0
        dark = (X < 0) == (Y < 0)
        img[inside & dark] = 30.0
        img[inside & ~dark] = 220.0
    elif kind == "light":
        img = 20 + 200 * np.exp(-(X * X + Y * Y) / (2 * 2.5 * 2.5))
    elif kind == "dark":
        img = 230 - 200 * np.exp(-(X * X + Y * Y) / (2 * 2.5 * 2.5))
    else:
        img = np.full(X.shape, 128.0)
        for dx, dy, s, a in blobs():
            img += a * np.exp(-((X - dx) ** 2 + (Y - dy) ** 2) / (2 * s * s))
    img = img.reshape(h, SS, w, SS).mean(axis=(1, 3))
    if blur > 0:
        img = cv2.GaussianBlur(img, (0, 0), blur, borderType=cv2.BORDER_REPLICATE)
    g = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    return np.dstack([g, g, g])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--target", required=True, choices=("quad", "light", "dark", "corr"))
    ap.add_argument("--frames", type=int, default=40)
    ap.add_argument("--size", default="128x128")
    ap.add_argument("--rate", type=int, default=500)
    ap.add_argument("--tzero", type=int, default=0)
    ap.add_argument("--blur", type=float, default=0.8)
    a = ap.parse_args()
    w, h = (int(v) for v in a.size.split("x"))
    os.makedirs(a.out_dir, exist_ok=True)
    frames, rows = [], ["frame,x,y"]
    for t in range(a.frames):
        cx, cy = centre(t)
        frames.append(render(a.target, cx, cy, w, h, a.blur))
        rows.append("%d,%.6f,%.6f" % (t, cx, cy))
    write_avi(os.path.join(a.out_dir, "scene.avi"), frames, a.rate, a.tzero)
    with open(os.path.join(a.out_dir, "truth.csv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
