"""Scene records of a synthetic camera data magazine, shared by the magazine
writer (magzgen.py) and the scene-as-VSFF writer (magzgen_vsf.py).

The scene options, the general, conditions and frame-size records, the FPN
data and the frame bytes, written from the recipe in tools/README.md. Only the
standard library is used.
"""
import struct

KINDS = {"jo": b"jo  ", "Jo": b"Jo  ", "dav7": b"dav7", "ypla": b"ypla",
         "d5w": b"d5w ", "D5": b"D5  ", "h8": b"h8  "}


def round_up(v, m):
    return (v + m - 1) // m * m


class Scene:
    def __init__(self, arg):
        parts = arg.split(",")
        kind = parts[0]
        if kind in KINDS:
            self.code = KINDS[kind]
        elif len(kind) == 4:
            self.code = kind.encode("latin-1")
        else:
            raise ValueError("unknown scene kind: " + kind)
        self.w = 64
        self.h = 240 if self.code in (b"dav7", b"ypla") else 16
        self.frames = 10
        self.rate = 1000
        self.fpn = None
        self.bad = False
        for p in parts[1:]:
            if p == "bad":
                self.bad = True
            elif p.startswith("w="):
                self.w = int(p[2:])
            elif p.startswith("h="):
                self.h = int(p[2:])
            elif p.startswith("frames="):
                self.frames = int(p[7:])
            elif p.startswith("rate="):
                self.rate = int(p[5:])
            elif p.startswith("fpn="):
                fw, fh = p[4:].split("x")
                self.fpn = (int(fw), int(fh))
            else:
                raise ValueError("unknown scene option: " + p)
        if self.fpn is None:
            self.fpn = (self.w, self.h)
        if self.w < 4 or self.h < 1 or self.frames < 1 or min(self.fpn) < 0:
            raise ValueError("scene sizes out of range: " + arg)

    def d5w_like(self):
        return self.code[1:2] in (b"5", b"8")

    def h8(self):
        return self.code[1:2] == b"8"

    def begin_end(self):
        return -(self.frames // 2), self.frames - 1 - self.frames // 2


def be16(b, o, v):
    struct.pack_into(">H", b, o, v & 0xFFFF)


def be32(b, o, v):
    struct.pack_into(">I", b, o, v & 0xFFFFFFFF)


def common_records(gen, cond, s, i):
    gen[104:108] = s.code
    be16(gen, 136, ord("A") + i)
    if s.bad:
        gen[105] = ord("0")
    begin, end = s.begin_end()
    for o, v in ((176, begin), (180, end), (188, begin), (192, end), (204, i + 1)):
        be32(cond, o, v)
    cond[196:202] = bytes([124, 1, 2, 3, 4, 5 + i])


def frame_length(s):
    return (s.w // 4) * 4 * s.h


def jo_records(s, i):
    gen, cond, fsz = bytearray(1960), bytearray(1632), bytearray(800)
    common_records(gen, cond, s, i)
    be16(fsz, 6, s.rate)
    be16(fsz, 72, s.w // 4)
    be16(fsz, 74, s.h)
    return gen, cond, fsz


def fpn_data(s, i):
    n = s.fpn[0] * s.fpn[1]
    return bytes((3 * e + 17 * i) & 0xFF for e in range(n))


def frame_data(s, i, n):
    L = frame_length(s)
    base = 7 * n + 31 * i
    return bytes((e + base) & 0xFF for e in range(L))
