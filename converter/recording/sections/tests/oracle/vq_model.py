#!/usr/bin/python3
"""Independent float64 model of the Vq exposure counts: reads the grid the C++
test wrote (class fps us p1 p2 -> ExposureUs ExposureNs GapNs SelectModel) and
prints every line whose values differ. Exit 1 on a difference."""
import math
import sys

OPEN_SHUTTER = 50000
T = (105, 70, 100, 68)


def trunc(v, bits):
    lo, hi = -(1 << (bits - 1)), 1 << (bits - 1)
    inside = (lo - 1 < v < hi) if bits == 32 else (lo <= v < hi)
    if v != v or not inside:
        return lo
    return int(v)  # toward zero


def t32(v):
    return trunc(v, 32)


def t64(v):
    return trunc(v, 64)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def u32(v):
    return v & 0xFFFFFFFF


def nearest(v):
    return t32(v + 0.5)


class Base:
    def __init__(self, open_shutter=OPEN_SHUTTER):
        self.open_shutter = open_shutter  # microseconds, the record's upper bound

    def tpc(self, p): return p // 16 + 10
    def us_to_counts(self, us, t): return nearest(us / (t * 2e-8 * 1e6))
    def counts_to_us(self, n, t): return nearest(n * t * 0.02)
    def min_counts(self, t): return t32(85.0 / t + 0.99) + 2
    def max_counts(self, fps, t): return wrap32(t32((1.0 / fps - 1.52e-6) / (t * 2e-8)) - 2)
    def us_to_ticks(self, us): return t64(us / 0.02) & 0xFFFF

    def limits(self, fps, p1, p2):
        if fps == 0 or p1 % 4 or p2 % 16:
            return None
        t = self.tpc(p2)
        lo = self.counts_to_us(self.min_counts(t), t)
        hi = self.counts_to_us(self.max_counts(fps, t), t)
        lo = 3 if lo < 3 else u32(lo)
        hi = min(u32(hi), self.open_shutter)
        return lo, hi

    def clamp(self, v, a, b):
        v, a, b = u32(v), u32(a), u32(b)
        lo, hi = min(a, b), max(a, b)
        return lo if v < lo else hi if v > hi else v

    def exposure_us(self, us, fps, p1, p2, fine=False):
        lim = self.limits(fps, p1, p2)
        if lim is None:
            return 0
        lo, hi = lim
        if us == 0:
            return hi
        if fine and us < lo and type(self) is Base:
            return us
        t = self.tpc(p2 if type(self) is Base else p1)
        return self.clamp(self.counts_to_us(self.us_to_counts(us, t), t), lo, hi)

    def exposure_ns(self, us, fps, p1, p2, fine=False):
        e = self.exposure_us(us, fps, p1, p2, fine)
        if e == 0:
            return 0
        t = self.tpc(p2)
        n, lo, hi = self.us_to_counts(e, t), self.min_counts(t), self.max_counts(fps, t)
        if fine and e < self.counts_to_us(lo, t):
            # Below the counted minimum a fine exposure is timed in single ticks.
            return u32(t64(self.us_to_ticks(e) * 2e-8 * 1e9))
        return u32(t64(self.clamp(n, lo, hi) * (p2 // 16 + 10) * 2e-8 * 1e9))

    def gap_ns(self, us, fps, p1, p2, code=1):
        return 0


class Vq2(Base):
    def tpc(self, p): return p // 8 + 9
    def us_to_counts(self, us, t): return nearest(us * 5e7 / 1e6 / t)
    def counts_to_us(self, n, t): return nearest(u32(n * t) * 1e6 / 5e7)
    def min_counts(self, t): return 2
    def max_counts(self, fps, t): return t32((1.0 / fps - 3.2e-6) * 5e7 / t)

    def exposure_ns(self, us, fps, p1, p2, fine=False):
        e = self.exposure_us(us, fps, p1, p2)
        if e == 0:
            return 0
        t = self.tpc(p1)
        n = self.clamp(self.us_to_counts(e, t), self.min_counts(t), self.max_counts(fps, t))
        return u32(t64(n * t * 2e-8 * 1e9))

    def gap_ns(self, us, fps, p1, p2, code=1):
        e = self.exposure_us(us, fps, p1, p2)
        if e == 0 or code == 0:
            return 0
        t = self.tpc(p1)
        n = self.us_to_counts(e, t)
        m = self.max_counts(fps, t)
        gap = m - n if m > n else 0
        return u32(t64(gap * t * 2e-8 * 1e9))


def fits(pa, k, fps, pb, base, q):
    t = float(pa // 16 + base)
    if 7e7 / ((pb // 4 + 3) * t + k + 1) <= fps:
        return False
    return float(t64((7e7 / fps - (k - q + 3)) / t)) - 2 >= 1 - math.floor(-(q / t))


def select(fps, pa, pb):
    if pa % 16 or pb % 4:
        return False, -1
    r = fits(pa, 69, float(fps), pb, 10, 68)
    if fps >= 100000:
        return r, 1
    if fits(pa, 104, float(fps), pb, 10, 100):
        return True, 0
    if fits(pa, 69, 100000.0, pb, 10, 68):
        return True, 1
    return False, -1


class Vq6(Base):
    def us_to_counts(self, us, t): return nearest(us / (t * (1 / 7e7) * 1e6))
    def counts_to_us(self, n, t): return nearest(n * t * (1.0 / 70))
    def us_to_ticks(self, us): return t64(us / (1.0 / 70)) & 0xFFFF
    def min_model(self, t, v): return t32(T[v + 2] / t + 0.99) + 1
    def max_model(self, fps, t, v):
        return wrap32(t32((1.0 / fps - (T[v] - T[v + 2] + 1) / 7e7) * 7e7 / t) - 2)

    def exposure_ns(self, us, fps, p1, p2, fine=False):
        e = self.exposure_us(us, fps, p1, p2)
        if e == 0:
            return 0
        ok, v = select(fps, p1, p2)
        if not ok or v < 0:
            return 0
        t = self.tpc(p1)
        n = self.clamp(self.us_to_counts(e, t), self.min_model(t, v), self.max_model(fps, t, v))
        return u32(t64(n * t * 2e-8 * 1e9))

    def gap_ns(self, us, fps, p1, p2, code=1):
        e = self.exposure_us(us, fps, p1, p2)
        if e == 0 or code == 0:
            return 0
        ok, v = select(fps, p1, p2)
        if not ok or v < 0:
            return 0
        t = self.tpc(p1)
        n = self.us_to_counts(e, t)
        m = self.max_model(fps, t, v)
        gap = m - n if m > n else 0
        return u32(t64(gap * t * 2e-8 * 1e9))


def main():
    models = {"base": Base(), "vq2": Vq2(), "vq6": Vq6()}
    bad = count = 0
    for line in open(sys.argv[1]):
        w = line.split()
        cls = w[0]
        fps, us, p1, p2, e_us, e_ns, g_ns, sel_ok, sel_v = map(int, w[1:])
        m = models[cls]
        ok, v = select(fps, p1, p2)
        want = [m.exposure_us(us, fps, p1, p2), m.exposure_ns(us, fps, p1, p2),
                m.gap_ns(us, fps, p1, p2), int(ok), v]
        got = [e_us, e_ns, g_ns, sel_ok, sel_v]
        count += 1
        if want != got:
            bad += 1
            if bad <= 20:
                print("DIFF", line.strip(), "want", want)
    print("%d lines, %d differ" % (count, bad))
    return 1 if bad or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
