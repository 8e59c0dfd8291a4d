#!/usr/bin/python3
"""Generator of DIAdem DAT test data sets.

  datgen.py --list
  datgen.py --case NAME OUT_DIR [--expected]
  datgen.py --runs NAME

Writes NAME.dat and its data files into OUT_DIR. With --expected it also
writes NAME.expected: for every run of the case (the reader options listed by
--runs, one line each) the exit status and the samples the reader must give,
computed here from the values the generator encoded:

  [run K]
  exit=0|1
  count=N
  x y            (each "%.9g", N lines)

Scaled values are raw * factor + offset rounded to the 64-bit significand of
an x87 extended, then to a 32-bit float; exact rational arithmetic does it.
Standard library only.
"""
import struct
import sys
from fractions import Fraction
from pathlib import Path


# ------------------------------------------------------------ rounding

def round_sig(v, bits, min_exp):
    """v rounded to `bits` significant bits, halves to even; quanta below
    2**min_exp are not representable (subnormal range)."""
    v = Fraction(v)
    if v == 0:
        return Fraction(0)
    sign = -1 if v < 0 else 1
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    q = max(e - bits + 1, min_exp)
    scaled = a / Fraction(2) ** q
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * n * Fraction(2) ** q


def ext(v):
    return round_sig(v, 64, -16445)


def f32(v):
    return round_sig(v, 24, -149)


def scaled(raw, factor, offset):
    return f32(ext(ext(Fraction(raw) * Fraction(factor)) + Fraction(offset)))


def g9(v):
    return "%.9g" % float(v)


# ------------------------------------------------------------ encoders

def real48(v):
    """6-byte real of a value that fits 39 fraction bits."""
    v = Fraction(v)
    if v == 0:
        return bytes(6)
    sign = 0x80 if v < 0 else 0
    a = abs(v)
    e = 0
    while a >= 2:
        a /= 2
        e += 1
    while a < 1:
        a *= 2
        e -= 1
    frac = (a - 1) * (1 << 39)
    assert frac.denominator == 1, "value needs more than 39 fraction bits"
    frac = int(frac)
    b = bytes([e + 129]) + frac.to_bytes(5, "little")
    return b[:5] + bytes([b[5] | sign])


PACK = {
    "INT16": lambda v: struct.pack("<h", v),
    "INT32": lambda v: struct.pack("<i", v),
    "WORD8": lambda v: struct.pack("<B", v),
    "WORD16": lambda v: struct.pack("<H", v),
    "WORD32": lambda v: struct.pack("<I", v),
    "REAL48": real48,
    "REAL32": lambda v: struct.pack("<f", v),
    "MSREAL32": lambda v: struct.pack("<f", v),
    "REAL64": lambda v: struct.pack("<d", v),
}


def stored(dtype, v):
    """The raw value as the file holds it."""
    if dtype in ("REAL32", "MSREAL32"):
        return Fraction(struct.unpack("<f", struct.pack("<f", v))[0])
    if dtype == "REAL64":
        return Fraction(float(v))
    return Fraction(v)


# ------------------------------------------------------------ cases

class Chan:
    def __init__(self, name, comment="", unit="", ctype="EXPLICIT", datafile="", storage="CHANNEL",
                 dtype="REAL32", count=0, first=1, factor="1", offset="0", extra=None, raw_lines=None):
        self.__dict__.update(locals())
        del self.__dict__["self"]

    def lines(self):
        if self.raw_lines is not None:
            return list(self.raw_lines)
        out = ["200," + self.name, "201," + self.comment, "202," + self.unit, "210," + self.ctype]
        if self.datafile:
            out.append("211," + self.datafile)
        out += ["213," + self.storage, "214," + self.dtype, "220," + str(self.count), "221," + str(self.first)]
        # None leaves the line out: the reader takes offset 0 and factor 1.
        if self.offset is not None:
            out.append("240," + self.offset)
        if self.factor is not None:
            out.append("241," + self.factor)
        out += self.extra or []
        return out


