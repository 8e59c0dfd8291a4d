#!/usr/bin/python3
"""Cross-checks of zen-adjust against independent tools.

usage: check.py CASE WORKDIR ZEN_ADJUST SOURCE_DIR
Exits 0 when the case holds; prints what differs otherwise.
"""
import colorsys
import json
import os
import subprocess
import sys

import cv2
import numpy as np
from scipy import ndimage

CASE, WORK, ZEN, SRC = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tools"))
import adjrec  # noqa: E402

os.makedirs(WORK, exist_ok=True)
os.chdir(WORK)
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def picture(w, h, seed=1, smooth=False):
    rng = np.random.default_rng(seed)
    img = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
    if smooth:
        img = cv2.GaussianBlur(img, (0, 0), 2)
    return img


class Batch:
    """One zen-adjust --batch process runs the commands of a case in turn:
    a start per command would cost more than the command."""

    def __init__(self):
        self.proc = None

    def run(self, args):
        if any("\t" in a or "\n" in a for a in args):
            raise ValueError("a batch command cannot hold tabs or line breaks: %r" % args)
        if self.proc is None:
            self.proc = subprocess.Popen([ZEN, "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.proc.stdin.write(("\t".join(args) + "\n").encode())
            self.proc.stdin.flush()
            head = self.proc.stdout.readline().split()
            if len(head) != 4 or head[0] != b"exit":
                raise BrokenPipeError("no answer")
            out = self.proc.stdout.read(int(head[2])).decode(errors="replace")
            err = self.proc.stdout.read(int(head[3])).decode(errors="replace")
            return subprocess.CompletedProcess(args, int(head[1]), out, err)
        except (BrokenPipeError, ValueError):
            # It ended under the command (a crash): report that, start afresh.
            self.proc.kill()
            status = self.proc.wait()
            self.proc = None
            return subprocess.CompletedProcess(args, -1 if status == 0 else status, "", "batch process ended")


BATCH = Batch()


def run(args, img=None, name="in.png", expect=0, alone=False):
    if img is not None:
        cv2.imwrite(name, img)
    if alone:
        r = subprocess.run([ZEN] + args, capture_output=True, text=True)
    else:
        r = BATCH.run([str(a) for a in args])
    if r.returncode != expect:
        fail("zen-adjust %s: exit %d (%s)" % (" ".join(args), r.returncode, r.stderr.strip()[-300:]))
        return None
    return r


def adjust(img, *fields, alone=False):
    if run(["in.png", "out.png"] + [str(f) for f in fields], img, alone=alone) is None:
        return None
    return cv2.imread("out.png", cv2.IMREAD_COLOR)


def same(label, got, want, tol=0, region=None):
    if got is None:
        return
    if got.shape != want.shape:
        fail("%s: shape %s, want %s" % (label, got.shape, want.shape))
        return
    d = np.abs(got.astype(np.int64) - want.astype(np.int64))
    if region is not None:
        d = d[region]
    if d.max() > tol:
        idx = np.unravel_index(np.argmax(d), d.shape)
        fail("%s: max difference %d at %s (tolerance %d)" % (label, d.max(), idx, tol))


def round_even(a):
    return np.clip(np.rint(a), 0, 255).astype(np.uint8)


def per_channel(img, fn):
    return np.stack([fn(img[:, :, c]) for c in range(3)], axis=2)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


# ---------------------------------------------------------------------------

def case_layout():
    if run(["--op", "13", "--i1", "2", "--d1", "10", "--d2", "40", "--d3", "4", "--text", "x",
            "--write-record", "s.rec"]) is None:
        return
    data = open("s.rec", "rb").read()
    if len(data) != 2465:
        fail("record is %d bytes" % len(data))
        return
    f = adjrec.parse(data)
    for k, v in [("OpCode", 13), ("IParam1", 2), ("DParam1", 10.0), ("DParam2", 40.0), ("DParam3", 4.0),
                 ("TreeNode", 0), ("Text", "x")]:
        if f[k] != v:
            fail("%s = %r, want %r" % (k, f[k], v))
    if data[321:323] != b"\x01x" or data[317:321] != b"\0\0\0\0":
        fail("bytes at 317..322: %s" % data[317:323].hex())
    if data[0:4] != b"\x0d\0\0\0" or data[4:8] != b"\x02\0\0\0":
        fail("op code or IParam1 bytes wrong")


def case_roundtrip():
    # The C++ test wrote back.rec from distinct.rec (made by adjrec before).
    orig = open("distinct.rec", "rb").read()
    back = open("back.rec", "rb").read()
    want = adjrec.distinct_fields()
    want["TreeNode"] = 0
    got = adjrec.parse(back)
    for k in want:
        if got[k] != want[k]:
            fail("%s: %r, want %r" % (k, got[k], want[k]))
    allowed = set(range(317, 321))
    for off, name, kind in adjrec.LAYOUT:
        if kind == "str":
            allowed |= set(range(off + 1 + orig[off], off + 256))
    for i in range(2465):
        if orig[i] != back[i] and i not in allowed:
            fail("byte %d differs: %02x -> %02x" % (i, orig[i], back[i]))
            break
    for i in allowed:
        if back[i] != 0:
            fail("byte %d after a text or in the tree link is %02x, not 0" % (i, back[i]))
            break


def magick(img, *args):
    cv2.imwrite("im_in.png", img)
    subprocess.run(["/usr/bin/convert", "im_in.png"] + list(args) + ["im_ref.png"], check=True)
    return "im_ref.png"


def compare_ae(label, ours_path, ref_path):
    r = subprocess.run(["/usr/bin/compare", "-metric", "AE", ours_path, ref_path, "null:"],
                       capture_output=True, text=True)
    ae = r.stderr.strip()
    if ae != "0":
        fail("%s: compare -metric AE = %s" % (label, ae))


def case_magick():
    img = picture(63, 47)
    cases = [(["--op", "3", "--i1", "1"], ["-flip"]), (["--op", "3", "--i1", "2"], ["-flop"]),
             (["--op", "3", "--i1", "3"], ["-flip", "-flop"]),
             (["--op", "6", "--i1", "1"], ["-rotate", "90"]), (["--op", "6", "--i1", "2"], ["-rotate", "-90"]),
             (["--op", "6", "--i1", "3"], ["-rotate", "180"]),
             (["--op", "23"], ["-negate"]), (["--op", "24"], ["-solarize", "50%"]),
             (["--op", "30", "--i1", "100", "--i2", "20"], ["-sample", "100x20!"])]
    for ours, theirs in cases:
        if adjust(img, *ours) is None:
            continue
        compare_ae(" ".join(ours), "out.png", magick(img, *theirs))
    sq = picture(63, 63, seed=2)
    if adjust(sq, "--op", "37", "--f1", "90") is not None:
        compare_ae("op 37 90", "out.png", magick(sq, "-rotate", "90"))


def case_scipy():
    img = picture(40, 31, seed=3)
    for s in range(3, 20, 2):
        for shape, size in [(0, (s, s)), (1, (1, s)), (2, (s, 1))]:
            for flag, fn in [(1, ndimage.grey_erosion), (0, ndimage.grey_dilation)]:
                want = per_channel(img, lambda c: fn(c, size=size, mode="nearest"))
                same("op 52 s=%d shape=%d erode=%d" % (s, shape, flag),
                     adjust(img, "--op", "52", "--i1", s, "--i2", shape, *(["--flag"] if flag else [])), want)
    for s, shape, n in [(3, 0, 2), (5, 1, 1), (7, 2, 3)]:
        size = [(s, s), (1, s), (s, 1)][shape]
        for flag in (1, 0):
            def oc(c):
                if flag:
                    e = c
                    for _ in range(n):
                        e = ndimage.grey_erosion(e, size=size, mode="nearest")
                    for _ in range(n):
                        e = ndimage.grey_dilation(e, size=size, mode="nearest")
                else:
                    e = c
                    for _ in range(n):
                        e = ndimage.grey_dilation(e, size=size, mode="nearest")
                    for _ in range(n):
                        e = ndimage.grey_erosion(e, size=size, mode="nearest")
                return e
            same("op 53 s=%d shape=%d n=%d open=%d" % (s, shape, n, flag),
                 adjust(img, "--op", "53", "--i1", s, "--i2", shape, "--i3", n, *(["--flag"] if flag else [])),
                 per_channel(img, oc))

    def edges(c, fn):
        c = c.astype(np.float64)
        return np.clip(np.abs(fn(c, axis=0, mode="nearest")) + np.abs(fn(c, axis=1, mode="nearest")), 0, 255).astype(np.uint8)
    same("op 32 sobel", adjust(img, "--op", "32"), per_channel(img, lambda c: edges(c, ndimage.sobel)))
    same("op 33 prewitt", adjust(img, "--op", "33"), per_channel(img, lambda c: edges(c, ndimage.prewitt)))
    g = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)
    ge = edges(g, ndimage.sobel)
    same("op 2 sobel grey", adjust(img, "--op", "2"), np.stack([ge] * 3, axis=2))
    for n in (3, 7, 21):
        same("op 7 median %d" % n, adjust(img, "--op", "7", "--i1", n),
             per_channel(img, lambda c: ndimage.median_filter(c, size=n, mode="nearest")))
    for n in (3, 9, 21):
        want = per_channel(img, lambda c: round_even(ndimage.uniform_filter(c, size=n, mode="nearest", output=np.float64)))
        same("op 11 low pass %d" % n, adjust(img, "--op", "11", "--i1", n), want, tol=1)
        same("op 36 average %d" % n, adjust(img, "--op", "36", "--i1", n), want, tol=1)
    for n in (3, 7, 15):
        r = (n - 1) // 2
        sigma = r / 2.0
        want = per_channel(img, lambda c: round_even(
            ndimage.gaussian_filter(c, sigma, truncate=2, mode="nearest", output=np.float64)))
        same("op 8 gaussian %d" % n, adjust(img, "--op", "8", "--i1", n, "--f1", repr(1.0 / r)), want, tol=1)
    # op 57: a 5x5 kernel file; values[i][k], i the column offset.
    rng = np.random.default_rng(7)
    k = rng.integers(-3, 6, (5, 5)).astype(np.float64)  # k[i][k]
    adjrec.write_pkf("QLAK00000.pkf", 5, [float(v) for v in k.flatten()])
    weights = k.T  # rows = vertical offset
    total = weights.sum() or 1.0
    out = adjust(img, "--op", "57", "--text", "QLAK00000.pkf", "--templates", ".")
    s = per_channel(img, lambda c: ndimage.correlate(c.astype(np.int64), weights.astype(np.int64), mode="constant"))
    want = np.clip(np.trunc(s / total), 0, 255).astype(np.uint8)
    same("op 57 5x5", out, want, tol=1, region=(slice(2, -2), slice(2, -2)))


def case_skimage():
    from skimage import color, filters
    img = picture(64, 48, seed=4, smooth=True)
    rgb = img[:, :, ::-1].astype(np.float64)
    yiq = rgb @ np.array(color.colorconv.yiq_from_rgb).T
    for comp, plane in [(0, yiq[:, :, 0]), (1, 127.5 + yiq[:, :, 1] / (2 * 0.59590059)),
                        (2, 127.5 + yiq[:, :, 2] / (2 * 0.52273617))]:
        want = np.stack([round_even(plane)] * 3, axis=2)
        same("op 44 component %d" % comp, adjust(img, "--op", "44", "--i1", comp), want, tol=1)
    inner = (slice(16, -16), slice(16, -16))
    for cut in (10, 30):
        for typ in (0, 1):
            ref = filters.butterworth(img.astype(np.float64), cutoff_frequency_ratio=cut / 200.0,
                                      high_pass=(typ == 1), order=2, channel_axis=-1)
            want = round_even(ref)
            out = adjust(img, "--op", "13", "--i1", typ, "--d1", cut, "--d2", cut, "--d3", 2)
            if out is not None:
                p = psnr(out[inner], want[inner])
                if p < 35:
                    fail("op 13 type %d cut %d: PSNR %.1f dB" % (typ, cut, p))
    hp = filters.butterworth(img.astype(np.float64), cutoff_frequency_ratio=10 / 200.0, high_pass=True, order=2,
                             channel_axis=-1)
    bp = filters.butterworth(hp, cutoff_frequency_ratio=30 / 200.0, high_pass=False, order=2, channel_axis=-1)
    out = adjust(img, "--op", "13", "--i1", 2, "--d1", 10, "--d2", 30, "--d3", 2)
    if out is not None:
        p = psnr(out[inner], round_even(bp)[inner])
        if p < 35:
            fail("op 13 band pass: PSNR %.1f dB" % p)


def case_opencv():
    img = picture(50, 40, seed=5, smooth=True)
    g = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)
    eq = cv2.equalizeHist(g)
    lut = {}
    for a, b in zip(g.flatten(), eq.flatten()):
        lut[int(a)] = int(b)
    out = adjust(img, "--op", "5", "--i1", 0)
    if out is not None:
        mask = np.vectorize(lambda v: v in lut)(img)
        want = np.vectorize(lambda v: lut.get(int(v), 0))(img)
        d = np.abs(out.astype(int) - want.astype(int))[mask]
        if d.size == 0 or d.max() != 0:
            fail("op 5: differs from equalizeHist's table")
    for op, lo, hi, size, sigma in [(34, 30, 90, 5, 1.2), (35, 30, 90, 3, 0), (34, 100, 20, 7, 0)]:
        k = size if size % 2 else size + 1
        bl = cv2.GaussianBlur(g, (k, k), sigma, borderType=cv2.BORDER_REPLICATE)
        lo2, hi2 = (min(lo, hi), max(lo, hi)) if op == 34 else (hi, hi)
        e = cv2.Canny(bl, lo2, hi2, apertureSize=3, L2gradient=True)
        same("op %d" % op, adjust(img, "--op", op, "--i1", size, "--i2", lo, "--i3", hi, "--f1", sigma),
             np.stack([e] * 3, axis=2))
    disc = np.zeros((120, 120, 3), np.uint8)
    cv2.circle(disc, (60, 60), 40, (255, 255, 255), -1)
    out = adjust(disc, "--op", 34, "--i1", 3, "--i2", 50, "--i3", 150, "--f1", 0)
    if out is not None:
        ys, xs = np.nonzero(out[:, :, 0])
        r = np.hypot(xs - 60, ys - 60)
        if len(r) == 0 or np.max(np.abs(r - 40)) > 1.5:
            fail("op 34 disc: edges off the circle")
        # Share of points on the circle with an edge pixel within 1.5 px.
        t = np.radians(np.arange(0, 360, 0.5))
        cx, cy = 60 + 40 * np.cos(t), 60 + 40 * np.sin(t)
        near = [np.min(np.hypot(xs - px, ys - py)) <= 1.5 for px, py in zip(cx, cy)]
        if np.mean(near) < 0.9:
            fail("op 34 disc: covers %.0f%% of the circle" % (100 * np.mean(near)))
    hsv_img = picture(20, 16, seed=6)
    out = adjust(hsv_img, "--op", 41, "--i1", 40, "--i2", -30, "--i3", 20)
    if out is not None:
        want = np.zeros_like(hsv_img)
        for y in range(hsv_img.shape[0]):
            for x in range(hsv_img.shape[1]):
                b, gg, r = hsv_img[y, x] / 255.0
                h, s, v = colorsys.rgb_to_hsv(r, gg, b)
                h = (h + 40 / 360.0) % 1.0
                s = min(max(s * 0.7, 0), 1)
                v = min(max(v * 1.2, 0), 1)
                r, gg, b = colorsys.hsv_to_rgb(h, s, v)
                want[y, x] = round_even(np.array([b, gg, r]) * 255)
        same("op 41 hsv", out, want, tol=1)
    # op 12: a 15-pixel horizontal motion blur is undone well enough.
    sharp = picture(96, 64, seed=8, smooth=True)
    k = np.ones((1, 15), np.float64) / 15
    blurred = round_even(cv2.filter2D(sharp.astype(np.float64), -1, k, borderType=cv2.BORDER_REFLECT))
    out = adjust(blurred, "--op", 12, "--i1", 15, "--i2", 0, "--f1", 10)
    if out is not None:
        inner = (slice(8, -8), slice(16, -16))
        before, after = psnr(blurred[inner], sharp[inner]), psnr(out[inner], sharp[inner])
        if after < before + 3:
            fail("op 12: PSNR %.1f -> %.1f dB" % (before, after))


