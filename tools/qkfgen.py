#!/usr/bin/python3
"""Writes a synthetic QKF recording; the same bytes as the C++ qkfgen for the
same options (standard library only)."""
import argparse
import os
import struct
import sys

BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument('--width', type=int, default=64)
    p.add_argument('--height', type=int, default=48)
    p.add_argument('--x0', type=int, default=0)
    p.add_argument('--y0', type=int, default=0)
    p.add_argument('--frames', type=int, default=10)
    p.add_argument('--first', type=int, default=0)
    p.add_argument('--rate', type=int, default=500)
    p.add_argument('--colour', action='store_true')
    p.add_argument('--mono', action='store_true')
    p.add_argument('--layout', choices=['A', 'B'], default='A')
    p.add_argument('--model', default='10')
    p.add_argument('--dark', action='store_true')
    p.add_argument('--settings-version', type=int, default=None,
                   help='without it a settings option chooses the oldest version that holds it')
    p.add_argument('--settings-size', type=int, default=1024)
    p.add_argument('--wb', type=int, default=None, help='version 70 or later')
    p.add_argument('--chroma', type=int, default=None, help='version 70 or later')
    p.add_argument('--gamma', type=int, default=None, help='version 70 or later')
    p.add_argument('--enhance', type=int, default=None, help='version 70 or later')
    p.add_argument('--rotation', type=int, default=None, help='any version (69 when it alone chooses)')
    p.add_argument('--dark-switch', action='store_true')
    p.add_argument('--trailing-settings', action='store_true')
    p.add_argument('--body', type=int, default=136)
    p.add_argument('--time', default=None)
    p.add_argument('--pattern', default='ramp')
    p.add_argument('output')
    o = p.parse_args(argv)
    if len(o.model) != 2:
        p.error('--model takes two characters')
    o.systime = [2024, 5, 1, 6, 7, 8, 9, 10]
    if o.time:
        date, clock = o.time.split(' ')
        y, mo, d = (int(v) for v in date.split('-'))
        hms, ms = clock.split('.')
        h, mi, s = (int(v) for v in hms.split(':'))
        o.systime = [y, mo, 0, d, h, mi, s, int(ms)]
    if o.pattern not in ('ramp', 'bars') and not o.pattern.startswith('flat:'):
        p.error('--pattern ramp|bars|flat:G,R,B')
    if o.mono:
        o.colour = False
    given = [k for k in ('wb', 'chroma', 'gamma', 'enhance') if getattr(o, k) is not None]
    if o.settings_version is None:
        o.settings_version = 71 if o.dark_switch else 70 if given else 69 if o.rotation is not None else 0
    elif given and o.settings_version < 70:
        p.error('--%s needs --settings-version 70 or later: an older settings block has no development '
                'settings' % given[-1])
    elif o.dark_switch and o.settings_version < 71:
        p.error('--dark-switch needs --settings-version 71 or later: an older settings block has no dark switch')
    for k, v in (('wb', 2), ('chroma', 100), ('gamma', 0), ('enhance', 2), ('rotation', 0)):
        if getattr(o, k) is None:
            setattr(o, k, v)
    return o


def chunk(kind, size, tag=0):
    return struct.pack('<iiiI', 0, kind, size, tag)


def put(body, size, at, fmt, value):
    n = struct.calcsize(fmt)
    if at + n <= size:
        struct.pack_into(fmt, body, at, value & ((1 << (8 * n)) - 1) if fmt[1].isupper() else value)


def settings(o):
    n = o.settings_size
    b = bytearray(n)
    if n >= 2:
        b[0] = o.settings_version // 10
        b[1] = o.settings_version % 10
    put(b, n, 53, '<i', o.chroma)
    put(b, n, 57, '<i', o.gamma)
    put(b, n, 61, '<i', o.wb)
    put(b, n, 65, '<i', o.enhance)
    put(b, n, 128, '<i', 137 if o.dark_switch else 0)
    put(b, n, 136, '<i', o.rotation)
    return chunk(5, n) + bytes(b)


def pattern(o, x, y, i):
    if o.pattern == 'ramp':
        return (x * 3 + y * 5 + i * 7) & 255
    if o.pattern == 'bars':
        rgb = BARS[(x * 8 // o.width + i) % 8]
    else:
        g, r, b = (int(v) for v in o.pattern[5:].split(','))
        rgb = (r, g, b)
    if not o.colour:
        return (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) // 1000 if o.pattern == 'bars' else rgb[1]
    ch = (1 if x % 2 == 0 else 0) if y % 2 == 0 else (2 if x % 2 == 0 else 1)
    return rgb[ch]


def make(o):
    dw, dh = (1280, 1024) if o.model == '13' else (512, 512)
    out = bytearray(b'QKSC' + bytes(12))
    cam = bytearray(160)
    cam[0:5] = b'CAM01'
    cam[5:7] = o.model.encode('latin-1')
    cam[7] = ord('C' if o.colour else 'M')
    x1, y1 = o.x0 + o.width - 1, o.y0 + o.height - 1
    if o.layout == 'B':
        struct.pack_into('<HHHHH', cam, 142, o.y0 & 0xFFFF, o.x0 & 0xFFFF, y1 & 0xFFFF, x1 & 0xFFFF,
                         o.rate & 0xFFFF)
    out += chunk(1, 160) + cam

    body = bytearray(o.body)
    put(body, o.body, 4, '<i', 2 if o.layout == 'B' else 0)
    if o.layout != 'B':
        put(body, o.body, 28, '<i', o.y0)
        put(body, o.body, 32, '<i', o.x0)
        put(body, o.body, 36, '<i', y1)
        put(body, o.body, 40, '<i', x1)
        put(body, o.body, 52, '<i', o.rate)
        for k, v in enumerate(o.systime):
            put(body, o.body, 120 + 2 * k, '<H', v)
    out += chunk(2, o.body) + struct.pack('<iii', 0, o.first, o.first + o.frames - 1) + body

    dark = None
    if o.dark:
        dark = bytes((x * 7 + y * 13) % 11 for y in range(dh) for x in range(dw))
        out += chunk(3, 384 + dw * dh) + bytes(384) + dark

    if o.settings_version:
        out += settings(o)

    size = 384 + o.width * o.height
    inside = o.x0 >= 0 and o.y0 >= 0 and x1 < dw and y1 < dh
    for i in range(o.frames):
        info = bytearray(384)
        struct.pack_into('<i', info, 0, o.first + i)
        px = bytearray(o.width * o.height)
        for y in range(o.height):
            for x in range(o.width):
                v = pattern(o, x, y, i)
                if dark is not None and inside:
                    v = min(255, v + dark[(y + o.y0) * dw + x + o.x0])
                px[y * o.width + x] = v
        out += chunk(4, size, i) + info + px
    if o.trailing_settings:
        out += settings(o)
    return bytes(out)


def main(argv):
    o = parse(argv)
    data = make(o)
    tmp = o.output + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, o.output)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
