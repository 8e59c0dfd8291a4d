#!/usr/bin/python3
"""Independent reader and writer of the 2465-byte adjustment record and of
template (.ptf) and single-kernel (.pkf) files, written from the published
layout with Python's struct module, for cross-checking our C++ codec.

  adjrec.py dump REC             print the record's fields as JSON
  adjrec.py make OUT JSON        write one record from a JSON object of fields
  adjrec.py distinct OUT         write a record whose every field is distinct,
                                 with garbage after each short string's text
  adjrec.py ptf OUT JSON         write a template file from
                                 [{"name": ..., "steps": [{fields}, ...]}, ...]
  adjrec.py pkf OUT N v1 v2 ...  write a single-kernel file (N x N values)
  adjrec.py kernels OUT JSON     write a kernel-preset file from
                                 [{"name": ..., "a": A, "b": B, "values": [[row of B] x A]}]
  adjrec.py kernels-dump FILE    print a kernel-preset file as that JSON
  adjrec.py ptf-dump FILE        print a template file as
                                 [{"name": ..., "steps": [{fields}, ...]}, ...]
"""
import json
import struct
import sys

SIZE = 2465

# (offset, name, kind) with kind a struct code, 'str' (256-byte short
# string), ('raw', n) or 'ptr' (4-byte in-memory pointer, zero on disk).
LAYOUT = [
    (0, "OpCode", "i"), (4, "IParam1", "i"), (8, "IParam2", "i"), (12, "IParam3", "i"),
    (16, "FParam1", "f"), (20, "DParam1", "d"), (28, "DParam2", "d"), (36, "DParam3", "d"),
    (44, "Colour", "I"), (48, "Reserved48", ("raw", 8)), (56, "FileName", "str"),
    (312, "IParam4", "i"), (316, "Disabled", "B"), (317, "TreeNode", "ptr"), (321, "Text", "str"),
    (577, "ImageIndex", "i"), (581, "IParam5", "i"), (585, "IParam6", "i"), (589, "IParam7", "i"),
    (593, "Flag", "B"), (594, "Reserved594", ("raw", 3)), (597, "Reserved597", ("raw", 8)),
    (605, "FParam2", "f"), (609, "Reserved609", ("raw", 36)), (645, "Caption", "str"),
    (901, "ReservedText", ("raw", 768)), (1669, "Reserved1669", ("raw", 4)),
    (1673, "ReservedText4", ("raw", 256)), (1929, "CurrentFrame", "i"), (1933, "IParam8", "i"),
    (1937, "Reserved1937", ("raw", 4)), (1941, "FontSize", "i"), (1945, "FontBold", "B"),
    (1946, "FontItalic", "B"), (1947, "FontUnderline", "B"), (1948, "FontStrikeOut", "B"),
    (1949, "FontColour", "I"), (1953, "FontName", "str"), (2209, "Reserved2209", ("raw", 256)),
]
STRINGS = [name for _, name, kind in LAYOUT if kind == "str"]


def parse(data):
    assert len(data) == SIZE, len(data)
    out = {}
    for off, name, kind in LAYOUT:
        if kind == "str":
            n = data[off]
            out[name] = data[off + 1:off + 1 + n].decode("cp1252", errors="replace")
        elif kind == "ptr":
            out[name] = struct.unpack_from("<I", data, off)[0]
        elif isinstance(kind, tuple):
            out[name] = data[off:off + kind[1]].hex()
        else:
            out[name] = struct.unpack_from("<" + kind, data, off)[0]
    return out


def build(fields, garbage=False):
    data = bytearray(SIZE)
    for off, name, kind in LAYOUT:
        if name not in fields:
            continue
        v = fields[name]
        if kind == "str":
            b = v.encode("cp1252")[:255]
            data[off] = len(b)
            data[off + 1:off + 1 + len(b)] = b
            if garbage:
                for i in range(off + 1 + len(b), off + 256):
                    data[i] = (i * 7 + 1) & 0xFF
        elif kind == "ptr":
            struct.pack_into("<I", data, off, v)
        elif isinstance(kind, tuple):
            raw = bytes.fromhex(v) if isinstance(v, str) else bytes(v)
            assert len(raw) == kind[1]
            data[off:off + kind[1]] = raw
        else:
            struct.pack_into("<" + kind, data, off, v)
    return bytes(data)


