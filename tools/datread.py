#!/usr/bin/python3
"""Independent reader of DIAdem DAT header and data files.

  datread.py FILE.dat [--channel N] [--time T] [--generate] [--ms] [--samples N] [--global]

Prints what `ztchan dat` prints, in the same format, so the two can be
compared line by line: the channel headers as key=value lines, optionally the
global header's test-header strings and test objects, one channel's samples
("%.9g %.9g") and the reader's diagnostics. Exit 0 on success, 1 on a file or
data error, 2 on a usage error.

Written from the file format's description alone, with the standard library:
REAL48 is decoded with fractions, and scaling (raw * factor + offset in x87
extended precision, stored as a 32-bit float) is done in exact rational
arithmetic with explicit rounding.
"""
import os
import re
import struct
import sys
from fractions import Fraction

CP = "cp1252"
MAX_GENERATED = 100_000_000


def round_sig(v, bits, min_exp):
    v = Fraction(v)
    if v == 0:
        return Fraction(0)
    sign = -1 if v < 0 else 1
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    q = max(e - bits + 1, min_exp)
    s = a / Fraction(2) ** q
    n = s.numerator // s.denominator
    rest = s - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * n * Fraction(2) ** q


def ext(v):
    return round_sig(v, 64, -16445)


def f32(v):
    if isinstance(v, float) and v != v:
        return v
    return round_sig(v, 24, -149)


def scale(raw, h):
    if isinstance(raw, float):  # NaN or infinity from a float file
        return raw
    return f32(ext(ext(Fraction(raw) * h["Factor"]) + h["Offset"]))


# ------------------------------------------------------------ number texts

