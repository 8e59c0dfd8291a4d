#!/usr/bin/python3
"""Checks a list of frame-time results against Python's datetime and zoneinfo.

Reads the case list written by the C++ test (one case per line, first word the
operation), in the zone named by TZ. Cases whose local times lie within two
hours of a clock change are skipped. Prints every mismatch and a count per
operation; exits 1 on a mismatch or when an operation has too few cases.
"""
import os
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

ZONE = ZoneInfo(os.environ.get("TZ", "UTC"))
MIN_CASES = int(sys.argv[2]) if len(sys.argv) > 2 else 1000


def near_change(naive):
    """True when the offset changes within two hours of this local time."""
    aware = naive.replace(tzinfo=ZONE)
    offs = {(aware + timedelta(hours=h)).astimezone(timezone.utc).astimezone(ZONE).utcoffset()
            for h in (-2, -1, 0, 1, 2)}
    back = aware.astimezone(timezone.utc).astimezone(ZONE).replace(tzinfo=None)
    return len(offs) > 1 or back != naive


def shift_local(naive, seconds):
    """Local wall time `seconds` of real time after the local time `naive`."""
    utc = naive.replace(tzinfo=ZONE).astimezone(timezone.utc) + timedelta(seconds=seconds)
    return utc.astimezone(ZONE).replace(tzinfo=None)


def fields(dt, sub_unit=None):
    return [dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second]


def main():
    counts, bad = {}, 0
    with open(sys.argv[1]) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            op, v = w[0], [int(x) for x in w[1:]]
            expect = None
            if op in ("add", "sub"):
                a = datetime(*v[0:6], v[6] * 1000 + v[7])
                d = timedelta(microseconds=v[8])
                r = a + d if op == "add" else a - d
                if near_change(a) or near_change(r):
                    continue
                expect = fields(r) + [r.microsecond // 1000, r.microsecond % 1000]
                got = v[9:17]
            elif op == "mid":
                a = datetime(*v[0:6], v[6] * 1000 + v[7])
                b = datetime(*v[8:14], v[14] * 1000 + v[15])
                r = a + (b - a) // 2
                if near_change(a) or near_change(b):
                    continue
                expect = fields(r) + [r.microsecond // 1000, r.microsecond % 1000]
                got = v[16:24]
            elif op == "set":
                # start second, end second, X; then start y m d h, end y m d h
                ss, es = v[0], v[1]
                x = datetime(*v[2:8])
                if near_change(x):
                    continue
                if ss == es:
                    s = e = x
                elif ss == x.second:
                    s, e = x, x + timedelta(seconds=1)
                else:
                    s, e = x - timedelta(seconds=1), x
                expect = [s.year, s.month, s.day, s.hour, e.year, e.month, e.day, e.hour]
                got = v[8:16]
            elif op in ("t3", "qx", "vq"):
                # y m d h mi s ms sub rate frames; sub counts 1/1000 ms (t3, vq) or 1/840 (qx)
                unit = 840 if op == "qx" else 1000
                start = datetime(*v[0:6])
                rate, frames = v[8], v[9]
                # Rates divide 1000, so the offset is whole milliseconds.
                off_ms = frames * 1000 // rate if frames >= 0 else -((-frames) * 1000 // rate)
                total_ms = v[6] + off_ms
                secs, ms = divmod(total_ms, 1000)
                if near_change(start):
                    continue
                r = shift_local(start, secs)
                if near_change(r):
                    continue
                expect = fields(r) + [ms, v[7]]
                got = v[10:18]
            elif op == "st":
                # No zone: plain calendar arithmetic.
                a = datetime(*v[0:6])
                r = a + timedelta(seconds=v[8])
                expect = fields(r) + [v[6], v[7]]
                got = v[9:17]
            elif op == "z8":
                start = datetime(*v[0:6])
                rate, shift = v[6], v[7]
                q = abs(shift) // rate
                secs = -q if shift > 0 else q
                if near_change(start):
                    continue
                r = shift_local(start, secs)
                if near_change(r):
                    continue
                expect = fields(r)
                got = v[8:14]
            else:
                print("unknown operation", op)
                bad += 1
                continue
            counts[op] = counts.get(op, 0) + 1
            if got != expect:
                bad += 1
                if bad <= 20:
                    print("MISMATCH", line.strip(), "expected", " ".join(map(str, expect)))
    for op, n in sorted(counts.items()):
        print(op, n)
        if n < MIN_CASES:
            print("too few cases for", op)
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