def distinct_fields():
    f = {}
    n = 1
    for off, name, kind in LAYOUT:
        if kind == "str":
            f[name] = "%s-%d" % (name, n)
        elif kind == "ptr":
            f[name] = 0xDEADBEEF
        elif isinstance(kind, tuple):
            f[name] = bytes(((off + i) * 13 + n) & 0xFF for i in range(kind[1])).hex()
        elif kind in "fd":
            f[name] = n + 0.25
        elif kind == "B":
            f[name] = n
        else:
            f[name] = 1000 * n + 7
        n += 1
    return f


def write_ptf(path, templates):
    out = bytearray(struct.pack("<ii", 1, len(templates)))
    for t in templates:
        name = t["name"].encode("cp1252")[:255]
        out += bytes([len(name)]) + name + bytes(255 - len(name))
        out += struct.pack("<i", len(t["steps"]))
        for s in t["steps"]:
            out += build(s)
    with open(path, "wb") as fh:
        fh.write(out)


def write_pkf(path, n, values):
    assert len(values) == n * n
    with open(path, "wb") as fh:
        fh.write(struct.pack("<i", n) + struct.pack("<%df" % (n * n), *values))


def short_name(data, off):
    n = data[off]
    return data[off + 1:off + 1 + n].decode("cp1252", errors="replace")


def pack_name(name):
    b = name.encode("cp1252")[:255]
    return bytes([len(b)]) + b + bytes(255 - len(b))


def write_kernels(path, presets):
    out = bytearray(struct.pack("<ii", 1, len(presets)))
    for p in presets:
        out += pack_name(p["name"]) + struct.pack("<ii", p["a"], p["b"])
        assert len(p["values"]) == p["a"]
        for row in p["values"]:
            assert len(row) == p["b"]
            out += struct.pack("<%df" % p["b"], *row)
    with open(path, "wb") as fh:
        fh.write(out)


def read_kernels(data):
    version, count = struct.unpack_from("<ii", data, 0)
    off = 8
    out = []
    for _ in range(count):
        name = short_name(data, off)
        a, b = struct.unpack_from("<ii", data, off + 256)
        off += 264
        values = []
        for _ in range(a):
            values.append(list(struct.unpack_from("<%df" % b, data, off)))
            off += 4 * b
        out.append({"name": name, "a": a, "b": b, "values": values})
    assert off == len(data), (off, len(data))
    return {"version": version, "presets": out}


def read_ptf(data):
    version, count = struct.unpack_from("<ii", data, 0)
    off = 8
    out = []
    for _ in range(count):
        name = short_name(data, off)
        (steps,) = struct.unpack_from("<i", data, off + 256)
        off += 260
        recs = []
        for _ in range(steps):
            recs.append(parse(data[off:off + SIZE]))
            off += SIZE
        out.append({"name": name, "steps": recs})
    assert off == len(data), (off, len(data))
    return {"version": version, "templates": out}


def main(argv):
    cmd = argv[1]
    if cmd == "dump":
        with open(argv[2], "rb") as fh:
            print(json.dumps(parse(fh.read())))
    elif cmd == "make":
        with open(argv[2], "wb") as fh:
            fh.write(build(json.loads(argv[3])))
    elif cmd == "distinct":
        with open(argv[2], "wb") as fh:
            fh.write(build(distinct_fields(), garbage=True))
        print(json.dumps(distinct_fields()))
    elif cmd == "ptf":
        write_ptf(argv[2], json.loads(argv[3]))
    elif cmd == "pkf":
        n = int(argv[3])
        write_pkf(argv[2], n, [float(v) for v in argv[4:]])
    elif cmd == "kernels":
        write_kernels(argv[2], json.loads(argv[3]))
    elif cmd == "kernels-dump":
        with open(argv[2], "rb") as fh:
            print(json.dumps(read_kernels(fh.read())))
    elif cmd == "ptf-dump":
        with open(argv[2], "rb") as fh:
            print(json.dumps(read_ptf(fh.read())))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