class Case:
    def __init__(self, name):
        self.name = name
        self.global_lines = ["0,DAT header", "1,Zentaro test data"]
        self.chans = []
        self.files = {}
        self.runs = []  # (args, exit, [(x, y)])
        self.eol = "\r\n"
        self.no_end_global = False
        self.close_last = True
        self.raw = None  # complete header bytes, when given

    def header_bytes(self):
        if self.raw is not None:
            return self.raw
        lines = ["#BEGINGLOBALHEADER"] + self.global_lines
        if not self.no_end_global:
            lines.append("#ENDGLOBALHEADER")
        for k, c in enumerate(self.chans):
            lines.append("#BEGINCHANNELHEADER")
            lines += c.lines()
            if self.close_last or k + 1 < len(self.chans):
                lines.append("#ENDCHANNELHEADER")
        return (self.eol.join(lines) + self.eol).encode("cp1252")

    def run(self, args, exit, samples):
        self.runs.append((args, exit, samples))


def channel_file(case, fname, dtype, values):
    case.files[fname] = b"".join(PACK[dtype](v) for v in values)


def block_file(case, fname, dtype, rows):
    case.files[fname] = b"".join(PACK[dtype](v) for row in rows for v in row)


def scale_list(dtype, values, factor, offset):
    return [scaled(stored(dtype, v), Fraction(factor), Fraction(offset)) for v in values]


def ms(values):
    return [f32(Fraction(v) / 1000) for v in values]


def pairs(xs, ys):
    n = min(len(xs), len(ys))
    return list(zip(xs[:n], ys[:n]))


TIMES = [0.001, 0.002, 0.003, 0.004, 0.005]


def time_chan(case, count=5, values=TIMES, fname="time.r32"):
    channel_file(case, fname, "REAL32", values[:count])
    case.chans.append(Chan("Time", "", "s", datafile=fname, dtype="REAL32", count=count))
    return [stored("REAL32", v) for v in values[:count]]


def case_int16_channel():
    c = Case("int16_channel")
    xs = time_chan(c, 3)
    channel_file(c, "force.i16", "INT16", [4, -2, 100])
    c.chans.append(Chan("Force", "Left", "kN", datafile="force.i16", dtype="INT16", count=3, factor="0.5",
                        offset="1"))
    c.run(["--channel", "2"], 0, pairs(xs, scale_list("INT16", [4, -2, 100], "0.5", "1")))
    return c


def case_types():
    c = Case("types_channel")
    c.chans.append(Chan("Time", "", "s", ctype="IMPLICIT", dtype="REAL32", count=4, factor="0.001", offset="-0.001"))
    xs = [scaled(i, Fraction(0.001), Fraction(-0.001)) for i in range(4)]
    values = {
        "INT32": [-70000, 0, 5, 2147483647],
        "WORD8": [0, 1, 128, 255],
        "WORD16": [0, 1, 40000, 65535],
        "WORD32": [0, 7, 3000000000, 4294967295],
        "REAL48": [-2.5, 100.25, 0, 0.375],
        "REAL32": [1.5, -0.1, 3.25e6, 0],
        "REAL64": [0.1, -1e-3, 12345.678, 2.5],
        "MSREAL32": [7.5, -8.25, 0.2, 1],
    }
    factors = {"INT32": ("0.001", "0"), "WORD16": ("2", "-1"), "REAL64": ("1", "0.5"), "REAL32": ("1.5", "0.25")}
    for k, (dtype, vals) in enumerate(values.items()):
        fname = "ch%d.%s" % (k + 2, dtype.lower())
        channel_file(c, fname, dtype, vals)
        factor, offset = factors.get(dtype, ("1", "0"))
        c.chans.append(Chan("C" + dtype, dtype, "u", datafile=fname, dtype=dtype, count=4, factor=factor,
                            offset=offset))
        c.run(["--channel", str(k + 2)], 0, pairs(xs, scale_list(dtype, vals, factor, offset)))
    return c


def case_first_value():
    c = Case("first_value")
    xs = time_chan(c, 3)
    channel_file(c, "v.r64", "REAL64", [9, 8, 7, 6, 5])
    c.chans.append(Chan("Skip", "two", "m", datafile="v.r64", dtype="REAL64", count=3, first=3))
    c.run(["--channel", "2"], 0, pairs(xs, [Fraction(7), Fraction(6), Fraction(5)]))
    return c