INT_RE = re.compile(r" *[+-]?[0-9]+")
FLOAT_RE = re.compile(r" *[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


def val_int(text):
    """Decimal integer of the whole text within 32 bits, or None."""
    if not INT_RE.fullmatch(text):
        return None
    v = int(text)
    return v if -2**31 <= v < 2**31 else None


def int_prefix(text):
    m = INT_RE.match(text)
    if not m:
        return 0
    v = int(m.group(0))
    return v if -2**31 <= v < 2**31 else 0


def val_float(text):
    if not FLOAT_RE.fullmatch(text):
        return None
    try:
        v = float(text)
    except (ValueError, OverflowError):
        return None
    return None if v in (float("inf"), float("-inf")) else v


def float_prefix(text):
    m = FLOAT_RE.match(text)
    if not m:
        return 0.0
    v = val_float(m.group(0))
    return 0.0 if v is None else v


# ------------------------------------------------------------ lines

def split_lines(data, keep_nul):
    lines = re.split(rb"\r\n|\r|\n", data)
    if lines and lines[-1] == b"":
        lines.pop()
    if not keep_nul:
        lines = [l.replace(b"\x00", b"") for l in lines]
    return lines


def key_line(line):
    code = val_int(line[:3].decode("latin-1"))
    if code is None:
        return None
    return code, line[4:]


def text(raw):
    return raw[:255].decode(CP, errors="replace")


# ------------------------------------------------------------ channel headers

STRING_KEYS = {200: "Name", 201: "Comment", 202: "Unit", 210: "ChannelType", 211: "DataFile", 213: "Storage",
               214: "DataType", 252: "Key252", 253: "Key253", 260: "Key260"}
INT_KEYS = {215: ("Key215", "Econverterror 215"), 220: ("ValueCount", "Econverterror 220"),
            221: ("FirstValue", "Econverterror 221"), 222: ("Key222", "Econverterror 222"),
            223: ("AsciiColumn", "Econverterror H223")}
CHAR_KEYS = {230: ("AsciiSeparator", "Error : invalid value H230"), 231: ("Key231", "invalid value : H231"),
             232: ("Key232", "invalid value : H232")}
FLOAT_KEYS = {240: "Offset", 241: "Factor", 250: "Key250", 251: "Key251", 254: "Key254", 270: "Key270",
              271: "TimeStep", 272: "TimeStart"}
ORDER = ["Name", "Comment", "Unit", "ChannelType", "DataFile", "Storage", "DataType", "Key215", "ValueCount",
         "FirstValue", "Key222", "AsciiColumn", "AsciiSeparator", "Key231", "Key232", "Offset", "Factor", "Key250",
         "Key251", "Key252", "Key253", "Key254", "Key260", "Key270", "TimeStep", "TimeStart", "ChannelCount"]


def new_header():
    h = {k: "" for k in STRING_KEYS.values()}
    h.update({k: 0 for k, _ in INT_KEYS.values()})
    h.update({k: 0 for k, _ in CHAR_KEYS.values()})
    h.update({k: Fraction(0) for k in FLOAT_KEYS.values()})
    h["ChannelCount"] = 0
    return h


def store_key(h, code, value, diags):
    sval = value.decode("latin-1")
    if code in STRING_KEYS:
        h[STRING_KEYS[code]] = text(value)
    elif code in INT_KEYS:
        field, msg = INT_KEYS[code]
        v = val_int(sval)
        h[field] = 0 if v is None else v
        if v is None:
            diags.append(("warning", msg))
    elif code in CHAR_KEYS:
        field, msg = CHAR_KEYS[code]
        if len(value) == 1:
            h[field] = value[0]
        elif len(value) == 0:
            h[field] = ord("~")
        else:
            v = val_int(sval)
            if v is None:
                h[field] = int_prefix(sval) & 0xFF
                diags.append(("warning", msg))
            else:
                h[field] = v & 0xFF
    elif code in FLOAT_KEYS:
        v = val_float(sval)
        if v is None:
            v = float_prefix(sval)
            diags.append(("warning", "invalid value : H%d" % code))
        h[FLOAT_KEYS[code]] = Fraction(v)


def read_channel_headers(data, keep_nul=False):
    """(code, headers, diagnostics)"""
    diags = []
    lines = split_lines(data, keep_nul)
    try:
        i = lines.index(b"#ENDGLOBALHEADER") + 1
    except ValueError:
        return -2, [], diags
    headers = []
    while True:
        while i < len(lines) and lines[i] != b"#BEGINCHANNELHEADER":
            i += 1
        if i >= len(lines):
            break
        i += 1
        h = new_header()
        h["Factor"] = Fraction(1)  # the factor when the header has no 241 line
        closed = False
        while i < len(lines):
            line = lines[i]
            i += 1
            if line == b"#ENDCHANNELHEADER":
                closed = True
                break
            k = key_line(line)
            if k:
                store_key(h, k[0], k[1], diags)
        if not closed:
            diags.append(("warning", "channel header %d not closed" % (len(headers) + 1)))
        headers.append(h)
    # Row length of a block file: 222 when positive, else the number of
    # block-layout channels naming that file (case folded); other channels
    # carry the number of headers.
    def folded(name):
        return "".join(chr(ord(ch) - 32) if "a" <= ch <= "z" else ch for ch in name)
    columns = {}
    for h in headers:
        if folded(h["Storage"]) == "BLOCK":
            columns[folded(h["DataFile"])] = columns.get(folded(h["DataFile"]), 0) + 1
    for h in headers:
        if folded(h["Storage"]) != "BLOCK":
            h["ChannelCount"] = len(headers)
        else:
            h["ChannelCount"] = h["Key222"] if h["Key222"] > 0 else columns[folded(h["DataFile"])]
    return 0, headers, diags


# ------------------------------------------------------------ global header

TEST_KEYS = {"ISO VERSION": 1, "TEST LAB NAME": 2, "TEST LAB ENGINEER": 3, "TEST LAB PHONE NUMBER": 4,
             "TEST LAB FAX NUMBER": 5, "LABORATORY CONTACT EMAIL": 6, "TEST LAB TEST NUMBER": 7,
             "CUSTOMER NAME": 8, "VUR TEST NUMBER": 9, "VUR TEST MODE": 10, "CUSTOMER ORDER NUMBER": 11,
             "CUSTOMER COST UNIT": 12, "CUSTOMER ENGINEER": 13, "CUSTOMER TEST ENGINEER PHONE": 14,
             "CUSTOMER TEST ENGINEER FAX": 15, "CUSTOMER TEST ENGINEER EMAIL": 16, "TITLE": 17,
             "MEDIUM NO/NO OF MEDIA": 18, "TIMESTAMP": 19, "COMMENT 1": 20, "COMMENT 2": 28, "COMMENT 3": 29,
             "COMMENT 4": 30, "TEST TYPE": 21, "REFERENCE TEMPERATURE": 22, "RELATIVE AIR HUMIDITY": 23,
             "TEST DATE": 24, "NUMBER OF TEST OBJECTS": 25, "SUBTYPE OF THE TEST": 26, "REGULATION": 27,
             "SIGN CONVENTION": 31}
OBJECT_KEYS = ["NAME", "VELOCITY", "MASS", "DRIVER POSITION", "IMPACT SIDE", "TYPE OF TEST OBJECT",
               "CLASS OF TEST OBJECT", "CODE OF TEST OBJECT", "REF. NUMBER OF TEST OBJECT"]


def upper(raw):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in raw)


