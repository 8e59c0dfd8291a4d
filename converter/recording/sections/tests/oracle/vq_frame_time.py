#!/usr/bin/python3
"""Independent model of the Vq frame times that depend on the exposure flag:
the camera timing model (exposure-centre time of a frame for the base, Vq2
and Vq6 classes), the model's block start and frame times, the frame time
with the exposure flag set (model or time stamps), and the text formats.

Works on the raw 1792-byte recording-condition record (big-endian fields), so
a generator can hand over exactly the bytes it writes. Times are lists
[year, month, day, hour, minute, second, millisecond, microsecond]. Local
time follows TZ (a zone name). The model's own calendar moves run on the
standard clock (fields read with tm_isdst 0, results written back without the
zone's daylight saving); everything else leaves daylight saving to the platform.
The exposure counts come from vq_model (float64, as the cameras' counters).

    vq_frame_time.py FILE    compares the lines a C++ test wrote (see check());
                             VQ_DIFF_DUMP=FILE appends each differing case with
                             its records, VQ_BRANCHES=1 counts the model's paths."""
import math
import os
import struct
import sys
import time
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vq_model  # noqa: E402

E_FAIL = 0x80004005
E_INVALIDARG = 0x80070057
HOUR_US = 3600000000
WINDOW_END = 32535215999  # 3000-12-31 23:59:59 UTC, the last convertible second
ZERO = [0] * 8


class DateError(Exception):
    def __init__(self, status):
        Exception.__init__(self, "error 0x%08X" % status)
        self.status = status


