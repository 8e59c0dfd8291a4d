#!/usr/bin/python3
"""A direct model of the tracking searches, run on a trackscene.py scene.

    track_model.py SCENE_DIR --target quad|light|dark|corr [--param KEY=VALUE]...

Re-implements, from their written description and independently of the
program, the template capture, the correlation search with its sub-pixel
peak, the quadrant ring search and the light/dark spot search, and runs them
as a tracking run does: the point is added at frame 0 (offset by +0.7, -0.4
for quad, light and dark, where the wide search moves it onto the target),
then every frame is a correlation step followed by the normal search.
Regions are labelled with scipy's 4-connected labelling and the correlation
map comes from cv2.matchTemplate on the 32-bit float luma.

Prints "max E rms R" (pixels against truth.csv) and, with --positions, one
"frame x y" line per frame before it.
"""
import argparse
import csv
import math
import os

import cv2
import numpy as np
from scipy import ndimage


def read_avi_frames(path):
    cap = cv2.VideoCapture(path)
    frames = []
    while True:
        ok, f = cap.read()
        if not ok:
            break
        frames.append(f)
    return frames


def luma(bgr):
    return bgr[:, :, 2] * 0.299 + bgr[:, :, 1] * 0.587 + bgr[:, :, 0] * 0.114


def grey_window(g, left, top, w, h):
    out = np.zeros((h, w))
    H, W = g.shape
    x0, y0 = max(left, 0), max(top, 0)
    x1, y1 = min(left + w, W), min(top + h, H)
    if x1 > x0 and y1 > y0:
        out[y0 - top:y1 - top, x0 - left:x1 - left] = g[y0:y1, x0:x1]
    return out


