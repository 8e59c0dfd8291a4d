#!/usr/bin/python3
"""Independent writer of DVR and DV5 test reports.

    dvrgen.py OUT_DIR --key KEYFILE --layout current|older|dv5 [--test NAME] [--pxgen PXGEN]

current: NAME.DVR, one 17495-byte record whose text fields from offset 5836
         on are scrambled with the key (XOR with key characters 1..252, again
         from 1 after 252); the data source is "MTHIS".
older:   NAME.DVR of 5836 bytes: 24 word-coded fields, not scrambled.
dv5:     NAME.DV5 (a 13844-byte block of 54 scrambled strings) and NAME.5DO
         (2304-byte test-object records of nine scrambled strings).

Beside the report: T/HIS channel files in trace/, AVIs in Video/ (written by
tools/py/make_avi.py), JPEGs in stills/ and report/ documents. The Paradox
tables are described in tables.json (field spec, CSV rows, password) for
tools/pxgen to write into db/ (--pxgen runs it). expect.json holds what a reader must find.
"""
import argparse
import json
import os
import struct
import subprocess
import sys

import numpy as np


def load_key(path):
    data = open(path, "rb").read()
    if data.endswith(b"\r\n"):
        data = data[:-2]
    elif data.endswith(b"\n"):
        data = data[:-1]
    if len(data) != 252 or any(c < 0x20 or c > 0x7E for c in data):
        sys.exit("dvrgen: bad key file " + path)
    return data


def scramble(text, key):
    b = text.encode("cp1252")
    return bytes(c ^ key[i % 252] for i, c in enumerate(b))


def put(buf, off, size, text, key):
    b = scramble(text, key) if key is not None else text.encode("cp1252")
    assert len(b) <= size - 1
    buf[off] = len(b)
    buf[off + 1:off + 1 + len(b)] = b


def put_words(buf, first, words, text):
    b = text.encode("cp1252")[:words - 1]
    struct.pack_into("<H", buf, first * 2, len(b) * 3)
    for p, c in enumerate(b, 1):
        struct.pack_into("<H", buf, (first + p) * 2, c * (p + 3))


def write_this(path, group, loc, direction, unit, values, first, rate):
    lines = ["T/HIS file written by dvrgen", "Time (s)", unit,
             "$GRP " + group, "$LOC " + loc, "$DIR " + direction, "$MUN " + unit,
             "$NOS %d" % len(values), "$SPS %d" % rate, "$TOF %g" % first, "$T/HIS_DATA"]
    for i, v in enumerate(values):
        lines.append("%.6f %.6E" % (first + i / rate, v))
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