def case_block(dtype="INT16", name="block3"):
    c = Case(name)
    rows = [[r * 10 + 1, r * 10 + 2, r * 10 + 3] for r in range(5)]
    block_file(c, "block.dat1", dtype, rows)
    for col, nm in enumerate(["A", "B", "C"]):
        c.chans.append(Chan(nm, "col", "V", datafile="block.dat1", storage="BLOCK", dtype=dtype, count=5,
                            first=col + 1, factor="0.25", offset="1"))
    col = lambda k: [row[k] for row in rows]
    xs = scale_list(dtype, col(0), "0.25", "1")
    c.run(["--channel", "2"], 0, pairs(xs, scale_list(dtype, col(1), "0.25", "1")))
    c.run(["--channel", "3", "--time", "2"], 0, pairs(scale_list(dtype, col(1), "0.25", "1"),
                                                      scale_list(dtype, col(2), "0.25", "1")))
    return c


def case_block_types():
    c = Case("block_types")
    types = ["REAL48", "REAL32", "REAL64", "INT32", "WORD8", "WORD16", "WORD32", "MSREAL32"]
    for k, dtype in enumerate(types):
        vals = [1, 2.5, 100] if dtype.startswith(("REAL", "MSREAL")) else [1, 2, 100]
        rows = [[v + j for j in range(8)] for v in vals]
        block_file(c, "b%d" % k, dtype, rows)
        # Each file holds rows of eight; the header describes one column of
        # each, so the row length is given by 222.
        c.chans.append(Chan("T" + dtype, "", "u", datafile="b%d" % k, storage="BLOCK", dtype=dtype, count=3,
                            first=k + 1, factor="0.5", extra=["222,8"]))
        ys = scale_list(dtype, [row[k] for row in rows], "0.5", "0")
        c.run(["--channel", str(k + 1), "--time", str(k + 1)], 0, pairs(ys, ys))
    return c


def case_mixed_layout(with_222=True, name="mixed_layout"):
    """Layouts mixed as measurement software writes them: REAL32 channels one
    after the other in one file, INT16 channels interleaved in another, a
    third block file with a column no channel describes (222 says 3), and
    channels without 240 and 241 lines."""
    c = Case(name)
    times = [0.001, 0.002, 0.003, 0.004]
    force = [1.5, -2.25, 3.0, 100.0]
    channel_file(c, "Y.R32", "REAL32", times + force)
    c.chans.append(Chan("Time", "", "s", datafile="Y.R32", dtype="REAL32", count=4, factor=None, offset=None))
    c.chans.append(Chan("Force", "", "kN", datafile="Y.R32", dtype="REAL32", count=4, first=5, factor=None,
                        offset=None))
    pair = [[10, -20], [11, -21], [12, -22], [13, -23]]
    block_file(c, "X.I16", "INT16", pair)
    key = lambda n: ["222,%d" % n] if with_222 else []
    c.chans.append(Chan("A", "", "V", datafile="X.I16", storage="BLOCK", dtype="INT16", count=4, first=1,
                        factor="0.5", extra=key(2)))
    # 222 of 0 says nothing: the two channels naming the file make the row.
    c.chans.append(Chan("B", "", "V", datafile="x.i16", storage="BLOCK", dtype="INT16", count=4, first=2,
                        factor=None, offset="1", extra=["222,0"] if with_222 else []))
    triple = [[1, 2, 3], [4, 5, 6], [7, 8, 9], [10, 11, 12]]
    block_file(c, "W.I16", "INT16", triple)
    c.chans.append(Chan("C", "", "V", datafile="W.I16", storage="BLOCK", dtype="INT16", count=4, first=3,
                        extra=["222,3"]))
    c.chans.append(Chan("D", "", "V", datafile="W.I16", storage="BLOCK", dtype="INT16", count=4, first=1,
                        extra=["222,3"]))
    # Channel layout has no rows: 222 is stored only.
    c.chans.append(Chan("E", "", "V", datafile="X.I16", storage="CHANNEL", dtype="INT16", count=2, first=3,
                        extra=["222,5"]))
    xs = [stored("REAL32", v) for v in times]
    col = lambda rows, k: [row[k] for row in rows]
    c.run(["--channel", "2"], 0, pairs(xs, [stored("REAL32", v) for v in force]))
    c.run(["--channel", "3"], 0, pairs(xs, scale_list("INT16", col(pair, 0), "0.5", "0")))
    c.run(["--channel", "4"], 0, pairs(xs, scale_list("INT16", col(pair, 1), "1", "1")))
    c.run(["--channel", "5", "--time", "6"], 0, pairs([Fraction(v) for v in col(triple, 0)],
                                                      [Fraction(v) for v in col(triple, 2)]))
    c.run(["--channel", "7"], 0, pairs(xs, [Fraction(11), Fraction(-21)]))
    return c