def code_m(name):
    name = upper(name)
    if b"TEST OBJECT 1" in name:
        return 101
    return TEST_KEYS.get(name.decode("latin-1"), -999)


def code_t(name):
    name = upper(name).decode("latin-1")
    for k, key in enumerate(OBJECT_KEYS):
        if key in name:
            return 101 + k
    return -999


def read_global(data):
    header = [b""] * 27
    objects = []
    lines = split_lines(data, False)
    try:
        i = lines.index(b"#BEGINGLOBALHEADER") + 1
    except ValueError:
        return header, objects
    in_objects = False

    def store_object(code, v):
        if code == 101:
            o = [b""] * 9
            o[0] = v[:255]
            o[5] = str(len(objects) + 1).encode()
            objects.append(o)
        elif 102 <= code <= 109 and objects:
            objects[-1][code - 101] = v[:255]

    while i < len(lines):
        line = lines[i]
        i += 1
        if line == b"#ENDGLOBALHEADER":
            break
        k = key_line(line)
        if not k or k[0] != 106:
            continue
        if i >= len(lines):
            break
        nxt = lines[i]
        i += 1
        if nxt == b"#ENDGLOBALHEADER":
            break
        v = key_line(nxt)
        if not v or v[0] != 102:
            continue
        name, value = k[1], v[1]
        if not in_objects:
            code = code_m(name)
            if code == 101:
                in_objects = True
                store_object(code_t(name), value)
            elif 1 <= code <= 27 and code != 10:
                header[code - 1] = value[:255]
            elif 28 <= code <= 30:
                header[19] = (header[19] + b"\n\r" + value)[:255]
            elif code == 31:
                header[25] = value[:255]
        else:
            store_object(code_t(name), value)
    return header, objects


# ------------------------------------------------------------ data

WIDTH = {"INT16": 2, "INT32": 4, "WORD8": 1, "WORD16": 2, "WORD32": 4, "REAL48": 6, "REAL32": 4, "REAL64": 8,
         "MSREAL32": 4}
FMT = {"INT16": "<h", "INT32": "<i", "WORD8": "<B", "WORD16": "<H", "WORD32": "<I", "REAL32": "<f", "REAL64": "<d",
       "MSREAL32": "<f"}


def real48(b):
    if b[0] == 0:
        return Fraction(0)
    frac = int.from_bytes(b[1:5], "little") | (b[5] & 0x7F) << 32
    v = (1 + Fraction(frac, 1 << 39)) * Fraction(2) ** (b[0] - 129)
    return -v if b[5] & 0x80 else v


def raw_value(dtype, b):
    if dtype == "REAL48":
        return real48(b)
    v = struct.unpack(FMT[dtype], b)[0]
    if isinstance(v, float):
        if v != v or v in (float("inf"), float("-inf")):
            return v
        return Fraction(v)
    return Fraction(v)


def find_file(folder, name):
    p = os.path.join(folder, name)
    if os.path.exists(p):
        return p
    for entry in os.listdir(folder or "."):
        if upper(entry.encode()) == upper(name.encode()):
            return os.path.join(folder, entry)
    return p


