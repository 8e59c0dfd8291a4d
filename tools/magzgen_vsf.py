"""Jo and dav7 scenes of a generated magazine as VSFF files (magzgen.py --vsf-dir).

The sections hold what the magazine reader hands to the Jo section objects:
the scene's general, conditions and frame-size records as stored (the year
reduced to two digits) behind the common record header those objects build,
the 80-byte Jo FPN record and its data, an empty DSP record and the frames.
The container is vsffgen.py's.
"""
import struct
import types

import magzrecords
import vsffgen

ATTRIBUTE = 0x00003200


def common_header(length, tag, w20, w22, d24, d28, content, w36, w38, fmt):
    h = bytearray(48)
    h[0:4] = b"CmnH"
    struct.pack_into(">IIHBB", h, 4, 0, length, 1, 1, 0)
    h[16:20] = tag
    struct.pack_into(">HHII", h, 20, w20, w22, d24, d28)
    h[32:36] = content
    struct.pack_into(">HH", h, 36, w36, w38)
    h[40:44] = fmt
    h[44:48] = b"BIN "
    return h


def scene_file(s, i):
    gen, cond, fsz = magzrecords.jo_records(s, i)
    for o in (196, 208):
        cond[o] %= 100
    for o in (128, 148, 170):
        gen[o] %= 100
    genp = common_header(2008, b"GENP", 3, 1, 0, 0, b"GEN ", 16, 1, b"GEN ") + gen
    play = common_header(1680, b"PLAY", 3, 1, 32, 1632, b"PLAY", 16, 1, b"DCOM") + cond
    fszp = common_header(848, b"FSZP", 3, 1, 0, 0, b"FSZ ", 16, 1, b"FSZ ") + fsz
    fpn = common_header(80, b"FPNP", 3, 1, 0, 0, b"FPN4", 16, 1, b"FPN4") + bytearray(32)
    struct.pack_into(">HH", fpn, 62, s.fpn[0], s.fpn[1])
    fpn += magzrecords.fpn_data(s, i)
    dspp = vsffgen.payload(80, b"DSPP").b
    begin, _ = s.begin_end()
    frames = b"".join(magzrecords.frame_data(s, i, begin + k) for k in range(s.frames))

    secs = [(b"GENP", bytes(genp)), (b"PLAY", bytes(play)), (b"FSZP", bytes(fszp)),
            (b"FPNP", bytes(fpn)), (b"DSPP", bytes(dspp))]
    n = len(secs) + 1
    h = (84 + 20 * n + 255) // 256 * 256
    entries, end = [], 0
    for tag, data in secs:
        entries.append((tag, 0, len(data), vsffgen.crc_field(data), ATTRIBUTE))
        end += len(data)
    gap = (-(h + end)) % 256
    entries.append((b"FRAM", gap, len(frames), b"\0\0\0\0", ATTRIBUTE))
    a = types.SimpleNamespace(version=0x00010000, word34=0, word36=0, word38=0, word40=0)
    front, trailer, length = vsffgen.header_block(entries, a, True)
    out = bytearray(front)
    for _, data in secs:
        out += data
    out += bytes(gap) + frames
    pos = h + end + gap + len(frames)
    out += bytes(length - h - pos)
    out += trailer
    return bytes(out)