def case_force3(name="force3", milli=False):
    c = Case(name)
    t = [1, 2, 3, 4, 5, 6] if milli else [0.001, 0.002, 0.003, 0.004, 0.005, 0.006]
    channel_file(c, "force.r32", "REAL32", t)
    c.chans.append(Chan("Force", "Left", "s", datafile="force.r32", dtype="REAL32", count=6))
    right = [0.5, 1.5, -2.0, 4.25, 8.0, 0.0]
    channel_file(c, "right.r32", "REAL32", right)
    c.chans.append(Chan("Force", "Right", "kN", datafile="right.r32", dtype="REAL32", count=6))
    head = [10, 20, 30, 25, 15, 5]
    channel_file(c, "head.i16", "INT16", head)
    c.chans.append(Chan("Accel", "Head X", "g", datafile="head.i16", dtype="INT16", count=6, factor="0.1"))
    xs = [stored("REAL32", v) for v in t]
    if milli:
        xs = ms(xs)
        args = ["--ms"]
    else:
        args = []
    c.run(["--channel", "1"] + args, 0, pairs(xs, [stored("REAL32", v) for v in t]))
    c.run(["--channel", "3"] + args, 0, pairs(xs, scale_list("INT16", head, "0.1", "0")))
    return c


def case_ascii():
    c = Case("ascii_block")
    text = "time;value;other\r\n0.001;1.5;3\r\n0.002;x;4\r\n0.003;-2.25;5\r\n0.004;7;6\r\n"
    c.files["data.asc"] = text.encode()
    for col, nm in [(1, "T"), (2, "V")]:
        c.chans.append(Chan(nm, "", "u", datafile="data.asc", storage="BLOCK", dtype="ASCII", count=4, first=2,
                            factor="2" if col == 2 else "1", offset="0", extra=["223,%d" % col, "230,59"]))
    xs = [scaled(f32(Fraction(v)), 1, 0) for v in ["0.001", "0.002", "0.003", "0.004"]]
    ys = [scaled(f32(Fraction(v)), 2, 0) for v in ["1.5", "-1", "-2.25", "7"]]
    c.run(["--channel", "2"], 0, pairs(xs, ys))
    return c


def case_ascii_short():
    c = Case("ascii_short")
    c.files["short.asc"] = b"1,10\n2,20\n3,30\n"
    for col, nm in [(1, "T"), (2, "V")]:
        c.chans.append(Chan(nm, "", "u", datafile="short.asc", storage="BLOCK", dtype="ASCII", count=5, first=1,
                            extra=["223,%d" % col, "230,,"]))
    c.run(["--channel", "2"], 1, pairs([Fraction(1), Fraction(2), Fraction(3)], [Fraction(10), Fraction(20),
                                                                                  Fraction(30)]))
    return c


def case_time_ms():
    c = Case("time_ms")
    channel_file(c, "t.i16", "INT16", [5, 10, 15])
    c.chans.append(Chan("Time", "", "ms", datafile="t.i16", dtype="INT16", count=3))
    channel_file(c, "v.r32", "REAL32", [1, 2, 3])
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=3))
    c.run(["--channel", "2", "--ms"], 0, pairs(ms([5, 10, 15]), [Fraction(1), Fraction(2), Fraction(3)]))
    return c


def case_generated():
    c = Case("generated_time")
    channel_file(c, "v.r32", "REAL32", [1, 2, 3, 4])
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=4, extra=["271,0.0001", "272,-0.02"]))
    xs = [f32(Fraction(float(i * 0.0001 + -0.02))) for i in range(4)]
    c.run(["--channel", "1", "--generate"], 0, pairs(xs, [Fraction(v) for v in [1, 2, 3, 4]]))
    c.chans.append(Chan("Bad", "", "g", datafile="v.r32", dtype="REAL32", count=-5))
    c.run(["--channel", "1", "--time", "2", "--generate"], 1, [])
    return c