def failure(dtype, block, err, path, missing, index, first, diags):
    if missing and dtype in ("REAL32", "MSREAL32"):
        diags.append(("error", "File does not exist"))
    if not block:
        m = {"INT16": "Dia Error  INT16 {CW} " + err, "INT32": "Dia Error  int32 {CW} " + err,
             "WORD8": "Dia Error  word8 {CW}" + err, "WORD16": "Dia Error word16 {CW} " + err,
             "WORD32": "Dia Error word32 {CW}" + err, "REAL48": "Dia Error  REAL48 {CW}: " + err,
             "REAL32": "Dia Error  REAL32 {CW}: " + err + "::" + path,
             "MSREAL32": "Dia Error  REAL32 {CW}: " + err + "::" + path,
             "REAL64": "Dia Error REAL64 {CW}: " + err + "::" + path}[dtype]
    else:
        m = {"INT16": "Dia Error Int16 {BW}: " + err, "WORD8": "Dia Error Word8 {BW}: " + err,
             "WORD16": "Dia Error word16 {BW}: " + err, "WORD32": "Dia Error word32 {BW}: " + err,
             "INT32": "Dia Error Int32 {BW}: " + path, "REAL32": "Error Reading R32 {BW} : " + path,
             "MSREAL32": "Error Reading R32 {BW} : " + path,
             "REAL48": "Dia Error Real48 {BW}: %sRowcounter : 0counter : %dChannelDataIndex : %d" % (err, index, first),
             "REAL64": "Dia Error Real64 {BW}: %s\n\rRowcounter : 0\n\rcounter : %d" % (err, index),
             "ASCII": "Dia Error ASCII {BW}: %s%d" % (err, index)}[dtype]
    diags.append(("error", m))


def ascii_field(line, column, sep):
    parts = line.split(bytes([sep]))
    if column - 1 >= len(parts):
        return Fraction(-1)
    v = val_float(parts[column - 1].decode("latin-1"))
    return Fraction(-1) if v is None else f32(Fraction(v))


def read_channel(folder, h, diags):
    """(ok, values)"""
    who = " (%s)" % h["Name"]
    n = h["ValueCount"]
    if n < 0:
        diags.append(("error", "invalid value count %d%s" % (n, who)))
        return False, []
    if h["ChannelType"].upper() != "EXPLICIT":
        if h["ChannelType"] != "IMPLICIT":
            diags.append(("error", "channel type not supported : " + h["ChannelType"] + who))
            return False, []
        if n > MAX_GENERATED:
            diags.append(("error", "channel too large : %d%s" % (n, who)))
            return False, []
        return True, [f32(ext(ext(i * h["Factor"]) + h["Offset"])) for i in range(n)]
    storage = h["Storage"].upper()
    if storage not in ("CHANNEL", "BLOCK"):
        diags.append(("error", "storage not supported : " + h["Storage"] + who))
        return False, []
    block = storage == "BLOCK"
    dtype = h["DataType"]
    if dtype not in WIDTH and dtype != "ASCII":
        diags.append(("error", "data type not supported : " + dtype + who))
        return False, []
    path = find_file(folder, h["DataFile"])
    if dtype == "ASCII":
        if not block:
            diags.append(("error", "ASCII data in channel layout not supported" + who))
            return False, []
        if not os.path.isfile(path):
            failure("ASCII", True, "File not found", path, True, 0, h["FirstValue"], diags)
            return False, []
        if h["FirstValue"] < 1:
            diags.append(("error", "invalid first value : %d" % h["FirstValue"]))
            return False, []
        with open(path, "rb") as f:
            lines = split_lines(f.read(), True)
        rows = lines[h["FirstValue"] - 1:][:n]
        column = max(1, h["AsciiColumn"])
        out = [scale(ascii_field(l, column, h["AsciiSeparator"]), h) for l in rows]
        if len(rows) < n:
            diags.append(("error", "overshoot"))
            return False, out
        return True, out
    if not os.path.isfile(path):
        failure(dtype, block, "File not found", path, True, 0, h["FirstValue"], diags)
        return False, []
    with open(path, "rb") as f:
        data = f.read()
    w = WIDTH[dtype]
    if h["FirstValue"] < 1:
        diags.append(("error", "invalid first value : %d" % h["FirstValue"]))
        return False, []
    stride = h["ChannelCount"] if block else 1
    if block and (stride < 1 or h["FirstValue"] > stride):
        diags.append(("error", "column %d beyond the channel count %d" % (h["FirstValue"], stride)))
        return False, []
    records = len(data) // w
    idx = range(h["FirstValue"] - 1, records, stride)
    held = len(idx)
    out = [scale(raw_value(dtype, data[k * w:k * w + w]), h) for k in list(idx)[:n]]
    if held < n:
        diags.append(("error", "short data file : %d of %d values" % (held, n)))
        return False, out
    return True, out


