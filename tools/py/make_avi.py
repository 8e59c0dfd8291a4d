#!/usr/bin/python3
"""Independent writer of small uncompressed AVI files (standard library only).

    make_avi.py OUT.avi [--frames N] [--size WxH] [--bits 24|8] [--colours N]
                [--qlzt none|hdrl|after-idx1|top] [--tzero Z] [--rate R]

Frames are BGR gradients that depend on the frame index; 8-bit files carry a
grey palette of --colours entries (biClrUsed), pixels cycling through them.
The optional qlzt chunk is an 8378-byte state with T-zero at offset 776 and
the rate at offset 780.

Other scripts import write_avi(path, frames, rate, tzero) to write frames of
their own (top-down BGR arrays, or ready DIB bytes).
"""
import argparse
import struct


def chunk(fcc, body):
    pad = b"\0" if len(body) & 1 else b""
    return fcc + struct.pack("<I", len(body)) + body + pad


def lst(kind, form, body):
    return kind + struct.pack("<I", len(body) + 4) + form + body


def frame_pixel(i, x, y, bits, colours):
    if bits == 8:
        return (x + y + i) % colours
    return ((x * 3 + i) & 255, (y * 5 + i * 2) & 255, (x + y + i * 7) & 255)


def frame_bytes(i, w, h, bits, colours):
    stride = ((w * bits + 31) // 32) * 4
    out = bytearray()
    for row in range(h):
        y = h - 1 - row  # bottom-up
        line = bytearray()
        for x in range(w):
            p = frame_pixel(i, x, y, bits, colours)
            if bits == 8:
                line.append(p)
            else:
                line += bytes(p)
        line += b"\0" * (stride - len(line))
        out += line
    return bytes(out)


def qlzt_body(tzero, rate):
    rec = bytearray(8378)
    struct.pack_into("<ii", rec, 776, tzero, rate)
    desc = b"make_avi"
    rec[784] = len(desc)
    rec[785:785 + len(desc)] = desc
    return bytes(rec)


def dib_bytes(frame, w, h, bits):
    """One frame's DIB bytes: bytes pass as they are; an array-like of
    H x W x 3 BGR rows (top-down, numpy style) is turned bottom-up and padded."""
    if isinstance(frame, (bytes, bytearray)):
        return bytes(frame)
    stride = ((w * bits + 31) // 32) * 4
    out = bytearray()
    for row in range(h - 1, -1, -1):
        line = bytes(frame[row].tobytes())
        out += line + b"\0" * (stride - len(line))
    return bytes(out)


def write_avi(path, frames, rate, tzero, qlzt="hdrl", bits=24, colours=256, size=None):
    """Writes `frames` (DIB bytes, or top-down BGR arrays) as an uncompressed
    AVI; T-zero and the rate go into a qlzt chunk placed as `qlzt` says."""
    frames = list(frames)
    if size is None:
        h, w = frames[0].shape[:2]
    else:
        w, h = size
    colours = max(1, min(colours, 256))
    stride = ((w * bits + 31) // 32) * 4
    size_image = stride * h
    n = len(frames)

    bih = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, size_image, 0, 0,
                      colours if bits == 8 else 0, 0)
    if bits == 8:
        pal = b"".join(bytes((v, v, v, 0)) for v in
                       (int(k * 255 / max(colours - 1, 1)) for k in range(colours)))
        bih += pal
    avih = struct.pack("<IIIIIIIIII4I", 1000000 // 25, size_image * 25, 0, 0x10, n, 0, 1,
                       size_image, w, h, 0, 0, 0, 0)
    strh = b"vids" + b"DIB " + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, 25, 0, n,
                                             size_image, 0xFFFFFFFF, 0, 0, 0, w, h)
    strl = lst(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", bih))
    hdrl_body = chunk(b"avih", avih) + strl
    q = chunk(b"qlzt", qlzt_body(tzero, rate))
    if qlzt == "hdrl":
        hdrl_body += q
    hdrl = lst(b"LIST", b"hdrl", hdrl_body)

    movi_body = bytearray()
    index = bytearray()
    for f in frames:
        offset = len(movi_body) + 4
        data = dib_bytes(f, w, h, bits)
        movi_body += chunk(b"00db", data)
        index += b"00db" + struct.pack("<III", 0x10, offset, len(data))
    movi = lst(b"LIST", b"movi", bytes(movi_body))
    body = hdrl + (q if qlzt == "top" else b"") + movi + chunk(b"idx1", bytes(index))
    if qlzt == "after-idx1":
        body += q
    with open(path, "wb") as f:
        f.write(lst(b"RIFF", b"AVI ", body))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--frames", type=int, default=10)
    ap.add_argument("--size", default="32x24")
    ap.add_argument("--bits", type=int, default=24, choices=(8, 24))
    ap.add_argument("--colours", type=int, default=256)
    ap.add_argument("--qlzt", default="none", choices=("none", "hdrl", "after-idx1", "top"))
    ap.add_argument("--tzero", type=int, default=0)
    ap.add_argument("--rate", type=int, default=1000)
    a = ap.parse_args()
    w, h = (int(v) for v in a.size.split("x"))
    colours = max(1, min(a.colours, 256))
    frames = [frame_bytes(i, w, h, a.bits, colours) for i in range(a.frames)]
    write_avi(a.out, frames, a.rate, a.tzero, qlzt=a.qlzt, bits=a.bits, colours=colours, size=(w, h))


if __name__ == "__main__":
    main()
