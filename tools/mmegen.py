#!/usr/bin/python3
"""Independent writer of ISO 13499 ("MME") test data sets.

    mmegen.py OUT_DIR --test NAME [--channels N] [--samples K] [--upper]

Writes OUT_DIR/NAME.mme with its sub-folders: the channel index and one file
per channel (Channel/), a movie set of two AVIs (Movie/, written by
tools/py/make_avi.py), a photo list of three JPEGs (Photo/, written with
python3-opencv) and two documents (Document/). --upper writes every folder and
extension in capitals ("CHANNEL", "T0815.CHN"). OUT_DIR/expect.json holds what
a reader must find.
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np

HEADER_KEYS = [
    "Data format edition number", "Laboratory name", "Laboratory contact name", "Laboratory contact phone",
    "Laboratory contact fax", "Laboratory contact email", "Laboratory test ref. number", "Customer name",
    "Customer test ref. number", "Customer project ref. number", "Customer order number", "Customer cost unit",
    "Customer test engineer name", "Customer test engineer phone", "Customer test engineer fax",
    "Customer test engineer email", "Title", "Medium No./number of media", "Timestamp", "Comments",
    "Type of the test", "Reference temperature", "Relative air humidity", "Date of test",
    "Number of test objects", "Subtype of the test", "Regulation",
]

OBJECT_KEYS = [
    "Name of test object", "Velocity test object", "Mass test object", "Driver position object",
    "Impact side test object", "Type of test object", "Class of test object", "Code of test object",
    "Ref. number of test object",
]

OBJECTS = [
    ["Vehicle", "0", "1450", "1", "fr", "1", "M1", "V1", "VIN-0815"],
    ["MDB barrier", "13.9", "1300", "", "", "2", "MDB", "B1", "MDB-0815"],
]

# (code, name, where a reader must put it below "Data Channels")
BASE_CHANNELS = [
    ("11HEAD0000H3ACXA", "Head Acc X", "Vehicle/Front Left Dummy"),
    ("21HEAD0000H3ACXA", "Barrier head Acc X", "MDB barrier/Front Left Dummy"),
    ("10SILLLE0000ACXP", "Sill left Acc X", "Vehicle/Vehicle Channels"),
    ("10TRIG000000EV00", "Trigger", "MDB barrier/EVENTS"),
    ("30WALL000000FOX0", "Wall force X", "Undefined Test Object"),
    ("11CHST0000H3ACXA", "Chest Acc X", "Vehicle/Front Left Dummy"),
    ("13HEAD0000H3ACXA", "Passenger head Acc X", "Vehicle/Front Right Dummy"),
    ("11SEBE0000B3FO0D", "Belt force", "Vehicle/Vehicle Channels"),
    ("20BARR000000ACXP", "Barrier Acc X", "MDB barrier/Vehicle Channels"),
    ("17FEMRLE00H3FOZA", "Rear femur left", "Vehicle/Rear Left Dummy"),
    ("10VEHCCG0000ACXP", "CG Acc X", "Vehicle/Vehicle Channels"),
    ("31WALL000000FOY0", "Wall force Y", "Undefined Test Object"),
]


def key_line(key, value):
    return key.ljust(28) + ":" + value + "\r\n"


def write_text(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("cp1252"))


def f32(v):
    return float(np.float32(v))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--test", required=True)
    ap.add_argument("--channels", type=int, default=12)
    ap.add_argument("--samples", type=int, default=6000)
    ap.add_argument("--upper", action="store_true")
    a = ap.parse_args()
    name = a.test
    up = (lambda s: s.upper()) if a.upper else (lambda s: s)
    folders = {k: up(k) for k in ("Channel", "Movie", "Photo", "Document")}
    for f in folders.values():
        os.makedirs(os.path.join(a.out, f), exist_ok=True)

    header = ["value %d" % (k + 1) for k in range(27)]
    header[0] = "1.6"
    header[1] = "Zentaro Test Lab"
    header[6] = name
    header[16] = name + " frontal ODB"
    header[23] = "2026-12-12"
    header[24] = str(len(OBJECTS))
    text = "".join(key_line(HEADER_KEYS[k], header[k]) for k in range(27))
    for i, obj in enumerate(OBJECTS, 1):
        text += "".join(key_line("%s %d" % (OBJECT_KEYS[k], i), obj[k]) for k in range(9))
    write_text(os.path.join(a.out, name + up(".mme")), text)

    # Right impact on the vehicle and a barrier: every matched channel takes
    # minus the barrier's velocity.
    override = f32(-13.9)

    chan_dir = os.path.join(a.out, folders["Channel"])
    channels = []
    for n in range(1, a.channels + 1):
        code, cname, where = BASE_CHANNELS[(n - 1) % len(BASE_CHANNELS)]
        if n > len(BASE_CHANNELS):
            cname = "%s %d" % (cname, n)
        channels.append((n, code, cname, where))
    idx = key_line("Instrumentation standard", "ISO 6487") + key_line("Number of channels", str(len(channels)))
    for n, code, cname, _ in channels:
        idx += key_line("Name of channel %03d" % n, code + " / " + cname)
    write_text(os.path.join(chan_dir, name + up(".chn")), idx)

    rng = np.random.default_rng(815)
    expect_channels = []
    for n, code, cname, where in channels:
        ext = "%03d" % n
        values = rng.normal(0.0, 50.0, a.samples)
        body = "".join(key_line(k, v) for k, v in [
            ("Test object number", code[0]), ("Name of the channel", cname), ("Laboratory channel code", code),
            ("Customer channel code", code), ("Channel code", code), ("Location", code[2:6]),
            ("Direction", code[14]), ("Dimension", code[12:14]), ("Channel frequency class", "1000"),
            ("Unit", "m/s**2"), ("Sampling interval", "0.0001"), ("Bit resolution", "16"),
            ("Time of first sample", "-0.02"), ("Number of samples", str(a.samples)),
        ])
        body += "".join("%.6E\r\n" % v for v in values)
        write_text(os.path.join(chan_dir, name + "." + ext), body)
        obj = code[0]
        matched = any(o[5] == obj for o in OBJECTS)
        expect_channels.append({
            "number": n, "kind": 1, "code": code, "name": cname, "file": name + "." + ext,
            "velocity": override if matched else 0.0, "tree": "Data Channels/" + where,
        })

    movie_dir = os.path.join(a.out, folders["Movie"])
    here = os.path.dirname(os.path.abspath(__file__))
    views = []
    mii = key_line("Number of movies", "2")
    for i in (1, 2):
        avi = "%s_cam%d%s" % (name, i, up(".avi"))
        subprocess.run([sys.executable, os.path.join(here, "py", "make_avi.py"), os.path.join(movie_dir, avi),
                        "--frames", "120", "--size", "32x24"], check=True)
        desc = "Camera %d %s" % (i, "side" if i == 1 else "top")
        lines = [("ID-number  ", str(i)), ("Origin ", "lab"), ("Camera Type ", "HS-%d" % i), ("Description ", desc),
                 ("Lens Focal Length ", "12"), ("Number of Images ", "120"), ("Film Speed ", "1000"),
                 ("Shutter Time ", "0.0001"), ("Aperture ", "8"), ("Time Zero ", "100"),
                 ("Width of Image ", "32"), ("Height of Image ", "24"), ("Name of Movie File ", avi),
                 ("Comments ", "none")]
        mii += "".join(key_line(k + str(i), v) for k, v in lines)
        views.append({"description": desc, "movie": avi, "tzero": 100, "rate": 1000, "thumbnail": "32x24",
                      "tree": "Movies"})
    write_text(os.path.join(movie_dir, name + up(".mii")), mii)

    import cv2
    photo_dir = os.path.join(a.out, folders["Photo"])
    photos = []
    pho = key_line("Number of photos", "3")
    for i, prepost in enumerate(("PRE", "PRE", "POST"), 1):
        jpg = "%s_%d%s" % (name, i, up(".jpg"))
        img = np.zeros((48, 64, 3), np.uint8)
        img[:, :, i % 3] = 40 * i
        cv2.imwrite(os.path.join(photo_dir, jpg), img)
        desc = "Photo %d %s" % (i, prepost.lower())
        lines = [("ID-number ", str(i)), ("Test object number ", "1"), ("Camera type ", "DSLR"),
                 ("Post-test / pre-test ", prepost), ("Description ", desc), ("Direction ", "left"),
                 ("Width of image ", "64"), ("Height of image ", "48"), ("Name of photo file ", jpg)]
        pho += "".join(key_line(k + str(i), v) for k, v in lines)
        photos.append({"id": str(i), "description": desc, "prepost": prepost, "file": jpg,
                       "tree": "Photographs/" + ("Pre Test" if prepost == "PRE" else "Post Test")})
    write_text(os.path.join(photo_dir, name + up(".pho")), pho)

    doc_dir = os.path.join(a.out, folders["Document"])
    docs = sorted([name + "_report.pdf", "notes.txt"])
    for d in docs:
        with open(os.path.join(doc_dir, d), "wb") as f:
            f.write(b"document " + d.encode())

    expect = {
        "name": name, "kind": 0, "header": header,
        "objects": [dict(zip(["name", "velocity", "mass", "driver", "impact", "type", "class", "code", "ref"], o))
                    for o in OBJECTS],
        "channels": expect_channels, "views": views, "photos": photos,
        "documents": [{"file": d, "tree": "Documents"} for d in docs],
        "samples": a.samples, "interval": "0.0001", "first": "-0.02",
        "channel_folder": folders["Channel"],
    }
    with open(os.path.join(a.out, "expect.json"), "w") as f:
        json.dump(expect, f, indent=1)


if __name__ == "__main__":
    main()