CHANNELS = [  # location, description, host, ISO code
    ("Driver", "Head Acc X", "D", "11HEAD0000H3ACXA"),
    ("Passenger", "Chest Acc X", "P", "13CHST0000H3ACXA"),
    ("Sill", "Left Acc X", "", "10SILLLE0000ACXP"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--key", required=True)
    ap.add_argument("--layout", required=True, choices=("current", "older", "dv5"))
    ap.add_argument("--test", default="T0815")
    ap.add_argument("--pxgen", help="run this pxgen binary to write the tables")
    a = ap.parse_args()
    key = load_key(a.key)
    name = a.test
    out = a.out
    for d in ("trace", "Video", "stills", "report", "db"):
        os.makedirs(os.path.join(out, d), exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    expect = {"name": name, "layout": a.layout}

    if a.layout == "current":
        rec = bytearray(17495)
        put(rec, 5857, 256, "Crash Lab", key)        # header 2
        put(rec, 6113, 21, "LAB-0815", key)          # header 7
        put(rec, 6134, 256, "J. Tester", key)        # header 3
        put(rec, 7435, 256, name + " side impact", key)  # header 17
        put(rec, 7691, 21, "1/1", key)               # header 18
        put(rec, 8501, 21, "2026-12-12", key)        # header 24
        put(rec, 8543, 21, "2", key)                 # header 25
        put(rec, 8564, 256, "Vehicle", key)
        put(rec, 11124, 21, "56", key)
        put(rec, 11334, 21, "1500", key)
        put(rec, 8564 + 256, 256, "Barrier", key)
        put(rec, 11124 + 21, 21, "0", key)
        put(rec, 12589, 256, "MTHIS", key)           # data source
        put(rec, 17239, 256, name, key)              # test name
        open(os.path.join(out, name + ".DVR"), "wb").write(bytes(rec))
        expect["header"] = {"1": "n/a", "2": "Crash Lab", "3": "J. Tester", "7": "LAB-0815",
                            "17": name + " side impact", "18": "1/1", "24": "2026-12-12", "25": "2"}
        expect["objects"] = [{"name": "Vehicle", "velocity": "56", "mass": "1500", "type": ""},
                             {"name": "Barrier", "velocity": "0", "mass": "", "type": ""}]
        expect["datasource"] = "MTHIS"
        iso = False
        password = "made-up-pw"
    elif a.layout == "older":
        rec = bytearray(5836)
        put_words(rec, 0, 10, "R27")
        put_words(rec, 10, 50, name)
        put_words(rec, 60, 50, "Old Lab")
        put_words(rec, 260, 50, "x4")
        open(os.path.join(out, name + ".DVR"), "wb").write(bytes(rec))
        expect["header"] = {"1": "n/a", "2": "Old Lab", "7": name, "18": "1", "25": "1", "27": ""}
        expect["objects"] = []
        expect["datasource"] = "MTHIS"
        iso = False
        password = ""
    else:
        blk = bytearray(13844)
        header = {2: "DV5 Lab", 7: "LAB-5", 17: name + " frontal", 25: "2"}
        for n, v in header.items():
            put(blk, 256 * (n - 1), 256, v, key)
        struct.pack_into("<dd", blk, 6912, 46000.5, 46001.25)
        put(blk, 6932 + 256 * 5, 256, "MTHIS", key)
        put(blk, 6932 + 256 * 26, 256, name, key)
        open(os.path.join(out, name + ".DV5"), "wb").write(bytes(blk))
        objs = bytearray()
        for o in (["Car", "50", "1400", "", "FR", "1", "", "", ""], ["", "", "", "", "", "", "", "", ""]):
            r = bytearray(2304)
            for k, v in enumerate(o):
                put(r, 256 * k, 256, v, key)
            objs += r
        open(os.path.join(out, name + ".5DO"), "wb").write(bytes(objs))
        expect["header"] = {"1": "", "2": "DV5 Lab", "7": "LAB-5", "17": name + " frontal", "25": "2"}
        expect["objects"] = [{"name": "Car", "velocity": "50", "mass": "1400", "type": "1"},
                             {"name": "Vehicle 2", "velocity": "", "mass": "", "type": "2"}]
        expect["datasource"] = "MTHIS"
        iso = True
        password = ""

    # Channels: T/HIS files and the channel table.
    rng = np.random.default_rng(5)
    rows = []
    chans = []
    for i, (loc, desc, host, code) in enumerate(CHANNELS, 1):
        fname = "%s_%d.thi" % (name.lower(), i)
        values = rng.normal(0, 20, 50)
        write_this(os.path.join(out, "trace", fname), loc, desc.split()[0], "X", "g", values, -0.001, 10000)
        rows.append([loc, desc, fname, host] + ([code] if iso else []))
        want_code = code if iso else ("1000000000H30000" if "D" in host else "1000000000000000")
        velocity = 0.0
        tree = "Data Channels/Undefined Test Object"
        if iso and code[0] == "1":
            velocity = 50.0
            tree = "Data Channels/Car/" + ("Front Left Dummy" if code[1] == "1" else
                                           "Front Right Dummy" if code[1] == "3" else "Vehicle Channels")
        chans.append({"name": loc + " : " + desc, "code": want_code, "kind": 2, "file": fname,
                      "velocity": velocity, "tree": tree,
                      "y": ["%.6E" % v for v in values]})
    g_spec = "Location:A30,Description:A40,Filename:A40,HOST:A4" + (",ISOCHANNELCODE:A16" if iso else "")
    tables = []

    def table(tname, spec, trows, pw=""):
        csv = os.path.join(out, tname + ".csv")
        with open(csv, "w") as f:
            for r in trows:
                f.write(",".join(r) + "\n")
        tables.append({"table": os.path.join(out, "db", tname), "fields": spec, "rows": csv, "password": pw})

    table(name + "g.DB", g_spec, rows, password)
    stills = []
    srows = []
    import cv2
    for i, post in enumerate(("False", "True"), 1):
        jpg = "still%d.jpg" % i
        cv2.imwrite(os.path.join(out, "stills", jpg), np.full((30, 40, 3), 60 * i, np.uint8))
        srows.append(["Still %d" % i, jpg, post])
        stills.append({"description": "Still %d" % i, "prepost": "POST" if post == "True" else "PRE", "file": jpg})
    table(name + "s.DB", "Description:A30,File Name:A40,POSTTEST:L", srows)
    views = []
    crows = []
    for i in (1, 2):
        avi = "cam%d.avi" % i
        subprocess.run([sys.executable, os.path.join(here, "py", "make_avi.py"), os.path.join(out, "Video", avi),
                        "--frames", "60", "--size", "24x16"], check=True)
        crows.append(["View %d" % i, "HS%d" % i, str(i), str(10 * i), "500", avi])
        views.append({"description": name + " : View %d" % i, "camera_type": "HS%d" % i, "camera_number": i,
                      "tzero": 10 * i, "rate": 500, "movie": avi, "thumbnail": "24x16"})
    table(name + "c.DB", "Camera View:A30,Camera Type:A20,Camera Number:I,Time Zero:I,SPEED:I,File Name:A40", crows)
    for d in ("summary.pdf", "notes.txt"):
        open(os.path.join(out, "report", d), "wb").write(b"doc")
    if a.layout == "older":
        # The older layout names no database folder; its tables are the same.
        pass
    expect.update({"channels": chans, "photos": stills, "views": views,
                   "documents": sorted(["summary.pdf", "notes.txt"]),
                   "folders": {"channels": "trace/", "movies": "Video/", "photos": "stills/",
                               "documents": "report/"}})
    json.dump(tables, open(os.path.join(out, "tables.json"), "w"), indent=1)
    if a.pxgen:
        for t in tables:
            cmd = [a.pxgen, t["table"], "--fields", t["fields"], "--rows", t["rows"]]
            if t["password"]:
                cmd += ["--password", t["password"]]
            subprocess.run(cmd, check=True)
    json.dump(expect, open(os.path.join(out, "expect.json"), "w"), indent=1)


if __name__ == "__main__":
    main()
