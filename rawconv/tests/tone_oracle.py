"""Independent tone-table and colour-adjustment reference (numpy, float64).

Reads the library's output from the file named on the command line and
recomputes every table and every colour case from the settings alone.
Prints "OK <tables> <cases>" or the first differences."""
import math
import sys
import numpy as np


def gamma_class(code):
    return {0: 1, 2: 2, 4: 3}[code]


def trunc_clip(v, lo=None, hi=None):
    v = np.trunc(v)
    if lo is not None:
        v = np.maximum(v, lo)
    if hi is not None:
        v = np.minimum(v, hi)
    return v.astype(np.int64)


def table(key, depth, out16, lut, dres, gain_db, gamma_code, knee, c_lo, c_hi, c_gamma):
    d12 = depth == 12
    n = 1024 if (key in (3, 4, 10) or not d12) else 4096
    k = np.arange(n, dtype=np.float64)
    G = {0: 1, 6: 2, 12: 4}[gain_db]
    gi = {1: 0, 2: 1, 4: 2}[G]
    cls = gamma_class(gamma_code)
    i = k - (64 if d12 else 16)

    if key in (3, 4):
        Bk = [512, 256, 128][gi]
        c = [49 / 512, 49 / 512, 49 / 256][gi]
        x = [1, 0.699, 0.449][cls - 1]
        m = Bk // 10
        P = Bk if knee else 1024
        v = np.full(n, 15.0)
        for kk in range(16, n):
            if kk < m:
                r = 192 * ((m - 16) / (Bk - 16)) ** x / (m - 16)
                v[kk] = 15 + (kk - 16) * r + 0.555
            elif kk < P:
                v[kk] = min(255, 192 * ((kk - 16) / (Bk - 16)) ** x + 15 + 0.555)
            else:
                v[kk] = min(255, 207 + (kk - Bk) * c + 0.555)
        return trunc_clip(v)

    if lut == 7:
        if dres != 0 and out16:
            di = {2: 0, 3: 1, 6: 2}[dres]
            slope = [2.44, 4.55, 9.09][di]
            P = ([1788, 1368, 1207] if d12 else [446, 341, 301])[di]
            base = ([1852, 1432, 1271] if d12 else [558, 453, 413])[di]
            below = k + (64 if d12 else 112)
            return trunc_clip(np.where(k < P, below, slope * (k - P) + base))
        ki = k.astype(np.int64)
        if not d12:
            if out16:
                return ki + 112
            return np.where(ki <= 3, 1, np.where(ki < 1020, ki >> 2, 254))
        if out16:
            return ki + 128
        return np.where(ki <= 15, 1, np.where(ki < 4080, ki >> 4, 254))

    if lut == 9:
        lo, hi = ((64, 4159) if d12 else (112, 1135)) if out16 else (1, 254)
        a, b = c_lo, c_hi
        if a == b:
            if a >= (4095 if d12 else 1023):
                a = b - 1
            else:
                b = a + 1
        x = c_gamma / 100
        v = np.empty(n)
        with np.errstate(divide="ignore", invalid="ignore"):
            for kk in range(n):
                if a < b:
                    if kk < a:
                        v[kk] = lo
                    elif kk < b:
                        v[kk] = lo + (hi - lo) * np.power((kk - a) / (b - a), x) + 0.5
                    else:
                        v[kk] = hi
                else:
                    if kk < b:
                        v[kk] = hi
                    elif kk < a:
                        v[kk] = hi - np.power((kk - b) / (a - b), x) * (hi - lo) + 0.5
                    else:
                        v[kk] = lo
        v = np.clip(v, lo, hi)
        return trunc_clip(v)

    if dres != 0:
        if out16:
            A, T, U, lo, hi = (128, 2592, 2720, 0, 4000) if d12 else (128, 648, 776, 0, 1096)
        else:
            A, T, U, lo, hi = 12, 162, 174, 1, 254
        N = 1380 if d12 else 345
        if cls == 1:
            F, R, x, h, g = N, T, 1, 1, 0
        elif cls == 2:
            F, R, x, h, g = (64 if d12 else 24), 2 * T, 0.65, 1.05, 0.05
        else:
            F, R, x, h, g = (22 if d12 else 10), int(4.5 * T), 0.45, 1.099, 0.099
        di = {2: 0, 3: 1, 6: 2}[dres]
        K, Q, S = ([(2048, 6608, 3), (1636, 14608, 6), (1488, 30588, 12)] if d12 else
                   [(512, 1652, 3), (409, 3652, 6), (372, 7647, 12)])[di]
        with np.errstate(invalid="ignore"):
            v = np.select([i < F, i < N, i < K],
                          [A + R * i / N + 0.5,
                           (h * np.power(i / N, x) - g) * T + A + 0.5,
                           U + (hi - U) * (i - N) / Q + 0.5],
                          U + (hi - U) * ((K - N) + S * (i - K)) / Q + 0.5)
        return trunc_clip(v, lo, hi)

    if key == 10:
        lo, hi = (0, 1096) if out16 else (1, 254)
        B0, C, D = (180, 624, 804) if out16 else (25, 156, 181)
        if cls == 3:
            B0 = 128 if out16 else 12
            C = D - B0
            if G == 1:
                Z, H, Uk = 10, 684, (916 if out16 else 209)
                V = (hi - Uk) / 319
            elif G == 2:
                Z, H, Uk, V = 5, 250, D, (hi - D) / 753
            else:
                Z, H, Uk, V = 3, 125, D, (hi - D) / 375
            with np.errstate(invalid="ignore"):
                v = np.select([i < Z, i < H],
                              [B0 + 4.5 * C * G * i / 500 + 0.5,
                               (1.099 * np.power(G * i / 500, 0.45) - 0.099) * C + B0 + 0.5],
                              Uk + (i - H) * V + 0.5)
            return trunc_clip(v, lo, hi)
        H = 680 // G if knee else 1008
        if cls == 1:
            Uk, V = (1028 if out16 else 237), 0.0624 * G
        else:
            Uk, V = (976 if out16 else 224), 0.0458 * G
        if out16:
            V = V * 4
        with np.errstate(invalid="ignore"):
            mid = B0 + C * G * i / 500 + 0.5 if cls == 1 else C * np.power(G * i / 500, 0.79) + B0 + 0.5
            v = np.select([i < 0, i < H], [B0 + 2 * C * G * i / 500 + 0.5, mid], Uk + (i - H) * V + 0.5)
        return trunc_clip(v, lo, hi)

    if out16:
        A, T, U, lo, hi = (128, 3520, 3648, 0, 4000) if d12 else (128, 880, 1008, 0, 1096)
    else:
        A, T, U, lo, hi = 12, 220, 232, 1, 254
    N = ([2047, 1023, 511] if d12 else [511, 255, 127])[gi]
    L = ([1984, 3008, 1536] if d12 else [496, 752, 384])[gi]
    E = N + 1 if knee else (4032 if d12 else 1008)
    if cls == 1:
        F, R, x, h, g = N + 1, T, 1, 1, 0
    elif cls == 2:
        F, R, x, h, g = ([96, 48, 24] if d12 else [24, 12, 6])[gi], 2 * T, 0.65, 1.05, 0.05
    else:
        F, R, x, h, g = ([40, 20, 12] if d12 else [10, 5, 3])[gi], int(4.5 * T), 0.45, 1.099, 0.099
    with np.errstate(invalid="ignore"):
        v = np.select([i < F, i < E],
                      [A + R * i / N + 0.5, (h * np.power(i / N, x) - g) * T + A + 0.5],
                      U + (hi - U) * (i - N) / L + 0.5)
    return trunc_clip(v, lo, hi)


