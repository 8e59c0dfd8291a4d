#!/usr/bin/python3
"""Independent reader and writer of desktop files (.zdt), from the published
layout with Python's struct module (standard library), over videostate.py,
adjrec.py and isohdr.py.

Layout: float32 version; int32 Nv and Nv video entries (8378-byte video state,
four int32 geometry, int32 Na, Na 2465-byte adjustment records); int32 Ng and
Ng graph entries (int32 Nc; per channel a 9736-byte header and count pairs of
float32 X, Y; four int32 geometry; from version 1.29 float32 X min and max);
from version 1.2 int32 Nr and Nr entries of two 255-byte short strings.
Versions are compared as float32, as the program stores them.

    desktop.py dump FILE       print the desktop as JSON; exit 1 with the
                               reason when it is damaged or too old
    desktop.py make OUT JSON   write a desktop from JSON text, or from the
                               name of a file holding it; on a fault exit 1
                               with a one-line reason and no OUT written:
        {"version": 1.3, "videos": [{"state": {field: value}, "geometry": [l, t, w, h],
          "steps": [{adjustment fields}]}],
         "graphs": [{"channels": [{"name": .., "unit": .., "x": [..], "y": [..]}],
                     "geometry": [l, t, w, h], "x_range": [min, max]}],
         "data_sets": [[folder, file name], ...]}

make takes what dump prints: the state's floating-point fields as numbers or
as the text dump gives them, each channel's "header" fields (or "name",
"unit" and "count" beside "x" and "y") over the record in "header_hex", the
whole 9736 bytes that dump gives. Texts hold the bytes the file holds: a byte
that is no CP1252 character reads as one lone surrogate (U+DC80 + byte) and is
written back as that byte, so a desktop dumped and made again has the same
bytes wherever the file's texts end in zeros, as the program writes them.
"""
import json
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import videostate  # noqa: E402
import adjrec  # noqa: E402
import isohdr  # noqa: E402

STATE = videostate.SIZE
STEP = adjrec.SIZE
HEADER = isohdr.SIZE


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


OLDEST, DATA_SETS, X_RANGES = f32(1.1), f32(1.2), f32(1.29)


