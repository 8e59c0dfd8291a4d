#!/usr/bin/python3
"""Expected numbers of the converter dialogs' slider, thumb fields and
histogram bars, written from their rules independently of the C++ code.
One line per case:
  S scale_min scale_max client_width value x_of_value x value_of_x
  C t0 t1 contrast
  T t0 contrast t1
  B plot_width lower upper i x
  L upper lower gamma twelve crossing low_end high_end entry0 entry1 ...
  G outer_l outer_t outer_r outer_b a b bottom_label_x*3 bottom_values*3
    left_label_y*3 left_values*3
  P outer_l outer_t outer_r outer_b upper lower gamma twelve lower_x lower_y
    middle_x middle_y upper_x upper_y n x0 y0 x1 y1 ...
  D inner_width a b code dx delta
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


def custom_lut(upper, lower, gamma, twelve):
    """The tone curve: table, crossing and ends; None for invalid values."""
    n = 4096 if twelve else 1024
    m = n - 1
    if not (0 <= upper <= m and 0 <= lower <= m and upper != lower and 0 < gamma <= 1000):
        return None
    g = gamma / 100.0
    rising = lower < upper
    lo, hi = (lower, upper) if rising else (upper, lower)
    table = []
    at128, below, above = -1, (-1, lo), (256, hi)
    for i in range(n):
        if i < lo:
            v = 0 if rising else 255
        elif i > hi:
            v = 255 if rising else 0
        else:
            r = trunc(((i - lo) / (hi - lo)) ** g * 255.0 + 0.5)
            v = r if rising else 255 - r
        table.append(v)
        if v == 128:
            at128 = i
        elif v < 128 and v >= below[0]:
            below = (v, i)
        elif v > 128 and v <= above[0]:
            above = (v, i)
    if at128 >= 0:
        crossing = at128
    elif hi - lo == 1:
        crossing = lo if rising else hi
    else:
        crossing = trunc((above[1] - below[1]) * (128 - below[0]) / (above[0] - below[0]) + below[1])
    return table, crossing, lo, hi


CURVES = [(1023, 0, 100, False), (4095, 0, 45, True), (100, 4000, 45, True), (3000, 1000, 220, True),
          (11, 10, 100, False), (10, 11, 100, False), (700, 300, 1000, False), (300, 700, 1, False),
          (4095, 4094, 100, True), (2048, 2047, 37, True), (1023, 1, 250, False), (500, 400, 99, False)]


def lut_lines():
    out = []
    for c in CURVES:
        table, crossing, lo, hi = custom_lut(*c)
        out.append("L %d %d %d %d %d %d %d " % (c[0], c[1], c[2], int(c[3]), crossing, lo, hi) +
                   " ".join(map(str, table)))
    return out


LAYOUTS = [(0, 0, 440, 330), (6, 6, 246, 220), (10, 20, 300, 200)]


def layout(outer):
    l, t, r, b = outer
    plot = (l + 30, t + 10, r - 10, b - 20)
    inner = (plot[0] + 2, plot[1] + 2, plot[2] - 2, plot[3] - 2)
    return plot, inner


def graph_lines():
    out = []
    for outer in LAYOUTS:
        plot, inner = layout(outer)
        W, H = inner[2] - inner[0], inner[3] - inner[1]
        for a, b in [(0, 4095), (0, 1023)]:
            bx = [inner[0] + i * W // 2 for i in range(3)]
            bv = [trunc(i * (b - a + 0.1) * 0.5 + a + 0.5) for i in range(3)]
            ly = [inner[1] + (2 - j) * H // 2 for j in range(3)]
            lv = [trunc(j * 255.1 * 0.5 + 0.5) for j in range(3)]
            out.append("G %d %d %d %d %d %d " % (outer + (a, b)) + " ".join(map(str, bx + bv + ly + lv)))
            for code in [1, 2, 3, 4]:
                for dx in [-37, -5, -1, 0, 1, 2, 5, 40]:
                    if code == 4:
                        delta = int(dx / 2) * 10  # halving truncates toward zero
                    else:
                        delta = int((b - a) * dx / W) if W else 0
                    out.append(f"D {W} {a} {b} {code} {dx} {delta}")
        for c in CURVES:
            table, crossing, lo, hi = custom_lut(*c)
            n = len(table)
            w, h = W + 1, H + 1

            def y(i):
                return inner[3] - (h * table[i]) // 256
            step = max(1, n // w)
            pts = [(inner[0], y(0))]
            pts += [(i * w // n + inner[0], y(i)) for i in range(step, n, step)]
            pts.append(((n - 1) * w // n + inner[0], y(n - 1)))
            lower_pt = (inner[0] + lo * w // n, y(lo))
            upper_pt = (inner[0] + hi * w // n, y(hi))
            mx = (lower_pt[0] + upper_pt[0]) // 2 if (crossing < lo or crossing > hi) else inner[0] + crossing * w // n
            middle_pt = (mx, inner[3] - h // 2)
            flat = " ".join("%d %d" % p for p in pts)
            out.append("P %d %d %d %d %d %d %d %d " % (outer + (c[0], c[1], c[2], int(c[3]))) +
                       "%d %d %d %d %d %d %d " % (lower_pt + middle_pt + upper_pt + (len(pts),)) + flat)
    return out


if __name__ == "__main__":
    print("\n".join(slider_lines() + gain_lines() + bar_lines() + lut_lines() + graph_lines()))