def adjust(r, g, b, key, kind, contrast, brightness, chroma, hue, lim):
    white, cmax, cmin, clip, highlight, fade = lim
    if key in (8, 9):
        if b > clip and g > clip:
            r = g = b = max(b, g)
        elif g > clip and r > clip:
            r = g = b = max(g, r)
        elif b > clip and r > clip:
            r = g = b = max(b, r)
    R, G, B = np.float64(r), np.float64(g), np.float64(b)
    y = 0.299 * R + 0.587 * G + 0.114 * B
    kept = int(np.trunc(y))
    cr = 0.5 * R - 0.4187 * G - 0.0813 * B
    cb = 0.5 * B - 0.1687 * R - 0.3313 * G
    if contrast != 128 or brightness != 0:
        y = min(max(y * contrast / 128 + brightness, 0), white)
    if chroma != 128:
        cr = cr * (chroma / 128)
        cb = cb * (chroma / 128)
    if hue != 0:
        ang = hue * 3.14159 / 460.8
        cr, cb = math.cos(ang) * cr - math.sin(ang) * cb, math.sin(ang) * cr + math.cos(ang) * cb
    y = min(y, white)
    cr = min(max(cr, cmin), cmax)
    cb = min(max(cb, cmin), cmax)
    if kind == 2:
        if y >= fade:
            f = 1 - (y - fade) / (white - fade)
            cr, cb = cr * f, cb * f
        if (r >= highlight) + (g >= highlight) + (b >= highlight) >= 2:
            cr = cb = 0.0
    out = []
    for v in (y + 1.402 * cr + 0.5, y - 0.34414 * cb - 0.71414 * cr + 0.5, y + 1.772 * cb + 0.5):
        v = np.trunc(v)
        out.append(int(0 if v <= 0 else white if v >= white else v))
    return kept, out


def main():
    tables = cases = 0
    bad = []
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "T":
                params = list(map(int, parts[1:12]))
                got = np.array(list(map(int, parts[12:])), dtype=np.int64)
                want = table(*params)
                tables += 1
                if len(got) != len(want) or not np.array_equal(got, want):
                    idx = int(np.argmax(got != want)) if len(got) == len(want) else -1
                    bad.append(f"table {params}: entry {idx} got {got[idx]} want {want[idx]}")
            elif parts[0] == "C":
                v = list(map(int, parts[1:]))
                r, g, b, key, kind, contrast, brightness, chroma, hue = v[:9]
                lim = v[9:15]
                got = v[15:19]
                kept, out = adjust(r, g, b, key, kind, contrast, brightness, chroma, hue, lim)
                cases += 1
                if [kept] + out != got:
                    bad.append(f"colour {v[:15]}: got {got} want {[kept] + out}")
    if bad:
        print("\n".join(bad[:20]))
    else:
        print(f"OK {tables} {cases}")


main()
