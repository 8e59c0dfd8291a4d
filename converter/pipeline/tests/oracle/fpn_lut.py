# Independent model of the look-up-table FPN correction (type 2) of a Qx
# recording: reads the container, the frame-size, recording-condition and
# FPN sections and one frame, and writes the frame as the correction leaves
# it (little-endian uint16, width x height).
# usage: fpn_lut.py REC.vsf FRAME OUT.s16 [OFFSET]
# Prints "changed N of M": the samples the correction changed.
#
# The model, from the description of the filter:
# - the four FPN planes hold big-endian 16-bit values, P x H x W each (P the
#   plane-count field, the points of one position next to each other);
# - they are blended into one table of P x H x W values with weights
#   a = T + 128, b = T + 128 - t1, c = t3 - t1 (T the sensor temperature,
#   t1 and t3 byte parameters 1 and 3): c = 0 takes plane 0 as it is; else
#   U = x00 * 256 + a (x01 - x00), V = x10 * 256 + a (x11 - x10),
#   W = (b (V - U) + c / 2) / c, result (W + U + 128) / 256, every division
#   truncating towards zero, clamped to 0..4095;
# - every FPN position's P points p[0..P-1] give a table of 4P entries: for
#   j < P - 1, with d = p[j+1] - p[j] + 1 taken as an unsigned 16-bit value,
#   entries 4j..4j+3 = p[j] + k d / 4 (k = 0..3, truncating, kept to 16
#   bits); the last four entries are p[P-1];
# - frame row i belongs to row class (i mod 2) + 2 (i / (rows / 2)), a class
#   past 3 (the last row of an odd frame) being 2 + (i mod 2); column j of a
#   row of class c reads the table of FPN position (c, j);
# - the sample's index is src + offset limited to 0..1023; an index past the
#   table's 4P entries reads its last entry.
import struct
import sys

import numpy as np


def sections(data):
    """Tag -> payload of every section of a VSFF file."""
    head = struct.unpack_from(">I", data, 16)[0]
    count = struct.unpack_from(">I", data, 44)[0]
    out, end = {}, head
    for i in range(count):
        e = 48 + 16 * i
        tag = data[e:e + 4]
        gap, length = struct.unpack_from(">II", data, e + 4)
        start = end + gap
        out[tag] = (start, data[start:start + length])
        end = start + length
    return out


def trunc_div(x, y):
    """Integer division truncating towards zero, elementwise."""
    q = np.abs(x) // np.abs(y)
    return np.where((x < 0) != (np.asarray(y) < 0), -q, q)


def unpack10(b, w, h):
    """Rows packed in groups of 32 samples in 40 bytes: byte 8 s + k of a
    group holds bits 32 - 8 s to 39 - 8 s of the 40-bit run of samples
    k, 8 + k, 16 + k, 24 + k (the first in the highest bits)."""
    g = np.frombuffer(b, dtype=np.uint8)[: w * h * 10 // 8].astype(np.uint64).reshape(-1, 5, 8)
    run = np.zeros((g.shape[0], 8), dtype=np.uint64)
    for s in range(5):
        run = (run << np.uint64(8)) | g[:, s, :]
    px = np.zeros((g.shape[0], 32), dtype=np.int64)
    for j in range(4):
        px[:, 8 * j:8 * j + 8] = ((run >> np.uint64(30 - 10 * j)) & np.uint64(0x3FF)).astype(np.int64)
    return px.reshape(h, w)


def main():
    path, frame, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    offset = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    data = open(path, "rb").read()
    secs = sections(data)
    fsz = secs[b"FSZP"][1]
    cols, rows = struct.unpack_from(">HH", fsz, 52)
    flen = struct.unpack_from(">I", fsz, 96)[0]
    temp = struct.unpack_from(">h", secs[b"PLAY"][1], 170)[0]
    fpn = secs[b"FPNP"][1]
    kind = struct.unpack_from(">H", fpn, 48)[0] & ~0x80
    if kind != 2:
        sys.exit("FPN type %d is not the look-up table" % kind)
    fw, fh, _, points = struct.unpack_from(">HHHH", fpn, 56)
    t1, t3 = fpn[105], fpn[107]
    n = points * fw * fh
    planes = []
    for i in range(4):
        at = struct.unpack_from(">I", fpn, 112 + 4 * i)[0]
        planes.append(np.frombuffer(fpn[at:at + 2 * n], dtype=">u2").astype(np.int64))
    a, b, c = temp + 128, temp + 128 - t1, t3 - t1
    x00, x01, x10, x11 = planes
    if c == 0:
        blend = x00.copy()
    else:
        u = x00 * 256 + a * (x01 - x00)
        v = x10 * 256 + a * (x11 - x10)
        wgt = trunc_div(b * (v - u) + trunc_div(np.int64(c), np.int64(2)), np.int64(c))
        blend = np.clip(trunc_div(wgt + u + 128, np.int64(256)), 0, 4095)

    # Tables of 4P entries, one per FPN position in row-major order.
    p = blend.reshape(fh * fw, points)
    tables = np.zeros((fh * fw, 4 * points), dtype=np.int64)
    for j in range(points - 1):
        d = (p[:, j + 1] - p[:, j] + 1) & 0xFFFF
        for k in range(4):
            tables[:, 4 * j + k] = (p[:, j] + k * d // 4) & 0xFFFF
    tables[:, 4 * (points - 1):] = p[:, points - 1:points]

    fram_start, _ = secs[b"FRAM"]
    src = unpack10(data[fram_start + frame * flen:fram_start + (frame + 1) * flen], cols, rows)
    half = max(rows // 2, 1)
    dst = np.zeros_like(src)
    for i in range(rows):
        cls = (i % 2) + 2 * (i // half)
        if cls > 3:
            cls = 2 + (i % 2)
        idx = np.clip(src[i] + offset, 0, 1023)
        idx = np.minimum(idx, 4 * points - 1)
        dst[i] = tables[cls * fw + np.arange(cols), idx]
    dst.astype("<u2").tofile(out)
    print("changed %d of %d" % (int(np.count_nonzero(dst != src)), dst.size))


if __name__ == "__main__":
    main()