def case_egv_fail():
    c = Case("egv_fail")
    channel_file(c, "v.r32", "REAL32", [1, 2])
    c.chans.append(Chan("Bad", "", "s", datafile="v.r32", dtype="REAL32", count=-5))
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=2))
    c.run(["--channel", "2", "--generate"], 1, [])
    return c


def case_global():
    c = Case("global")
    pairs_ = [("ISO VERSION", "ISO/TS 13499"), ("TEST LAB NAME", "Lab"), ("VUR TEST MODE", "ignored"),
              ("COMMENT 1", "a"), ("COMMENT 2", "b"), ("SIGN CONVENTION", "ISO"), ("UNKNOWN KEY", "zz"),
              ("title", "lower case key"), ("NAME OF TEST OBJECT 1", "Car"), ("VELOCITY TEST OBJECT 1", "15.6"),
              ("TYPE OF TEST OBJECT 1", "V"), ("NAME OF TEST OBJECT 2", "Barrier"), ("MASS TEST OBJECT 2", "900")]
    lines = []
    for k, v in pairs_:
        lines += ["106," + k, "102," + v]
    lines[4:4] = ["106,TEST LAB ENGINEER", "200,not a value line"]
    c.global_lines += lines
    channel_file(c, "v.r32", "REAL32", [1])
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=1))
    c.run(["--global"], 0, None)
    return c


def case_no_end_global():
    c = Case("no_end_global")
    c.no_end_global = True
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=1))
    c.run([], 1, None)
    return c


def case_time_lengths():
    c = Case("time_lengths")
    channel_file(c, "long.r32", "REAL32", TIMES)
    c.chans.append(Chan("Long", "", "s", datafile="long.r32", dtype="REAL32", count=5))
    channel_file(c, "short.r32", "REAL32", TIMES[:2])
    c.chans.append(Chan("Short", "", "s", datafile="short.r32", dtype="REAL32", count=2))
    channel_file(c, "v.r32", "REAL32", [1, 2, 3, 4])
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=4))
    xs = [stored("REAL32", v) for v in TIMES]
    ys = [Fraction(v) for v in [1, 2, 3, 4]]
    c.run(["--channel", "3", "--time", "1"], 0, pairs(xs, ys))
    c.run(["--channel", "3", "--time", "2"], 0, pairs(xs[:2], ys))
    return c


def case_bad_data():
    c = Case("bad_data")
    xs = time_chan(c, 5)
    channel_file(c, "v.r32", "REAL32", [1, 2, 3])
    c.chans.append(Chan("FirstZero", "", "g", datafile="v.r32", dtype="REAL32", count=3, first=0))
    c.chans.append(Chan("Short", "", "g", datafile="v.r32", dtype="REAL32", count=5))
    c.chans.append(Chan("Missing", "", "g", datafile="nothere.r32", dtype="REAL32", count=2))
    c.chans.append(Chan("Twoc", "", "g", datafile="v.r32", dtype="TWOC12", count=2))
    c.chans.append(Chan("Other", "", "g", datafile="v.r32", dtype="FLOAT", count=2))
    c.chans.append(Chan("German", "", "g", ctype="EXPLIZIT", datafile="v.r32", dtype="REAL32", count=2))
    c.chans.append(Chan("AsciiCW", "", "g", datafile="v.r32", dtype="ASCII", count=2))
    c.chans.append(Chan("Store", "", "g", datafile="v.r32", storage="ROWS", dtype="REAL32", count=2))
    c.chans.append(Chan("Missing16", "", "g", datafile="nothere.i16", dtype="INT16", count=2))
    c.chans.append(Chan("Beyond", "", "g", datafile="v.r32", storage="BLOCK", dtype="INT16", count=2, first=13))
    c.chans.append(Chan("Missing64", "", "g", datafile="nothere", dtype="REAL64", count=2, storage="BLOCK"))
    c.run(["--channel", "2"], 1, [])
    c.run(["--channel", "3"], 1, pairs(xs, [Fraction(1), Fraction(2), Fraction(3)]))
    for k in range(4, 13):
        c.run(["--channel", str(k)], 1, [])
    return c


