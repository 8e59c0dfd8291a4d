#!/usr/bin/python3
"""Independent reader of the 8378-byte video state record (standard library).

    videostate.py dump FILE [OFFSET]   print name=value lines for the record
                                       starting at OFFSET (default 0) of FILE
"""
import struct
import sys

SIZE = 8378
CAMERA = ["imager_make", "imager_model", "origin", "lens", "shutter", "aperture",
          "time_vector", "reference", "loc_x", "loc_y", "loc_z", "theta_x", "theta_y",
          "theta_z", "comments", "mii_file", "batch_file"]


def fields():
    f = [("file_name", 0, "s"), ("sequence_base", 256, "s"), ("digit_count", 512, "<i"),
         ("source_type", 516, "<i"), ("padded_frame_text", 520, "s"), ("tzero", 776, "<i"),
         ("frame_rate", 780, "<i"), ("description", 784, "s"), ("frame_count", 1040, "<i"),
         ("current_frame", 1044, "<i"), ("frame_number_text", 1048, "s"), ("period", 1304, "<f")]
    for i, n in enumerate(["gain", "gamma", "enhance", "wb_preset", "chroma", "conversion_class", "knee"]):
        f.append((n, 1308 + 2 * i, "<h"))
    f.append(("frame_offset", 1322, "<i"))
    for i, n in enumerate(CAMERA):
        f.append(("camera_" + n, 1326 + 256 * i, "s"))
    for i, n in enumerate(["batch_format", "batch_quality", "batch_codec", "batch_first", "batch_last",
                           "width", "height", "reserved5706_0", "reserved5706_1", "reserved5706_2",
                           "calib_unit"]):
        f.append((n, 5678 + 4 * i, "<i"))
    for i, n in enumerate(["wb_sample_x", "wb_sample_y", "bayer_wb_mode", "bayer_white_r",
                           "bayer_white_g", "bayer_white_b"]):
        f.append((n, 5722 + 2 * i, "<h"))
    for i in range(4):
        f.append(("flag%d" % i, 5734 + i, "B"))
    f.append(("calib_scale", 5738, "<f"))
    for i, n in enumerate(["hue", "contrast", "brightness", "reserved5748", "chroma_gain_num",
                           "chroma_gain_den"]):
        f.append((n, 5742 + 2 * i, "<h"))
    f += [("wb_gain_r", 5754, "<d"), ("wb_gain_g", 5762, "<d"), ("wb_gain_b", 5770, "<d"),
          ("low_pass", 5778, "<i"), ("reserved5782", 5782, "<i")]
    for i in range(9):
        f.append(("batch_text%d" % i, 5786 + 256 * i, "s"))
    for i in range(4):
        f.append(("calib_point%d" % i, 8090 + 4 * i, "<f"))
    f += [("first_frame", 8106, "<i"), ("last_frame", 8110, "<i"), ("mark_in", 8114, "<i"),
          ("mark_out", 8118, "<i"), ("lut_select", 8122, "<h"), ("rgb_matrix", 8124, "<h")]
    return f


def decode(rec):
    out = []
    for name, off, fmt in fields():
        if fmt == "s":
            n = min(rec[off], 255)
            v = rec[off + 1:off + 1 + n].decode("cp1252", errors="replace")
        else:
            v = struct.unpack_from(fmt, rec, off)[0]
            if fmt in ("<f", "<d"):
                v = repr(v)
        out.append((name, v))
    out.append(("reserved8126", rec[8126:SIZE].hex()))
    return out


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "dump":
        print(__doc__, file=sys.stderr)
        return 2
    data = open(sys.argv[2], "rb").read()
    off = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    rec = data[off:off + SIZE]
    if len(rec) < SIZE:
        print("record too short: %d bytes" % len(rec), file=sys.stderr)
        return 1
    for name, v in decode(rec):
        print("%s=%s" % (name, v))
    return 0


if __name__ == "__main__":
    sys.exit(main())
