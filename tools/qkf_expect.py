#!/usr/bin/python3
"""An independent QKF reader: prints what `zframe FILE --info` prints for a
QKF recording, and develops frames with chroma 100, gamma 0 and enhancement 0
(dark subtraction, the GRBG interpolation through the green plane and colour
differences, white balance, rotation).

    qkf_expect.py FILE --info
    qkf_expect.py FILE --frame N OUT.png
"""
import argparse
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

import numpy as np


class Damaged(Exception):
    pass


def i32(b, at):
    return struct.unpack_from('<i', b, at)[0]


def u16(b, at):
    return struct.unpack_from('<H', b, at)[0]


class Qkf:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b'QKSC':
            raise Damaged('not a QKF file')
        self.colour = False
        self.model = ''
        self.version = 0
        self.rotation = 0
        self.chroma, self.gamma, self.wb, self.enhance = 100, 0, 4, 2
        self.dark_on = False
        camera = None
        rng = None
        dark = None
        pos = 16
        while True:
            if pos + 16 > len(d):
                raise Damaged('no first frame')
            kind, size = i32(d, pos + 4), i32(d, pos + 8)
            if size < 0:
                raise Damaged('negative size')
            body = pos + 16 + (12 if kind == 2 else 0)
            if body + size > len(d):
                raise Damaged('chunk runs past the end')
            b = d[body:body + size]
            if kind == 1:
                if size < 8:
                    raise Damaged('short camera information')
                camera = b
                self.model = b[5:7].decode('latin-1')
                self.colour = b[7:8] == b'C'
            elif kind == 2:
                first, last = i32(d, pos + 20), i32(d, pos + 24)
                if size < 8:
                    raise Damaged('short recording information')
                if i32(b, 4) in (0, 1):
                    if size < 60:
                        raise Damaged('short layout A')
                    y0, x0, y1, x1 = i32(b, 28), i32(b, 32), i32(b, 36), i32(b, 40)
                    rate = i32(b, 52)
                else:
                    if camera is None or len(camera) < 156:
                        raise Damaged('layout B without camera information')
                    y0, x0, y1, x1, rate = (u16(camera, 142 + 2 * k) for k in range(5))
                rng = (first, last, x0, y0, x1, y1, rate)
            elif kind == 3:
                dark = (body, size)
            elif kind == 4:
                if rng is None:
                    raise Damaged('no recording information')
                self.area, self.stride, self.frame_size = pos, size + 16, size
                break
            elif kind == 5 and size == 1024:
                self.version = int(str(b[0]) + str(b[1]))
                rot = i32(b, 136)
                self.rotation = rot if rot in (0, 90, 180, 270) else 0
                if self.version >= 70:
                    c, g, w, e = i32(b, 53), i32(b, 57), i32(b, 61), i32(b, 65)
                    self.chroma = c if 0 <= c <= 200 else 100
                    self.gamma = g if 0 <= g <= 2 else 0
                    self.wb = w if 0 <= w <= 5 else 2
                    self.enhance = e if 0 <= e <= 4 else 2
                if self.version >= 71:
                    self.dark_on = i32(b, 128) == 137
            pos = body + size
        first, last, x0, y0, x1, y1, rate = rng
        if x1 < x0 or y1 < y0:
            raise Damaged('reversed window')
        self.w, self.h = x1 - x0 + 1, y1 - y0 + 1
        if not (2 <= self.w <= 65535 and 2 <= self.h <= 65535) or self.w * self.h > 100000000:
            raise Damaged('window size')
        if self.frame_size < 384 + self.w * self.h:
            raise Damaged('short first frame')
        self.x0, self.y0 = x0, y0
        self.rate = rate
        dw, dh = (1280, 1024) if self.model == '13' else (512, 512)
        self.dark = None
        if dark is not None:
            at, size = dark
            if size < 384 + dw * dh:
                raise Damaged('short dark frame')
            if self.dark_on:
                if x0 < 0 or y0 < 0 or x1 >= dw or y1 >= dh:
                    raise Damaged('window outside the dark frame')
                full = np.frombuffer(d, np.uint8, dw * dh, at + 384).reshape(dh, dw).astype(np.int64)
                self.dark = full[y0:y1 + 1, x0:x1 + 1]
        if self.dark is None:
            self.dark_on = False
        if last < first:
            raise Damaged('last frame before the first')
        whole = (len(d) - self.area) // self.stride
        if whole == 0:
            raise Damaged('no complete frame')
        self.first, self.last = first, min(last, first + whole - 1)
        # The tables are built once, from the frame decoded at opening.
        self.tables = None
        self.develop(self.first)

    def mosaic(self, n):
        pos = self.area + (n - self.first) * self.stride
        if i32(self.data, pos + 8) != self.frame_size:
            raise Damaged('frame size differs')
        m = np.frombuffer(self.data, np.uint8, self.w * self.h, pos + 16 + 384).reshape(self.h, self.w)
        m = m.astype(np.int64)
        if self.dark_on:
            m = np.maximum(m - self.dark, 0)
        return m

    def develop(self, n):
        m = self.mosaic(n)
        h, w = m.shape
        if not self.colour:
            out = np.repeat(m[:, :, None], 3, axis=2)
        else:
            rows, cols = np.indices((h, w))
            gsite = (rows % 2) == (cols % 2)
            rsite = (rows % 2 == 0) & (cols % 2 == 1)
            bsite = (rows % 2 == 1) & (cols % 2 == 0)
            if self.tables is None:
                means = [max(1, int(m[rsite].sum()) // (w * h // 4)), max(1, int(m[gsite].sum()) // (w * h // 2)),
                         max(1, int(m[bsite].sum()) // (w * h // 4))]
                white = {0: (255, 255, 255), 1: (222, 127, 80), 2: (180, 141, 95), 3: (191, 220, 112),
                         4: tuple(means), 5: (255, 255, 255)}[self.wb]
                top = max(max(white), 1)
                self.tables = [table(c, top) for c in white]
            p = pad(m)
            # Green plane: red and blue sites take the mean of their side greens.
            s, c = neighbour_sums(p, p, SIDES, lambda q, pp: q)
            g0 = np.where(gsite, m, np.minimum(s // np.maximum(c, 1), 255))
            g = g0.copy()
            if h > 2 and w > 2:
                acc = sum(g0[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1))
                g[1:h - 1, 1:w - 1] = acc // 9
            q = pad(g)
            vert = diff(p, q, g, [(-1, 0), (1, 0)])
            horz = diff(p, q, g, [(0, -1), (0, 1)])
            diag = diff(p, q, g, DIAGONALS)
            even_green = (rows % 2 == 0) & (cols % 2 == 0)
            odd_green = (rows % 2 == 1) & (cols % 2 == 1)
            red = np.select([even_green, odd_green, rsite], [horz, vert, m], diag)
            blue = np.select([even_green, odd_green, bsite], [vert, horz, m], diag)
            red = self.tables[0][red]
            green = self.tables[1][g]
            blue = self.tables[2][blue]
            out = np.stack([blue, green, red], axis=2)
        k = {0: 0, 90: 1, 180: 2, 270: 3}[self.rotation]
        return np.rot90(out, k).astype(np.uint8)


SIDES = [(-1, 0), (0, -1), (0, 1), (1, 0)]
DIAGONALS = [(-1, -1), (-1, 1), (1, -1), (1, 1)]


def pad(a):
    return np.pad(a, 1, constant_values=-1)


def shifted(p, dy, dx):
    h, w = p.shape[0] - 2, p.shape[1] - 2
    return p[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]


def neighbour_sums(p, q, offsets, value):
    s = 0
    c = 0
    for dy, dx in offsets:
        present = shifted(p, dy, dx) >= 0
        s = s + np.where(present, value(shifted(q, dy, dx), shifted(p, dy, dx)), 0)
        c = c + present.astype(np.int64)
    return s, c


def diff(p, q, centre, offsets):
    s, c = neighbour_sums(p, q, offsets, lambda qq, pp: qq - pp)
    # Division truncates toward zero.
    quot = np.abs(s) // np.maximum(c, 1)
    quot = np.where(s < 0, -quot, quot)
    return np.clip(centre - quot, 0, 255)


def table(level, top):
    level = max(level, 1)
    out = np.zeros(256, np.int64)
    for i in range(256):
        num, den = i * top, level
        q, r = divmod(num, den)
        if 2 * r > den or (2 * r == den and q % 2 == 1):
            q += 1
        out[i] = min(255, q)
    return out


def general(v, precision=7):
    """The program's general number format of a value."""
    d = Decimal(v)
    if d == 0:
        return '0'
    e = d.adjusted()
    r = d.quantize(Decimal(1).scaleb(e - precision + 1), rounding=ROUND_HALF_UP)
    if r.adjusted() != e:
        e = r.adjusted()
        r = d.quantize(Decimal(1).scaleb(e - precision + 1), rounding=ROUND_HALF_UP)
    if e >= precision or abs(d) < Decimal('0.00001'):
        mant = str(r.scaleb(-e).normalize())
        return mant + 'E' + str(e)
    text = format(r, 'f')
    if '.' in text:
        text = text.rstrip('0').rstrip('.')
    return text


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('file')
    p.add_argument('--info', action='store_true')
    p.add_argument('--frame', nargs=2, metavar=('N', 'OUT'))
    p.add_argument('--default-rate', type=int, default=1000)
    o = p.parse_args(argv)
    try:
        q = Qkf(o.file)
    except (Damaged, struct.error, ValueError) as e:
        print('qkf_expect: %s' % e, file=sys.stderr)
        return 1
    if o.info:
        w, h = (q.h, q.w) if q.rotation in (90, 270) else (q.w, q.h)
        rate = q.rate if q.rate > 0 else o.default_rate
        lines = [('type', 7), ('frames', q.last - q.first + 1), ('first', q.first), ('last', q.last),
                 ('width', w), ('height', h), ('rate', rate), ('rate_from', 'file' if q.rate > 0 else 'default'),
                 ('tzero', 0), ('period', general(float(np.float32(1.0 / rate)))),
                 ('colour', int(q.colour)), ('rotation', q.rotation), ('wb', q.wb), ('chroma', q.chroma),
                 ('gamma', q.gamma), ('enhance', q.enhance), ('dark', int(q.dark_on)),
                 ('settings_version', q.version)]
        for k, v in lines:
            print('%s=%s' % (k, v))
    if o.frame:
        if (q.chroma, q.gamma, q.enhance) != (100, 0, 0):
            print('qkf_expect: frames are developed with chroma 100, gamma 0 and enhancement 0 only',
                  file=sys.stderr)
            return 2
        n = int(o.frame[0])
        n = min(max(n, q.first), q.last)
        bgr = q.develop(n)
        from PIL import Image
        Image.fromarray(np.ascontiguousarray(bgr[:, :, ::-1])).save(o.frame[1])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