class Damaged(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def left(self):
        return len(self.data) - self.at

    def take(self, n, what):
        if n > self.left():
            raise Damaged("the file ends inside " + what)
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def i32(self, what):
        return struct.unpack("<i", self.take(4, what))[0]

    def f32(self, what):
        return struct.unpack("<f", self.take(4, what))[0]

    def count(self, what, each):
        n = self.i32(what)
        if n < 0 or n * each > self.left():
            raise Damaged("%s %d is out of range" % (what, n))
        return n


def decode_text(b):
    """Text bytes as a str; a byte CP1252 leaves undefined becomes a lone
    surrogate, which encode_text turns back into that byte."""
    return b.decode("cp1252", errors="surrogateescape")


def encode_text(text):
    return text.encode("cp1252", errors="surrogateescape")


def short_text(b):
    n = min(b[0], 254)
    return decode_text(b[1:1 + n])


def record_text(rec, off, cap=256):
    """The short text at off of a record: a length byte, then the text."""
    n = min(rec[off], cap - 1)
    return decode_text(rec[off + 1:off + 1 + n])


def put_record_text(rec, off, text, cap=256):
    """Writes a length byte and the text; the field's bytes after the text
    keep what they hold."""
    b = encode_text(text)[:cap - 1]
    rec[off] = len(b)
    rec[off + 1:off + 1 + len(b)] = b


# The channel header fields dump names: (offset, struct code, or "text" for a
# 256-byte short text, or "ext" for an 80-bit extended float).
HEADER_FIELDS = {
    "name": (512, "text"), "code": (1280, "text"), "unit": (2560, "text"),
    "interval": (7168, "ext"), "count": (7180, "<i"), "first": (7184, "ext"),
    "source_path": (7194, "text"), "x_unit": (7708, "text"), "data_kind": (8480, "<i"),
    "data_source": (9252, "text"), "sample_step": (9508, "<i"), "x_is_time": (9512, "<i"),
    "time_grid": (9524, "B"), "initial_velocity": (9528, "<f"),
}


def header_fields(h):
    out = {"size": len(h)}
    for k, (off, kind) in HEADER_FIELDS.items():
        if kind == "text":
            out[k] = record_text(h, off)
        elif kind == "ext":
            out[k] = float(isohdr.ext80(h, off))
        else:
            out[k] = struct.unpack_from(kind, h, off)[0]
    return out


def pack_ext80(v):
    """A double as an 80-bit extended float (exact: the double's 53 bits fit
    the 64-bit mantissa)."""
    v = float(v)
    sign = 0x8000 if math.copysign(1.0, v) < 0 else 0
    if v == 0:
        return struct.pack("<QH", 0, sign)
    if math.isinf(v):
        return struct.pack("<QH", 1 << 63, sign | 0x7FFF)
    if math.isnan(v):
        return struct.pack("<QH", 3 << 62, 0x7FFF)
    m, e = math.frexp(abs(v))
    return struct.pack("<QH", int(m * (1 << 64)), sign | (e - 1 + 16383))


def parse(data):
    """The desktop as a dict; raises Damaged (with what was read in .partial)."""
    r = Reader(data)
    d = {"version": r.f32("the version"), "videos": [], "graphs": []}
    if not d["version"] >= OLDEST:
        raise Damaged("Older Desktop Files are not supported. Please recreate the desktop file")
    try:
        for v in range(r.count("video window count", STATE + 20)):
            w = "video window %d" % (v + 1)
            rec = r.take(STATE, w)
            state = dict(videostate.decode(rec))
            for name, off, fmt in videostate.fields():
                if fmt == "s":
                    state[name] = record_text(rec, off)
            geometry = list(struct.unpack("<4i", r.take(16, w)))
            steps = [parse_step(r.take(STEP, w)) for _ in range(r.count("adjustment count", STEP))]
            d["videos"].append({"state": state, "geometry": geometry, "steps": steps})
        ranges = d["version"] >= X_RANGES
        for g in range(r.count("graph window count", 20 + (8 if ranges else 0))):
            w = "graph window %d" % (g + 1)
            chans = []
            for _ in range(r.count("channel count", HEADER)):
                h = r.take(HEADER, w)
                fields = header_fields(h)
                n = fields["count"]
                if n < 0 or n * 8 > r.left():
                    raise Damaged("sample count %d is out of range" % n)
                pairs = struct.unpack("<%df" % (2 * n), r.take(8 * n, w))
                chans.append({"header": fields, "header_hex": h.hex(), "x": list(pairs[0::2]),
                              "y": list(pairs[1::2])})
            entry = {"channels": chans, "geometry": list(struct.unpack("<4i", r.take(16, w)))}
            if ranges:
                entry["x_range"] = [r.f32(w), r.f32(w)]
            d["graphs"].append(entry)
        if d["version"] >= DATA_SETS:
            d["data_sets"] = []
            for _ in range(r.count("data set count", 510)):
                b = r.take(510, "a data set")
                d["data_sets"].append([short_text(b[:255]), short_text(b[255:])])
    except Damaged as e:
        e.partial = d
        raise
    d["size"] = len(data)
    return d


def parse_step(rec):
    step = adjrec.parse(rec)
    for off, name, kind in adjrec.LAYOUT:
        if kind == "str":
            step[name] = record_text(rec, off)
    return step


def build_step(fields):
    """adjrec.build, with the texts written as encode_text gives them."""
    texts = {name: off for off, name, kind in adjrec.LAYOUT if kind == "str"}
    rec = bytearray(adjrec.build({k: v for k, v in fields.items() if k not in texts}))
    for name, off in texts.items():
        if name in fields:
            put_record_text(rec, off, fields[name])
    return bytes(rec)


def encode_state(values):
    rec = bytearray(STATE)
    known = {name: (off, fmt) for name, off, fmt in videostate.fields()}
    for name, v in values.items():
        if name == "reserved8126":
            raw = bytes.fromhex(v)
            if len(raw) != STATE - 8126:
                raise ValueError("reserved8126 holds %d bytes, not %d" % (len(raw), STATE - 8126))
            rec[8126:] = raw
            continue
        off, fmt = known[name]
        if fmt == "s":
            put_record_text(rec, off, v)
        elif fmt in ("<f", "<d"):
            # dump prints these as text ("0.5", "nan"); numbers are taken too.
            struct.pack_into(fmt, rec, off, float(v))
        else:
            struct.pack_into(fmt, rec, off, v)
    return bytes(rec)


def short(text, cap):
    b = encode_text(text)[:cap - 1]
    return bytes([len(b)]) + b + bytes(cap - 1 - len(b))


def encode_header(c):
    """The channel's header record: the bytes of "header_hex" (else zeros)
    with every field of "header" (else "name", "unit" and "count" beside
    "x") written over them where it differs from what they hold, so that
    an unchanged dump gives back the same bytes."""
    if "header_hex" in c:
        h = bytearray(bytes.fromhex(c["header_hex"]))
        if len(h) != HEADER:
            raise ValueError("header_hex holds %d bytes, not %d" % (len(h), HEADER))
    else:
        h = bytearray(HEADER)
    fields = dict(c.get("header", {}))
    for key in ("name", "unit", "count"):
        if key in c:
            fields[key] = c[key]
    fields.pop("size", None)
    if "count" not in fields:
        fields["count"] = len(c["x"])
    held = header_fields(h)
    for key, v in fields.items():
        off, kind = HEADER_FIELDS[key]
        if v == held[key] or (isinstance(v, float) and math.isnan(v) and math.isnan(held[key])):
            continue
        if kind == "text":
            put_record_text(h, off, v)
        elif kind == "ext":
            h[off:off + 10] = pack_ext80(v)
        else:
            struct.pack_into(kind, h, off, v)
    return bytes(h)


def build(d):
    version = d.get("version", 1.3)
    out = bytearray(struct.pack("<f", version))
    videos = d.get("videos", [])
    out += struct.pack("<i", len(videos))
    for v in videos:
        out += encode_state(v.get("state", {}))
        out += struct.pack("<4i", *v.get("geometry", [0, 0, 0, 0]))
        steps = v.get("steps", [])
        out += struct.pack("<i", len(steps))
        for s in steps:
            out += build_step(s)
    graphs = d.get("graphs", [])
    out += struct.pack("<i", len(graphs))
    for g in graphs:
        out += struct.pack("<i", len(g["channels"]))
        for c in g["channels"]:
            out += encode_header(c)
            for x, y in zip(c["x"], c["y"]):
                out += struct.pack("<ff", x, y)
        out += struct.pack("<4i", *g.get("geometry", [0, 0, 0, 0]))
        if f32(version) >= X_RANGES:
            out += struct.pack("<ff", *g.get("x_range", [0, 0]))
    if f32(version) >= DATA_SETS:
        sets = d.get("data_sets", [])
        out += struct.pack("<i", len(sets))
        for folder, name in sets:
            out += short(folder, 255) + short(name, 255)
    return bytes(out)


class Refused(Exception):
    pass


def load_spec(arg):
    """The desktop description: JSON text, or the name of a file holding it."""
    try:
        return json.loads(arg)
    except ValueError as text_fault:
        try:
            with open(arg, "rb") as fh:
                raw = fh.read()
        except OSError as e:
            raise Refused("JSON is neither JSON text (%s) nor a readable file: %s: %s"
                          % (text_fault, arg, e.strerror or e))
        try:
            return json.loads(raw)
        except ValueError as e:
            raise Refused("JSON file %s does not hold JSON text: %s" % (arg, e))


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as fh:
            data = fh.read()
        try:
            print(json.dumps(parse(data), indent=1))
        except Damaged as e:
            print(json.dumps(getattr(e, "partial", {}), indent=1))
            print("desktop.py: %s" % e, file=sys.stderr)
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "make":
        try:
            data = build(load_spec(argv[3]))
        except Refused as e:
            print("desktop.py: %s" % e, file=sys.stderr)
            return 1
        except (KeyError, TypeError, ValueError, AttributeError, OverflowError, struct.error) as e:
            print("desktop.py: JSON does not describe a desktop: %s: %s" % (type(e).__name__, e),
                  file=sys.stderr)
            return 1
        # Written beside OUT and renamed: a failed write leaves no OUT, or
        # the old one unchanged.
        tmp = argv[2] + ".tmp"
        try:
            with open(tmp, "wb") as fh:
                fh.write(data)
            os.replace(tmp, argv[2])
        except OSError as e:
            if os.path.exists(tmp):
                os.remove(tmp)
            print("desktop.py: cannot write %s: %s" % (argv[2], e.strerror or e), file=sys.stderr)
            return 1
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