def read_data(header_file, th, vh, time_unit, generate):
    diags = []
    folder = os.path.dirname(header_file)
    if generate:
        n = th["ValueCount"]
        step, start = float(th["TimeStep"]), float(th["TimeStart"])
        if n < 0 or n > MAX_GENERATED:
            diags += [("error", "Error in GenerateEGVTime : invalid value count %d" % n),
                      ("error", "Error GettingEGV Time")]
            return -1, [], [], diags
        x = [f32(Fraction(i * step + start)) for i in range(n)]
        time_ok = True
    else:
        time_ok, x = read_channel(folder, th, diags)
    if time_unit == 1:
        x = [v if isinstance(v, float) else f32(Fraction(v) / 1000) for v in x]
    value_ok, y = read_channel(folder, vh, diags)
    if len(x) < len(y):
        if time_ok:
            diags.append(("warning", "time channel shorter than the value channel: cut to %d values" % len(x)))
        y = y[:len(x)]
    else:
        x = x[:len(y)]
    return (0 if time_ok and value_ok else -1), x, y, diags


# ------------------------------------------------------------ output

def esc(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


def num(v):
    return "%.17g" % float(v)


def g9(v):
    return "%.9g" % float(v)


def print_header(h):
    for k in ORDER:
        v = h[k]
        if isinstance(v, str):
            print("%s=%s" % (k, esc(v)))
        elif isinstance(v, Fraction):
            print("%s=%s" % (k, num(v)))
        else:
            print("%s=%d" % (k, v))


def usage(why):
    sys.stderr.write("datread.py: %s\n" % why)
    sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
    return 2


def main(argv):
    args = argv[1:]
    opts = {"channel": 0, "time": 1, "samples": -1, "generate": False, "ms": False, "global": False}
    file = None
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("--channel", "--time", "--samples") and i + 1 < len(args):
            v = val_int(args[i + 1])
            low = 0 if a == "--samples" else 1
            if v is None or v < low:
                return usage(a + " needs a number")
            opts[a[2:]] = v
            i += 2
            continue
        if a in ("--generate", "--ms", "--global"):
            opts[a[2:]] = True
        elif a.startswith("-"):
            return usage("unknown option " + a)
        elif file is None:
            file = a
        else:
            return usage("dat takes one file")
        i += 1
    if file is None:
        return usage("dat needs a file")
    try:
        with open(file, "rb") as f:
            data = f.read()
    except OSError:
        data = None
    diags = []
    if data is None:
        code, headers = -2, []
        diags.append(("error", "cannot read the header file"))
    else:
        code, headers, diags = read_channel_headers(data)
    failed = code != 0 or any(d[0] == "error" for d in diags)
    if code == -2:
        diags.append(("error", "not a DAT header file: the global header never ends"))
    print("channels=%d" % len(headers))
    for k, h in enumerate(headers):
        print("[channel %d]" % (k + 1))
        print_header(h)
    if opts["global"]:
        header, objects = read_global(data or b"")
        print("[global]")
        for k, s in enumerate(header):
            print("Header%d=%s" % (k + 1, esc(s.decode(CP, errors="replace"))))
        for o, obj in enumerate(objects):
            print("[object %d]" % (o + 1))
            for k, s in enumerate(obj):
                print("String%d=%s" % (k + 1, esc(s.decode(CP, errors="replace"))))
    if opts["channel"] > 0:
        if opts["channel"] > len(headers) or opts["time"] > len(headers):
            diags.append(("error", "no such channel"))
            failed = True
        else:
            th = headers[opts["time"] - 1]
            vh = headers[opts["channel"] - 1]
            rc, x, y, d = read_data(file, th, vh, 1 if opts["ms"] else 0, opts["generate"])
            diags += d
            failed = failed or rc != 0 or any(k == "error" for k, _ in d)
            print("[samples]")
            print("count=%d" % len(y))
            shown = len(y) if opts["samples"] < 0 else min(len(y), opts["samples"])
            for k in range(shown):
                print("%s %s" % (g9(x[k]), g9(y[k])))
    print("[diagnostics]")
    for level, t in diags:
        print("%s: %s" % (level, esc(t)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