class Point:
    def __init__(self, kind, p):
        self.kind = kind
        self.tw = self.th = p["TX"]
        self.sw = self.sh = int(round(self.tw * p["SA"] / 100.0))
        self.thr = p["Threshhold"] / 100.0
        self.update = p["TplUpdateType"] == 1
        self.freq = p["TplUpdateFreq"]
        self.centring = p["ccDiam"]
        self.max_move = p["mcm"]
        self.thr_percent = p["ThrPercent"]
        self.cog = p["COGType"]
        self.sx = self.sy = self.cx = self.cy = None
        self.templ = None
        self.fx = self.fy = 0.0
        self.counter = 0

    def capture(self, g):
        tx, ty = math.trunc(self.sx), math.trunc(self.sy)
        self.templ = grey_window(g, tx - self.tw // 2, ty - self.th // 2, self.tw, self.th)
        self.fx, self.fy = self.sx - tx, self.sy - ty


def axis(c, size, extent):
    if math.trunc(c - size / 2) < 0:
        return 0, math.trunc(c + size / 2)
    if c + size / 2 > extent:
        return math.trunc(c - size / 2), math.trunc(size / 2 + extent - c)
    return math.trunc(c - size / 2), size


def correlation(g, p):
    cx, cy = p.cx, p.cy
    T = p.templ
    th, tw = T.shape
    H, W = g.shape
    if round(cx - tw / 2) < 0 or round(cx + tw / 2) > W or round(cy - th / 2) < 0 or round(cy + th / 2) > H:
        return cx, cy, 0.0
    left, sw = axis(cx, p.sw, W)
    top, sh = axis(cy, p.sh, H)
    if sw - tw <= 0 or sh - th <= 0:
        return cx, cy, 0.0
    S = grey_window(g, left, top, sw, sh).astype(np.float32)
    m = cv2.matchTemplate(S, T.astype(np.float32), cv2.TM_CCOEFF_NORMED)[:sh - th, :sw - tw].astype(np.float64)
    i, j = np.unravel_index(int(np.argmax(m)), m.shape)
    best = m[i, j]
    px, py = float(j), float(i)
    if j > 0 and i > 0 and best >= p.thr:
        lab, _ = ndimage.label((m >= p.thr) & (m <= 1.1))
        k = lab[i, j]
        if k > 0:
            ys, xs = np.nonzero(lab == k)
            w = m[ys, xs]
            px, py = float((w * xs).sum() / w.sum()), float((w * ys).sum() / w.sum())
    x = left + px + tw / 2 + p.fx - 0.5 * (tw % 2)
    y = top + py + th / 2 + p.fy - 0.5 * (th % 2)
    return x, y, best


def bilinear(g, x, y):
    H, W = g.shape
    px, py = math.trunc(x - 0.5), math.trunc(y - 0.5)
    wx, wy = x - 0.5 - px, y - 0.5 - py

    def P(a, b):
        return g[b, a] if 0 <= a < W and 0 <= b < H else 0.0
    return (1 - wy) * ((1 - wx) * P(px, py) + wx * P(px + 1, py)) + wy * ((1 - wx) * P(px, py + 1) + wx * P(px + 1, py + 1))


def ring(g, R, cx, cy):
    H, W = g.shape
    c = math.ceil(R)
    if not (cx - 0.5 - c >= 0 and cy - 0.5 - c >= 0 and cx - 0.5 + c <= W and cy - 0.5 + c <= H):
        return None
    ang = [2 * k - 90 for k in range(270)]
    s = [bilinear(g, cx + R * math.sin(math.radians(a)), cy + R * math.cos(math.radians(a))) for a in ang]
    M = sum(s[45:225]) / 180
    rising, falling = [], []
    for k in range(45, 225):
        if k + 20 >= 270:
            break
        d = s[k] - s[k - 1]
        if s[k] > s[k - 1] and s[k] >= M and s[k - 1] < M and s[k + 20] > M and s[k - 21] <= M:
            rising.append(ang[k - 1] + 2 * (M - s[k - 1]) / d)
        elif s[k] <= s[k - 1] and s[k] < M and s[k - 1] >= M and s[k + 20] <= M and s[k - 21] > M:
            falling.append(ang[k - 1] + 2 * (M - s[k - 1]) / d)
    if len(rising) != 2 or len(falling) != 2:
        return None

    def pt(a):
        return cx + R * math.sin(math.radians(a)), cy + R * math.cos(math.radians(a))
    (r1, r2), (f1, f2) = [pt(a) for a in rising], [pt(a) for a in falling]
    rdx, fdx = r2[0] - r1[0], f2[0] - f1[0]
    if abs(rdx) < 1e-7:
        ms = (f2[1] - f1[1]) / fdx
        x = r1[0]
        return x, f1[1] + ms * (x - f1[0])
    if abs(fdx) < 1e-7:
        mr = (r2[1] - r1[1]) / rdx
        x = f1[0]
        return x, r1[1] + mr * (x - r1[0])
    mr, mf = (r2[1] - r1[1]) / rdx, (f2[1] - f1[1]) / fdx
    if mr == mf:
        return None
    br, bf = r1[1] - mr * r1[0], f1[1] - mf * f1[0]
    x = (bf - br) / (mr - mf)
    return x, br + mr * x


def ring_wide(g, R, cx, cy):
    for D, step in ((0, 45), (R, 36), (2 * R, 24)):
        for d in range(0, 360, step):
            a = ring(g, R, cx + D * math.cos(math.radians(d)), cy + D * math.sin(math.radians(d)))
            if a:
                b = ring(g, R, a[0], a[1])
                if b:
                    return b
    return None


def quad_search(g, p, wide):
    r = (p.tw / 2) * (p.centring / 100)
    res = ring_wide(g, 1.2 * r, p.sx, p.sy) if wide else ring(g, r, p.sx, p.sy)
    if res and math.hypot(res[0] - p.sx, res[1] - p.sy) <= p.max_move:
        p.sx, p.sy = res
        return True
    return False


def spot_search(g, p, wide):
    H, W = g.shape
    left, top = math.trunc(p.sx - p.tw / 2), math.trunc(p.sy - p.th / 2)
    win = grey_window(g, left, top, p.tw, p.th)
    if p.kind == "light":
        lo, hi = round(win.max() * p.thr_percent / 100), 255
    else:
        lo, hi = 0, round(255 - (255 - win.min()) * p.thr_percent / 100)
    x, y = round(p.sx), round(p.sy)
    seed = None
    dirs = [(0, -1), (-1, 0), (0, 1), (1, 0)]
    n, d, side = 1, 0, 0
    while side <= 2 * max(W, H):
        for _ in range(2):
            for _ in range(n):
                if 0 <= x < W and 0 <= y < H and lo <= g[y, x] <= hi:
                    seed = (x, y)
                    break
                x += dirs[d][0]
                y += dirs[d][1]
            if seed:
                break
            d = (d + 1) % 4
        if seed:
            break
        n += 1
        side = n

    def blob(left, top):
        if not (left < seed[0] < left + p.tw and top < seed[1] < top + p.th and left >= 0 and top >= 0
                and left + p.tw <= W and top + p.th <= H):
            return None
        w = g[top:top + p.th, left:left + p.tw]
        lab, _ = ndimage.label((w >= lo) & (w <= hi))
        k = lab[seed[1] - top, seed[0] - left]
        if k == 0:
            return None
        ys, xs = np.nonzero(lab == k)
        if p.cog == 1:
            wt = 255 - w[ys, xs] if lo <= 255 - hi else w[ys, xs]
            bx, by = (wt * xs).sum() / wt.sum(), (wt * ys).sum() / wt.sum()
        else:
            tot = sx = sy = 0.0
            for row in np.unique(ys):
                cols = xs[ys == row]
                a, b = cols.min(), cols.max()
                ln = b - a + 1
                sx += (a + b) * ln / 2
                sy += ln * row
                tot += ln
            bx, by = sx / tot, sy / tot
        return left + bx + 0.5, top + by + 0.5
    if seed is None:
        return False
    res = blob(left, top)
    if res and wide:
        for _ in range(4):
            nxt = blob(math.trunc(res[0] - p.tw / 2), math.trunc(res[1] - p.th / 2))
            if not nxt or nxt == res:
                break
            res = nxt
    if res:
        p.sx, p.sy = res
        return True
    return False


def search(g, p, wide):
    if p.kind == "quad":
        return quad_search(g, p, wide)
    if p.kind in ("light", "dark"):
        return spot_search(g, p, wide)
    return True


DEFAULTS = {
    "quad": dict(TX=9, SA=180, Threshhold=80, TplUpdateType=1, TplUpdateFreq=1),
    "light": dict(TX=18, SA=180, Threshhold=75, TplUpdateType=1, TplUpdateFreq=1),
    "dark": dict(TX=18, SA=180, Threshhold=75, TplUpdateType=1, TplUpdateFreq=1),
    "corr": dict(TX=18, SA=180, Threshhold=80, TplUpdateType=0, TplUpdateFreq=10),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scene")
    ap.add_argument("--target", required=True, choices=tuple(DEFAULTS))
    ap.add_argument("--param", action="append", default=[])
    ap.add_argument("--positions", action="store_true")
    a = ap.parse_args()
    params = dict(DEFAULTS[a.target], ccDiam=80, mcm=10, ThrPercent=70, COGType=0)
    for kv in a.param:
        k, v = kv.split("=", 1)
        params[k] = int(v)
    truth = [(float(r["x"]), float(r["y"])) for r in csv.DictReader(open(os.path.join(a.scene, "truth.csv")))]
    frames = [luma(f.astype(np.float64)) for f in read_avi_frames(os.path.join(a.scene, "scene.avi"))]
    p = Point(a.target, params)
    x0, y0 = truth[0]
    p.sx, p.sy = (x0, y0) if a.target == "corr" else (x0 + 0.7, y0 - 0.4)
    search(frames[0], p, True)
    p.cx, p.cy = p.sx, p.sy
    p.capture(frames[0])
    track = [(p.sx, p.sy)]
    for g in frames[1:]:
        x, y, _ = correlation(g, p)
        p.sx, p.sy = x, y
        search(g, p, False)
        p.cx, p.cy = p.sx, p.sy
        if p.update and p.counter + 1 >= p.freq:
            p.capture(g)
            p.counter = 0
        else:
            p.counter += 1
        track.append((p.sx, p.sy))
    errs = [math.hypot(x - tx, y - ty) for (x, y), (tx, ty) in zip(track, truth)]
    if a.positions:
        for i, (x, y) in enumerate(track):
            print("%d %.4f %.4f" % (i, x, y))
    print("max %.4f rms %.4f" % (max(errs), math.sqrt(sum(e * e for e in errs) / len(errs))))


if __name__ == "__main__":
    main()
