#!/usr/bin/python3
"""Independent reader of the 9736-byte ISO channel header record.

Written from the record's field table with struct and numpy.longdouble, to
cross-check the C++ codec. Prints the fields; with --check-test001 it also
asserts the values of testdata/mme/test.001 and exits 1 on a mismatch.
"""
import struct
import sys

import numpy as np

SIZE = 9736


def text(b, off):
    n = b[off]
    return b[off + 1:off + 1 + n].decode("cp1252")


def ext80(b, off):
    mant, se = struct.unpack_from("<QH", b, off)
    sign = -1 if se & 0x8000 else 1
    exp = se & 0x7FFF
    if exp == 0 and mant == 0:
        return np.longdouble(0) * sign
    m = np.longdouble(mant)
    return sign * np.ldexp(m, int(exp) - 16383 - 63)


def fields(b):
    return {
        "size": len(b),
        "name": text(b, 512),
        "code": text(b, 1280),
        "unit": text(b, 2560),
        "interval": ext80(b, 7168),
        "count": struct.unpack_from("<i", b, 7180)[0],
        "first": ext80(b, 7184),
        "source_path": text(b, 7194),
        "x_unit": text(b, 7708),
        "data_kind": struct.unpack_from("<i", b, 8480)[0],
        "data_source": text(b, 9252),
        "sample_step": struct.unpack_from("<i", b, 9508)[0],
        "x_is_time": struct.unpack_from("<i", b, 9512)[0],
        "time_grid": b[9524],
        "initial_velocity": struct.unpack_from("<f", b, 9528)[0],
    }


def main():
    b = open(sys.argv[1], "rb").read()
    f = fields(b)
    for k, v in f.items():
        print(f"{k}: {v!r}")
    if "--check-test001" not in sys.argv:
        return 0
    bad = []

    def want(key, value, close=False):
        got = f[key]
        ok = abs(float(got) - value) < 1e-15 if close else got == value
        if not ok:
            bad.append(f"{key}: got {got!r}, want {value!r}")

    want("size", SIZE)
    want("name", "Head CG acceleration X")
    want("code", "11HEAD0000H3ACXA")
    want("interval", 0.0001, close=True)
    want("count", 6000)
    want("first", -0.1, close=True)
    want("x_unit", "s")
    want("data_source", "ISOMME")
    want("sample_step", 1)
    want("x_is_time", -1)
    want("time_grid", 1)
    for line in bad:
        print("MISMATCH " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
