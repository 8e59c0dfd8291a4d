#!/usr/bin/python3
"""Expected numbers of the converter dialogs' slider, thumb fields and
histogram bars, written from their rules independently of the C++ code.
One line per case:
  S scale_min scale_max client_width value x_of_value x value_of_x
  C t0 t1 contrast
  T t0 contrast t1
  B plot_width lower upper i x
"""
import math
import numpy as np


def trunc(v):
    return int(math.trunc(v))


def slider_lines():
    out = []
    for lo, hi in [(-20, 200), (-180, 180), (0, 200)]:
        for width in [100, 300, 457]:
            left, right = 8, width - 8  # 16-pixel thumbs
            step = float(np.float32((right - left + 1) / (hi - lo + 1)))
            for v in range(lo, hi + 1, 7):
                x_of_v = left + trunc(step * (v - lo) + 0.5)
                x = v + 40
                val = trunc((x - left) / step + lo + 0.5)
                val = max(lo, min(hi, val))
                out.append(f"S {lo} {hi} {width} {v} {x_of_v} {x} {val}")
    return out


def gain_lines():
    out = []
    for t0 in range(-20, 21, 3):
        for t1 in range(40, 201, 9):
            c = 6400 if t1 == t0 else trunc((100.0 - t0) * 100.0 / (t1 - t0) + 0.555)
            out.append(f"C {t0} {t1} {c}")
        for c in [0, 1, 7, 40, 55, 100, 150, 200, 999, 6400]:
            t1 = 40 if c == 0 else max(40, min(200, trunc((100.0 - t0) * 100.0 / c + t0 + 0.555)))
            out.append(f"T {t0} {c} {t1}")
    return out


def bar_lines():
    out = []
    for width in [120, 300, 441]:
        for lower, upper in [(0, 1023), (64, 1023), (16, 255), (100, 100)]:
            inner_left, inner_right = 3, width - 3  # plot shrunk by 2, then by 1
            n = upper - lower + 1
            step = float(np.float32((inner_right - inner_left) / n))
            for i in range(0, n, max(1, n // 17)):
                out.append(f"B {width} {lower} {upper} {i} {trunc(i * step) + inner_left}")
    return out


if __name__ == "__main__":
    print("\n".join(slider_lines() + gain_lines() + bar_lines()))