def case_replicas():
    img = picture(24, 20, seed=9)
    b, g, r = [img[:, :, i].astype(np.int64) for i in range(3)]
    # EdgeEnhance2 in 16.16 fixed point.
    R = np.array([int(round(0.299 * i * 65536)) for i in range(256)], np.int64)
    G = np.array([int(round(0.587 * i * 65536)) for i in range(256)], np.int64)
    B = np.array([int(round(0.114 * i * 65536)) for i in range(256)], np.int64)
    for level, gain64 in [(1, 64), (3, 256), (4, 384)]:
        gain = gain64 * 1024
        Y = R[r] + G[g] + B[b]
        taps = [18432, 4096, -14336, -2048, 3072]
        h, w = Y.shape
        E = Y.copy()
        th = 262144

        def core(v):
            v = np.where(v >= th, v - th, v)
            v = np.where((v > -th) & (v < th), 0, v)
            return np.where(v <= -th, v + th, v)
        ys, xs = slice(4, h - 4), slice(4, w - 4)
        hs = (taps[0] * Y[ys, xs]) >> 16
        vs = (taps[0] * Y[ys, xs]) >> 16
        for d in range(1, 5):
            hs = hs + ((taps[d] * (Y[ys, 4 - d:w - 4 - d] + Y[ys, 4 + d:w - 4 + d])) >> 16)
            vs = vs + ((taps[d] * (Y[4 - d:h - 4 - d, xs] + Y[4 + d:h - 4 + d, xs])) >> 16)
        E[ys, xs] = Y[ys, xs] + core((gain * hs) >> 16) + core((gain * vs) >> 16)

        def tdiv(a, d):
            return np.sign(a) * (np.abs(a) // d)
        r2 = np.clip(tdiv(r * 65536 - Y + E, 65536), 0, 255)
        b2 = np.clip(tdiv(b * 65536 - Y + E, 65536), 0, 255)
        g2 = np.clip(tdiv((E - R[r2] - B[b2]) * 111673, 65536 * 65536), 0, 255)
        want = np.stack([b2, g2, r2], axis=2).astype(np.uint8)
        same("op 1055 level %d" % level, adjust(img, "--op", 1055, "--i1", level), want)
        # EdgeEnhance in float32.
        f = np.float32
        Yf = (np.float32(0.299) * r.astype(f) + np.float32(0.587) * g.astype(f)) + np.float32(0.114) * b.astype(f)
        tapf = [f(0.28125), f(0.0625), f(-0.21875), f(-0.03125), f(0.046875)]
        gf = f(gain64 / 64.0)
        Ef = Yf.copy()
        hf = tapf[0] * Yf[ys, xs]
        vf = tapf[0] * Yf[ys, xs]
        for d in range(1, 5):
            hf = hf + tapf[d] * (Yf[ys, 4 - d:w - 4 - d] + Yf[ys, 4 + d:w - 4 + d])
            vf = vf + tapf[d] * (Yf[4 - d:h - 4 - d, xs] + Yf[4 + d:h - 4 + d, xs])

        def coref(v):
            v = np.where(v >= 4, v - 4, v)
            v = np.where((v > -4) & (v < 4), 0, v)
            return np.where(v <= -4, v + 4, v).astype(f)
        Ef[ys, xs] = Yf[ys, xs] + coref(gf * hf) + coref(gf * vf)
        rr = np.clip(np.rint(r - Yf + Ef), 0, 255)
        bb = np.clip(np.rint(b - Yf + Ef), 0, 255)
        gg = np.clip(np.rint((Ef - f(0.299) * rr.astype(f) - f(0.114) * bb.astype(f)) * f(1.704)), 0, 255)
        want = np.stack([bb, gg, rr], axis=2).astype(np.uint8)
        same("op 55 level %d" % level, adjust(img, "--op", 55, "--i1", level), want, tol=1)


def case_templates():
    night = [{"OpCode": 100, "IParam1": 20, "IParam2": 10, "FParam1": 0.8, "Caption": "Bright / Cont / Gamma)"},
             {"OpCode": 9, "FParam1": 1.5, "Caption": "Weighted Sharpener", "Disabled": 0}]
    adjrec.write_ptf("t.ptf", [{"name": "Night", "steps": night}, {"name": "Empty", "steps": []}])
    r = run(["--ptf", "t.ptf", "--list"])
    if r is not None:
        text = r.stdout
        want = "Night\n  100\tBright / Cont / Gamma)\t0\n  9\tWeighted Sharpener\t0\nEmpty\n"
        if text != want:
            fail("--list printed %r" % text)
    img = picture(30, 20, seed=10)
    a = adjust(img, "--ptf", "t.ptf", "--template", "Night")
    cv2.imwrite("in.png", img)
    if run(["in.png", "step1.png", "--op", "100", "--i1", "20", "--i2", "10", "--f1", repr(0.8)]) is not None:
        if run(["step1.png", "step2.png", "--op", "9", "--f1", "1.5"]) is not None:
            same("template Night", a, cv2.imread("step2.png", cv2.IMREAD_COLOR))
    # A count that overruns the file keeps the good entries and says which failed.
    data = open("t.ptf", "rb").read()
    bad = bytearray(data)
    bad[4:8] = (3).to_bytes(4, "little")
    open("bad.ptf", "wb").write(bad)
    r = run(["--ptf", "bad.ptf", "--list"], expect=1)
    if r is not None and ("entry 3" not in r.stderr or "Empty" not in r.stdout):
        fail("overrun template file: %r %r" % (r.stdout, r.stderr))


def case_cli():
    # The process's own exit codes: no batch here.
    img = picture(20, 10, seed=11)
    cv2.imwrite("in.png", img)
    if os.path.exists("out.png"):
        os.remove("out.png")
    run(["in.png"], expect=2, alone=True)
    run(["in.png", "out.png", "--op", "x"], expect=2, alone=True)
    run(["in.png", "out.png", "--op", "29", "--i1", "5", "--i3", "2"], expect=1, alone=True)
    if os.path.exists("out.png"):
        fail("a refused step wrote its output")
    same("op 999 passes through", adjust(img, "--op", "999", "--i1", "7", alone=True), img)
    same("a disabled step passes through", adjust(img, "--op", "23", "--disabled", alone=True), img)
    r = subprocess.run([ZEN, "in.png", "out.png", "--op", "38", "--text", "Who?", "--batch-text", "a",
                        "--batch-text", "b"], capture_output=True, text=True, input="")
    if r.returncode != 0:
        fail("batch text: exit %d" % r.returncode)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}
CASES[CASE]()
if BATCH.proc is not None:
    BATCH.proc.stdin.close()
    if BATCH.proc.wait() != 0:
        fail("zen-adjust --batch: exit %d" % BATCH.proc.returncode)
sys.exit(1 if failures else 0)