def s64(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >> 63 else v


def cdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >> 15 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >> 31 else v


def t64(v):
    return vq_model.t64(v)


def fdiv(a, b):
    """a / b with IEEE results for a zero divisor (inf or NaN, never an error)."""
    a, b = float(a), float(b)
    if b == 0.0:
        if a == 0.0 or a != a:
            return float("nan")
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


# ---- calendar: the window 1970-01-01 00:00:00 UTC to 3000-12-31 23:59:59 UTC

def to_time(f, isdst=-1):
    y, mo, d, h, mi, s = f[:6]
    if y < 1900:
        return None
    try:
        v = int(time.mktime((y, mo, d, h, mi, s, 0, 0, isdst)))
    except (OverflowError, ValueError):
        return None
    return v if 0 <= v <= WINDOW_END else None


def to_fields(v, isdst=-1):
    """Local fields of v; with isdst 0 on the zone's standard clock (UTC plus
    the zone's offset less its daylight saving, from zoneinfo)."""
    if v is None or not 0 <= v <= WINDOW_END:
        return None
    x = time.localtime(v)
    if isdst == 0 and x.tm_isdst > 0:
        at = datetime.fromtimestamp(v, ZoneInfo(os.environ["TZ"]))
        x = (datetime(1970, 1, 1) + timedelta(seconds=v) + at.utcoffset() - at.dst()).timetuple()
    return [x.tm_year, x.tm_mon, x.tm_mday, x.tm_hour, x.tm_min, x.tm_sec]


def year_start(y):
    """(year used, 1 when 1970 was taken as 1971, time of its 1 January):
    the stamps count days from the start of the block's year."""
    shift = 0
    if y == 1970:
        y, shift = 1971, 1
    if y < 1900:
        raise DateError(E_FAIL)
    base = to_time([y, 1, 1, 0, 0, 0])
    if base is None:
        raise DateError(E_INVALIDARG)
    return y, shift, base


def add_ns(t, left, ns):
    """Adds ns to t (in place) and to the sub-microsecond leftover; returns
    (ok, leftover). Whole seconds move through standard time. A move that
    leaves the calendar changes nothing."""
    v = to_time(t, 0)
    if v is None or v == 0:
        return False, left
    secs, rest = divmod(t[6] * 1000000 + t[7] * 1000 + left + ns, 1000000000)
    f = to_fields(v + secs, 0)
    if f is None:
        return False, left
    t[:6] = f
    t[6], t[7] = rest // 1000000, rest // 1000 % 1000
    return True, rest % 1000


def add_us(t, us):
    v = to_time(t, 0)
    if v is None or v == 0:
        return False
    secs, rest = divmod(t[6] * 1000 + t[7] + us, 1000000)
    f = to_fields(v + secs, 0)
    if f is None:
        return False
    t[:6] = f
    t[6], t[7] = rest // 1000, rest % 1000
    return True


def ns_difference(t1, l1, t2, l2):
    v1, v2 = to_time(t1, 0) or 0, to_time(t2, 0) or 0
    return s64((v1 - v2) * 1000000000 + (t1[6] - t2[6]) * 1000000 + (t1[7] - t2[7]) * 1000
               + l1 - l2)


def add_rounded(t, ns):
    """The model's move: the sub-second part of t is dropped (the offset
    carries the position inside the second), ns added, and a leftover of half
    a microsecond or more rounds up."""
    t[6] = t[7] = 0
    _, left = add_ns(t, 0, s64(ns))
    if left >= 500:
        add_us(t, 1)


def is_zero_date(t):
    return not any(t[:6])


# ---- the recording-condition record

class VqPlay:
    SHUTTERS = (0, 100, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000,
                333000)

    def __init__(self, record, device=b"vq4 "):
        self.r = bytes(record[:1792]).ljust(1792, b"\0")
        self.device = device

    def u8(self, o): return self.r[o]
    def i8(self, o): return struct.unpack_from(">b", self.r, o)[0]
    def u16(self, o): return struct.unpack_from(">H", self.r, o)[0]
    def i16(self, o): return struct.unpack_from(">h", self.r, o)[0]
    def u32(self, o): return struct.unpack_from(">I", self.r, o)[0]
    def i32(self, o): return struct.unpack_from(">i", self.r, o)[0]

    def entry(self, b): return 180 + 68 * b
    def in_use(self, b): return self.i16(self.entry(b) + 2)
    def record_start(self, b): return self.i32(self.entry(b) + 4)
    def record_end(self, b): return self.i32(self.entry(b) + 8)
    def play_begin(self, b): return self.i32(self.entry(b) + 20)
    def play_end(self, b): return self.i32(self.entry(b) + 24)
    def block_flags(self, b): return self.u16(self.entry(b) + 36)

    def start_time(self, b):
        e = self.entry(b) + 40
        return [self.u16(e), self.u8(e + 2), self.u8(e + 3), self.u8(e + 5), self.u8(e + 6),
                self.u8(e + 7), self.i16(e + 8), self.i16(e + 10)]

    def play_blocks(self): return self.u8(169) or 1
    def blocks(self): return self.u8(168) or 1
    def trigger_mode4(self): return self.u8(167) in (6, 7, 8)

    def trigger_select(self):
        if self.trigger_mode4():
            return 4
        c = self.u8(170)
        return c if c <= 4 else -1

    def est_mode(self): return self.u8(1628) & 15
    def est_active(self): return self.est_mode() in (1, 2, 3)
    def aest(self): return bool(self.u8(1747) & 1)
    def trigger_reset(self): return bool(self.u8(1747) & 4) and not self.est_active()
    def variable_rate(self): return bool(self.u8(1747) & 0x20) and not self.trigger_mode4()

    def straddling(self):
        return bool(self.u8(1747) & 0x10) and not self.trigger_reset() \
            and not self.variable_rate()

    def timing_code(self):
        if (self.est_active() and self.aest()) or self.straddling() or self.trigger_reset():
            return 0
        return self.u8(171)

    def exposure_offset(self):
        c = self.timing_code()
        if c == 0:
            return 0 if self.straddling() or self.trigger_reset() else self.u16(1692)
        return self.u16(1614) if c == 1 else 0

    def shutter_from_code(self):
        c = self.i8(1626)
        return self.SHUTTERS[c] if 0 <= c <= 12 else -1

    def shutter_speed(self):
        s = self.i32(1736)
        return 0 if s == -2 else self.shutter_from_code() if s == 0 else s if s > 0 else -1

    def uses_ae_timing(self):
        return self.u8(172) != 0 and self.blocks() <= 1 and not self.trigger_mode4()

    def head_kind(self): return (self.u16(160) >> 4) & 15

    def hub_time(self):
        v = self.u32(1528) << 32 | self.u32(1532)
        us, v = v % 1000, v // 1000
        ms, v = v % 1000, v // 1000
        sec, v = v % 60, v // 60
        mi, v = v % 60, v // 60
        return v // 24, v % 24, mi, sec, ms, us

    def frame_info(self):
        if self.head_kind() in (1, 2):
            return FrameInfoVq2()
        if self.device == b"vq6 ":
            return FrameInfoVq6()
        return FrameInfo()

    # -- the model's times

    def model_block_start_time(self, block):
        o = self.frame_info()
        o.init(self, block, 0)
        return o.frame_time if o.compute() else list(ZERO)

    def model_frame_time(self, block, frame, ref):
        o = self.frame_info()
        o.init(self, block, frame)
        o.ref_time = ref.start_time(block)
        return o.frame_time if o.compute() else list(ZERO)

    def text_start_time(self, block, exposure):
        """The start time that the block texts print (recorded time, block lists)."""
        if self.trigger_select() == 4 or exposure:
            return self.model_block_start_time(block)
        return self.start_time(block)

    def frame_time(self, block, frame, ref, stamp=None):
        """The frame time with the exposure flag set: (ok, time, numerator,
        denominator); the time is that of a failed call when ok is false."""
        stamps = stamp is not None and any(stamp)
        if not 0 <= block < min(self.play_blocks(), 16):
            return False, list(ZERO), None, None  # the shutter outputs are not written
        out = self.start_time(block)
        if stamps:
            iv = frame_interval(stamp)
            num, den = 1, vq_model.nearest(1e6 / iv) if iv else 0
        elif self.uses_ae_timing():
            num, den = self.shutter_speed(), 1
        else:
            s = self.shutter_speed()
            num, den = ((0, 1) if s == 0 else (s32(self.u32(1668)), s32(self.u32(1664)))
                        if s == -1 else (1, s))
        if stamps:
            if self.play_begin(block) <= frame <= self.play_end(block):
                try:
                    ok, out = self.stamp_frame_time(block, out, stamp)
                except DateError as e:
                    e.num, e.den = num, den  # written before the conversion throws
                    raise
                return ok, out, num, den
            want = self.record_start(block) if self.trigger_mode4() else 0
            if frame != want or self.est_mode() != 0:
                return False, out, num, den
            return True, self.model_frame_time(block, 0, ref), num, den
        if self.est_mode() > 0:
            return False, out, num, den
        n = s32(frame - self.record_start(block))
        if not self.trigger_mode4():
            n = s32(n + ref.record_start(block))
        return True, self.model_frame_time(block, n, ref), num, den

    def stamp_frame_time(self, block, t, stamp):
        days, hours, minutes, seconds, hms, hus = self.hub_time()
        start = self.start_time(block)
        y, shift, base = year_start(start[0])
        day, hour, _ = day_hour(stamp)
        v = base + day * 86400
        if v <= 0:
            return False, list(ZERO)
        f = to_fields(v)
        mo = f[1] if f else 0
        t = mid_date_time(t, stamp)
        if t is None:
            return False, list(ZERO)
        hub = ((days * 24 + hours) * 60 + minutes) * 60 + seconds
        year = y - 1 if (mo >= start[1] + 6 or shift) else y + 1 if mo < start[1] - 6 else y
        if hub == 0:
            return True, t
        sub = (t[6] + hms) * 1000 + t[7] + hus
        extra = 1 if sub > 999999 else 0
        sub -= extra * 1000000
        shift = 1 if year == 1970 else 0
        v = to_time([year + shift, 1, 1, hour, t[4], t[5]])
        f = to_fields(None if v is None else v + hub + extra)
        if f is None:
            return False, list(ZERO)
        f[0] -= shift
        return True, f + [sub // 1000, sub % 1000]


# ---- time-stamp records (24 bytes and more, big-endian)

def word_parts(w):
    return w >> 26 & 63, w >> 20 & 63, w >> 10 & 1023, w & 1023


def word_us(w):
    mi, s, ms, us = word_parts(w)
    return ((mi * 60 + s) * 1000 + ms) * 1000 + us


def day_hour(stamp):
    dh = struct.unpack_from(">H", stamp, 20)[0]
    return dh >> 5 & 511, dh & 31, dh >> 14


def frame_interval(stamp):
    """Microseconds from the start word to the primary word. The words hold
    the time within the hour: a frame across the hour is an hour longer."""
    a, b = (struct.unpack_from(">I", stamp, o)[0] for o in (4, 8))
    d = word_us(b) - word_us(a)
    return s32(d + HOUR_US if d < 0 else d)


def mid_date_time(t, stamp):
    """The time moved to the middle of the stamp's frame; None for -1."""
    z, w = (word_us(struct.unpack_from(">I", stamp, o)[0]) for o in (4, 8))
    if w < z:
        w += HOUR_US
    mid = (z + w + 1) // 2
    if mid >= HOUR_US:
        mid -= HOUR_US
    day, hour, quarter = day_hour(stamp)
    a = ((day - 1 if day else 0) * 24 + hour) * 3600
    y, shift, base = year_start(t[0])
    f = to_fields(base + a)
    m = f[1] if f else 0
    year = y - 1 if m >= t[1] + 6 else y + 1 if m < t[1] - 6 else y
    if year < 1900:
        raise DateError(E_FAIL)
    jan = to_time([year, 1, 1, 0, 0, 0])
    if jan is None:
        raise DateError(E_INVALIDARG)
    # Only the conversion of 1 January throws; a day and hour past the
    # calendar fail as the rebuilt fields do.
    dh = to_fields(jan + a)
    minute, second = mid // 60000000, mid // 1000000 % 60
    late = 1 if quarter == 3 and not 45 <= minute <= 59 else 0
    f = dh and to_fields(to_time([dh[0], dh[1], dh[2], dh[3] + late, minute, second]))
    if f is None:
        return None
    f[0] -= shift
    return f + [mid // 1000 % 1000, mid % 1000]


# ---- the timing model

def frames_to_ns(frames, fps):
    if fps == 0:
        return 0
    q, r = divmod(abs(frames), fps)
    v = s64(q * 1000000000 + t64(r / fps * 1e9 + 0.5))
    return -v if frames < 0 else v


def second_fraction(t):
    return (t[6] * 1000 + t[7]) * 1000 / 1e9


# A frame rate of 0 has no period to place a frame in: the three period terms
# are 0 (taken literally they divide by 0 and add an "integer indefinite" of
# nanoseconds, which throws the time centuries away), so a rate of 0 moves
# nothing, as the frame arithmetic does elsewhere.

def period_start(t, fps, phase):
    if fps == 0:
        return 0
    s = second_fraction(t)
    k = t64(s * fps)
    return t64(fdiv(k - phase / 360, fps) * 1e9)


def period_boundary(t, fps, phase, limit):
    if fps == 0:
        return 0
    s = second_fraction(t)
    f = fdiv(t64(s * fps) - phase / 360, fps)
    if s > f + limit / 1e9:
        return t64((f + fdiv(1, fps)) * 1e9)
    return t64(f * 1e9)


def period_offset(t, fps, x, flag):
    if not flag or x < 0 or fps == 0:
        return 0
    s = second_fraction(t)
    return (t[6] * 1000 + t[7]) * 1000 - t64(fdiv(t64(s * fps), fps) * 1e9)


def u32ns(seconds):
    return vq_model.u32(t64(seconds * 1e9 + 0.5))


BRANCHES = {}  # (class, straddling, timing code, timing record) -> computations


class FrameInfo:
    model = vq_model.Base

    def init(self, play, block, frame):
        self.valid = play.in_use(0) >= (3 if play.trigger_mode4() else 1)
        self.code = play.timing_code()
        self.frame = frame
        self.block = block
        open_us = play.u32(1600)
        c = play.i8(1626)
        if c == -1:
            us = play.u32(1668)
        elif c == 0:
            us = open_us
        else:
            s = play.shutter_speed() & 0xFFFFFFFF
            us = vq_model.u32(t64(1 / s * 1e6)) if s else 0
        fine = bool(play.u32(1524) & 1)
        self.fps = play.u32(1540)
        p1, p2 = play.u16(1544), play.u16(1546)
        self.phase = play.exposure_offset()
        if play.trigger_mode4():
            self.off, ref = play.record_start(block), 0
        else:
            self.off, ref = 0, block
        self.ref_time = play.start_time(ref)
        self.frame_time = play.start_time(block)
        a, b, c, de = (play.u32(o) for o in (1760, 1764, 1768, 1772))
        d, e = de >> 16, de & 0xFFFF
        self.record = a != 0
        self.divisor = self.switch = 0
        self.reset = self.straddle = False
        if self.record:
            if play.straddling() or (play.est_active() and play.aest()):
                r = b / a
            else:
                r = b * e / a
            self.exposure = u32ns(d / a if d else r)
            self.count_exposure = u32ns(r)
            self.gap = u32ns(((b + c) & 0xFFFFFFFF) * e / a)
            if play.variable_rate():
                self.divisor = play.u16(1750)
            sw = play.i32(1780)
            if play.record_start(ref) > 0:
                sw = s32(sw - play.i32(176))
            self.switch = s32(sw - 1)
            self.reset = play.trigger_reset()
            self.straddle = play.straddling()
            self.pair_order = not play.block_flags(block) & 8
            self.delay_ns = vq_model.u32(play.u16(1784) & 0xFFF) * 1000000000 // a & 0xFFFFFFFF
            g = (p2 // 4 + 1) * e + 110
            self.straddle_gap = g * 1000000000 // a & 0xFFFFFFFF
            self.tick30 = 30000000000 // a & 0xFFFFFFFF
        else:
            m = self.model(open_us)
            self.exposure = m.exposure_ns(us, self.fps, p1, p2, fine)
            self.count_exposure = 0
            self.gap = m.gap_ns(us, self.fps, p1, p2, self.code)

    def effective_frame(self):
        f, d, s = self.frame, self.divisor, self.switch
        if d == 0:
            return f
        if f < 0:
            return f * (d + 1)
        return (f - s) * (d + 1) + s if f >= s else f

    def rate(self):
        return self.fps & ~1 if self.straddle else self.fps

    def compute(self):
        BRANCHES[(type(self).__name__, self.valid and self.straddle, self.code, self.record)] = \
            BRANCHES.get((type(self).__name__, self.valid and self.straddle, self.code,
                          self.record), 0) + 1
        if not self.valid:
            self.ref_time, self.frame_time = list(ZERO), list(ZERO)
            return False
        if self.straddle:
            self.straddle_time()
        elif self.code == 0:
            self.native_rec() if self.record else self.native()
        elif self.code in (1, 2):
            self.compat_rec() if self.record else self.compat()
        else:
            return False
        return True

    def native(self):
        if is_zero_date(self.ref_time):
            return
        x = self.exposure
        add_rounded(self.frame_time, period_boundary(self.frame_time, self.fps, self.phase, x)
                    + frames_to_ns(self.frame, self.fps) + x // 2)

    def native_rec(self):
        n, f, x = self.effective_frame(), self.rate(), self.exposure
        add_rounded(self.frame_time, frames_to_ns(s64(n - self.off), f)
                    + period_boundary(self.frame_time, f, self.phase, x)
                    + period_offset(self.ref_time, f, n, self.reset)
                    + self.count_exposure - x // 2)

    def compat(self):
        if is_zero_date(self.ref_time):
            return
        add_rounded(self.frame_time, frames_to_ns(self.frame + 1, self.fps)
                    + period_start(self.frame_time, self.fps, self.phase) - self.exposure // 2)

    def compat_rec(self):
        self.frame_time = self.shifted(self.frame_time, s64(self.effective_frame() - self.off),
                                       self.rate(), self.exposure, 0)

    def shifted(self, t, frames, fps, x, g):
        out = list(t)
        add_rounded(out, frames_to_ns(frames + 1, fps) + period_start(t, fps, self.phase)
                    - x // 2)
        return out

    def straddle_time(self):
        hr = self.rate() // 2
        n = s64(self.effective_frame() - self.off)
        x = self.exposure
        if self.pair_order:
            k, lim, first = n // 2, self.tick30 + x, n % 2 == 0
        else:
            k, lim, first = -(-n // 2), self.straddle_gap + self.delay_ns + self.tick30 + x, \
                n % 2 != 0
        v = frames_to_ns(k, hr) + period_boundary(self.frame_time, hr, self.phase, lim)
        if first:
            v += self.tick30 + x // 2
        else:
            v += self.delay_ns + self.straddle_gap // 2 + self.tick30 + x
        add_rounded(self.frame_time, v)


class FrameInfoVq2(FrameInfo):
    model = vq_model.Vq2

    def native_rec(self):
        x = self.exposure
        add_rounded(self.frame_time, frames_to_ns(s64(self.frame - self.off), self.fps)
                    + period_boundary(self.frame_time, self.fps, self.phase, x)
                    + self.count_exposure - x // 2)

    def window(self, t, n, end_first):
        """The middle of the exposure window that starts (or, end_first, ends)
        the gap after the frame period's start."""
        b = s64(period_start(t, self.fps, self.phase) + frames_to_ns(n, self.fps) + self.gap)
        start, end = list(t), list(t)
        start[6:] = end[6:] = [0, 0]
        if end_first:
            _, le = add_ns(end, 0, b)
            _, ls = add_ns(start, 0, s64(b - self.exposure))
            d = cdiv(ns_difference(end, le, start, ls), 2)
        else:
            _, ls = add_ns(start, 0, b)
            _, le = add_ns(end, 0, s64(b + self.exposure))
            d = cdiv(ns_difference(end, le, start, ls) + 1, 2)
        _, left = add_ns(start, ls, d)
        if left >= 500:
            add_us(start, 1)
        return start

    def compat(self):
        if is_zero_date(self.ref_time):
            return
        self.frame_time = self.window(self.frame_time, self.frame, False)

    def compat_rec(self):
        self.frame_time = self.window(self.frame_time, s64(self.frame - self.off), True)


class FrameInfoVq6(FrameInfo):
    model = vq_model.Vq6


# ---- texts

# Year, millisecond and microsecond print as signed 16-bit values.

def printed(t):
    return [s16(t[0])] + list(t[1:6]) + [s16(t[6]), s16(t[7])]


def long_text(t):
    return "%04d/%02d/%02d %02d:%02d:%02d %03d %d" % tuple(printed(t))


def stamp_text(t):
    return "%04d/%02d/%02d %02d:%02d:%02d %03d %03d" % tuple(printed(t))


def compact(t):
    p = printed(t)
    y = p[0] % 100 if p[0] >= 0 else -(-p[0] % 100)  # the remainder takes the year's sign
    return "%02d%02d%02d%02d%02d%02d %03d %03d" % (y, *p[1:])


FAILED = "__.__.__.______"


# ---- oracle: compare with the lines a test wrote from the C++ model

def fields(t):
    """A time as the test prints it: year unsigned, sub-second fields signed."""
    return [str(t[0] & 0xFFFF)] + [str(v) for v in t[1:6]] + [str(s16(t[6])), str(s16(t[7]))]


def text_line(play, flag, which):
    """RecordedTimeText|RecordedStampText of block `which`, or, for "lists",
    BlockRangeListText|BlockOffsetRangeText."""
    if which != "lists":
        t = play.text_start_time(int(which), flag)
        return long_text(t) + "|" + compact(t)
    n = min(play.play_blocks(), 16)
    lists = []
    for first, last in ((play.record_start, play.record_end), (play.play_begin, play.play_end)):
        lists.append("%d" % n + "".join("/%d %s %d..%d" % (
            i, compact(play.text_start_time(i, flag)), first(i), last(i)) for i in range(n)))
    return "|".join(lists)


def check(path):
    """Lines: "rec RECORD REFERENCE DEVICE" (hex records), then for it
    "start B fields", "model B F fields" and "frame B F STAMP|- NUM DEN
    OK fields|E STATUS". Prints every differing line; returns the count."""
    bad = count = 0
    play = ref = None
    for line in open(path):
        w = line.split()
        if w[0] == "rec":
            play = VqPlay(bytes.fromhex(w[1]), (w[3] + " ").encode())
            ref = VqPlay(bytes.fromhex(w[2]))
            continue
        count += 1
        if w[0] == "text":
            # The recorded texts of each block, or the two block lists.
            flag, got = int(w[1]), line.rstrip("\n").split(" ", 3)[3]
            want = text_line(play, flag, w[2])
            if got != want:
                bad += 1
                if bad <= 20:
                    print("DIFF text", flag, "got", got, "want", want)
            continue
        b, rest = int(w[1]), w[2:]
        if w[0] == "start":
            want = fields(play.model_block_start_time(b))
        elif w[0] == "model":
            rest = w[3:]
            want = fields(play.model_frame_time(b, int(w[2]), ref))
        else:
            stamp = None if w[3] == "-" else bytes.fromhex(w[3])
            rest = w[4:]
            try:
                ok, t, num, den = play.frame_time(b, int(w[2]), ref, stamp)
                want = ["1" if ok else "0"] + fields(t)
            except DateError as e:
                num, den, want = e.num, e.den, ["E", str(e.status)]
            want = [str(7 if num is None else num), str(7 if den is None else den)] + want
        if rest != want:
            bad += 1
            if bad <= 20:
                print("DIFF", " ".join(w[:4])[:80], "got", " ".join(rest), "want",
                      " ".join(want))
                if os.environ.get("VQ_DIFF_DUMP"):
                    with open(os.environ["VQ_DIFF_DUMP"], "a") as f:
                        f.write("%s %s %s %s\n" % (play.r.hex(), ref.r.hex(), play.device.decode(), line.strip()))
    print("%d lines, %d differ" % (count, bad))
    if os.environ.get("VQ_BRANCHES"):
        for k in sorted(BRANCHES, key=str):
            print(k, BRANCHES[k])
    return bad if count else 1


if __name__ == "__main__":
    sys.exit(1 if check(sys.argv[1]) else 0)