def case_syntax():
    c = Case("syntax")
    c.eol = "\n"
    channel_file(c, "DATA.R32", "REAL32", [1, 2])
    c.chans.append(Chan("Conv", "", "\u00b0C", datafile="data.r32", dtype="REAL32", count=2, factor="2.5x",
                        extra=[" 220,1000", "230,300", "231,", "232,A", "215,abc", "223,4x", "250,1e3",
                               "x,ignored", "1", "9999,unknown"]))
    c.chans.append(Chan("N" * 300, "c", "u", datafile="data.r32", dtype="REAL32", count=2, extra=["230,;"]))
    c.chans.append(Chan("Cnt", "", "u", datafile="data.r32", dtype="REAL32", count=2,
                        extra=["220,abc", "230,59", "254,-1.5e-3", "270,.5", "252,s252", "253,s253", "260,s260",
                               "222,7", "251,-"]))
    c.chans.append(Chan("Open", "", "u", datafile="data.r32", dtype="REAL32", count=2))
    c.close_last = False
    c.run(["--channel", "1"], 0, pairs([Fraction(5, 2), Fraction(5)], [Fraction(5, 2), Fraction(5)]))
    c.run(["--channel", "3"], 0, [])
    return c


def case_nul_lines():
    c = Case("nul_lines")
    channel_file(c, "v.r32", "REAL32", [1, 2])
    c.chans.append(Chan("V", "", "g", datafile="v.r32", dtype="REAL32", count=2))
    text = c.header_bytes()
    c.raw = text.replace(b"#ENDGLOBALHEADER", b"#ENDGLOBAL\x00HEADER").replace(b"200,V", b"200,\x00V")
    c.run(["--channel", "1"], 0, pairs([Fraction(1), Fraction(2)], [Fraction(1), Fraction(2)]))
    return c


def case_implicit_time():
    c = Case("implicit_time")
    c.chans.append(Chan("Time", "", "s", ctype="IMPLICIT", count=3, factor="0.5", offset="-1"))
    channel_file(c, "v.w8", "WORD8", [1, 2, 3])
    c.chans.append(Chan("V", "", "g", datafile="v.w8", dtype="WORD8", count=3))
    c.chans.append(Chan("Imp", "", "g", ctype="implicit", count=3))
    c.run(["--channel", "2"], 0, pairs([Fraction(-1), Fraction(-1, 2), Fraction(0)], [Fraction(v) for v in [1, 2, 3]]))
    c.run(["--channel", "3"], 1, [])
    return c


CASES = {f().name: f for f in [
    case_int16_channel, case_types, case_first_value, case_block, lambda: case_block("MSREAL32", "msreal32_block"),
    case_block_types, case_mixed_layout, lambda: case_mixed_layout(False, "mixed_layout_no222"), case_force3, lambda: case_force3("force3_ms", True), case_ascii, case_ascii_short,
    case_time_ms, case_generated, case_egv_fail, case_global, case_no_end_global, case_time_lengths, case_bad_data, case_syntax,
    case_nul_lines, case_implicit_time]}


def write(case, out, expected):
    out.mkdir(parents=True, exist_ok=True)
    (out / (case.name + ".dat")).write_bytes(case.header_bytes())
    for fname, data in case.files.items():
        (out / fname).write_bytes(data)
    if expected:
        lines = []
        for k, (args, exit, samples) in enumerate(case.runs):
            lines.append("[run %d]" % (k + 1))
            lines.append("exit=%d" % exit)
            if samples is not None:
                lines.append("count=%d" % len(samples))
                lines += ["%s %s" % (g9(x), g9(y)) for x, y in samples]
        (out / (case.name + ".expected")).write_text("\n".join(lines) + "\n")


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(argv) == 3 and argv[1] == "--runs" and argv[2] in CASES:
        for args, _, _ in CASES[argv[2]]().runs:
            print(" ".join(args))
        return 0
    if len(argv) in (4, 5) and argv[1] == "--case" and argv[2] in CASES:
        if len(argv) == 5 and argv[4] != "--expected":
            return usage()
        write(CASES[argv[2]](), Path(argv[3]), len(argv) == 5)
        return 0
    return usage()


def usage():
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
