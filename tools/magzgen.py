#!/usr/bin/python3
"""Synthetic camera data magazines, written from the recipe in tools/README.md.

Kept independent of the C++ generator (tools/magzgen): both follow the
recipe, and the oracle tests compare their output byte for byte. Only the
standard library is used.

    magzgen.py --scene jo --scene dav7 --scene d5w m3.vsf
    magzgen.py --scene jo --scene dav7 --scene d5w --expected-list
"""
import argparse
import os
import sys

from magzrecords import (Scene, be16, be32, common_records, fpn_data, frame_data,
                         jo_records, round_up)
import magzgen_vsf

# Creator codes of the record-type table.
CREATORS = {b"Jo  ": b"jo  ", b"jo  ": b"jo  ", b"D5  ": b"d5w ", b"d5w ": b"d5w ",
            b"Sync": b"sync", b"ypla": b"Ex  ", b"dav7": b"VD6 ", b"h8  ": b"h8  "}


def jo_scene(s, i):
    G, C, S = 2048, 1664, 832
    fd = fpn_data(s, i)
    F = round_up(32 + len(fd), 16)
    head = bytearray(514)
    for o, v in ((6, G), (10, C), (14, F), (18, S)):
        be32(head, o, v)
    gen, cond, fsz = jo_records(s, i)
    fpn = bytearray(F)
    be16(fpn, 14, s.fpn[0])
    be16(fpn, 16, s.fpn[1])
    fpn[32:32 + len(fd)] = fd
    out = bytearray(head)
    out += gen + bytes(G - len(gen))
    out += cond + bytes(C - len(cond))
    out += fpn
    out += fsz + bytes(S - len(fsz))
    begin, _ = s.begin_end()
    for k in range(s.frames):
        out += frame_data(s, i, begin + k)
    return bytes(out)


def d5w_scene(s, i):
    h8 = s.h8()
    head = bytearray(514 if h8 else 510)
    head[0:4] = s.code
    be32(head, 6, 1960)
    be32(head, 10, 736)
    be32(head, 14, 1472)
    if h8:
        be32(head, 18, 48)
        be32(head, 22, 48)
    gen, cond, settings = bytearray(1960), bytearray(736), bytearray(1472)
    common_records(gen, cond, s, i)
    if h8:
        be32(cond, 700, 48)
        be32(cond, 704, 48)
    be16(settings, 0, 1)
    be16(settings, 2, s.rate)
    out = bytearray(512) + head + gen + cond + settings
    if h8:
        x1 = bytearray(48)
        be16(x1, 18, 1)
        be16(x1, 32, 0xFFFF)
        be16(x1, 34, 0xFFFF)
        be16(x1, 36, 0x00FF)
        out += x1 + bytearray(48)
    return bytes(out)


def build(scenes, origin=0x100000, count=None):
    n = len(scenes)
    base = round_up(32 + 64 * n, 512)
    bodies, pos = [], []
    at = base
    for i, s in enumerate(scenes):
        bodies.append(d5w_scene(s, i) if s.d5w_like() else jo_scene(s, i))
        pos.append(at)
        at = round_up(at + len(bodies[-1]), 512)
    total = pos[-1] + len(bodies[-1]) if n else base
    f = bytearray(total)
    f[0:32] = b"\xA5" * 32
    be32(f, 12, base)
    be32(f, 24, n if count is None else count)
    for i, s in enumerate(scenes):
        e = 32 + 64 * i
        f[e:e + 4] = s.code
        be32(f, e + 16, origin + pos[i] - base)
        f[e + 24] = 124
        be32(f, e + 32, 512 if s.d5w_like() else 0x5A5A5A5A)
        f[pos[i]:pos[i] + len(bodies[i])] = bodies[i]
    return bytes(f)


def expected_list(scenes, count=None):
    """The scene list text of the magazine, as the converter reports it."""
    n = len(scenes) if count is None else count
    out = "%d/" % n
    for i, s in enumerate(scenes[:n]):
        creator = CREATORS.get(s.code)
        kinds_ok = s.d5w_like() or (creator is not None and creator.startswith(b"jo")) \
            or s.code in (b"dav7", b"ypla")
        if not kinds_ok:
            out += "??? -1 -1 0 00/00/00 00:00:00 0 -1/"
            continue
        if s.d5w_like() and s.bad:
            out += "%s -1 -1 0 00/00/00 00:00:00 0 -1/" % creator.decode("latin-1")
            continue
        begin, end = s.begin_end()
        out += "%s %s %d %d 24/01/02 03:04:%02d %d %d/" % (
            creator.decode("latin-1"), chr(ord("A") + i), i + 1, s.rate, 5 + i, begin, end)
    return out


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--scene", action="append", default=[])
    ap.add_argument("--origin", type=lambda v: int(v, 0), default=0x100000)
    ap.add_argument("--count", type=int, default=None)
    ap.add_argument("--expected-list", action="store_true")
    ap.add_argument("--vsf-dir")
    ap.add_argument("output", nargs="?")
    a = ap.parse_args(argv)
    try:
        scenes = [Scene(s) for s in a.scene]
    except ValueError as e:
        print("magzgen.py: %s" % e, file=sys.stderr)
        return 2
    if a.expected_list:
        print(expected_list(scenes, a.count))
        return 0
    if not a.output:
        print("magzgen.py: no output file", file=sys.stderr)
        return 2
    write_atomic(a.output, build(scenes, a.origin, a.count))
    if a.vsf_dir:
        os.makedirs(a.vsf_dir, exist_ok=True)
        for i, s in enumerate(scenes):
            if s.code in (b"jo  ", b"Jo  ", b"dav7"):
                write_atomic(os.path.join(a.vsf_dir, "scene%d.vsf" % i), magzgen_vsf.scene_file(s, i))
    return 0


if __name__ == "__main__":
    sys.exit(main())
