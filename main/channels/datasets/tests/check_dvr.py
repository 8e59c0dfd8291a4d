#!/usr/bin/python3
"""Checks `ztreport tree` and `ztreport load` on a dvrgen.py report against its
expect.json.

    check_dvr.py DIR REPORT_FILE ZTREPORT [KEYFILE]
"""
import json
import os
import subprocess
import sys

import numpy as np


def main():
    d, report, ztreport = sys.argv[1:4]
    key = sys.argv[4:5]
    extra = ["--key-file", key[0]] if key else []
    exp = json.load(open(os.path.join(d, "expect.json")))
    out = subprocess.run([ztreport, "tree", report] + extra, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("ztreport tree failed: " + out.stderr)
    kv = dict(l.partition("=")[::2] for l in out.stdout.splitlines())
    bad = []

    def eq(k, want):
        if kv.get(k) != str(want):
            bad.append("%s: got %r, want %r" % (k, kv.get(k), want))

    eq("name", exp["name"])
    eq("datasource", exp["datasource"])
    for n, v in exp["header"].items():
        eq("header." + n, v)
    eq("objects", len(exp["objects"]))
    for i, o in enumerate(exp["objects"], 1):
        for k, v in o.items():
            eq("object.%d.%s" % (i, k), v)
    for k, sub in exp["folders"].items():
        eq("paths." + k, os.path.join(d, sub))
    eq("channels", len(exp["channels"]))
    for i, c in enumerate(exp["channels"], 1):
        for k in ("name", "code", "kind", "tree"):
            eq("channel.%d.%s" % (i, k), c[k])
        eq("channel.%d.file" % i, os.path.join(d, "trace", c["file"]))
        if np.float32(kv.get("channel.%d.velocity" % i, "nan")) != np.float32(c["velocity"]):
            bad.append("channel.%d.velocity: %r" % (i, kv.get("channel.%d.velocity" % i)))
        ld = subprocess.run([ztreport, "load", report, str(i), "--samples", "1000"] + extra,
                            capture_output=True, text=True)
        rows = [l.split() for l in ld.stdout.splitlines() if l and l[0].isdigit()]
        y = np.array([np.float32(r[2]) for r in rows], dtype=np.float32)
        want = np.array([np.float32(t) for t in c["y"]], dtype=np.float32)
        if ld.returncode != 0 or len(y) != len(want) or not np.array_equal(y.view(np.uint32), want.view(np.uint32)):
            bad.append("channel %d: samples differ (%s)" % (i, ld.stderr.strip()))
    eq("photos", len(exp["photos"]))
    for i, p in enumerate(exp["photos"], 1):
        eq("photo.%d.description" % i, p["description"])
        eq("photo.%d.prepost" % i, p["prepost"])
        eq("photo.%d.file" % i, os.path.join(d, "stills", p["file"]))
    eq("views", len(exp["views"]))
    for i, v in enumerate(exp["views"], 1):
        for k in ("description", "camera_type", "camera_number", "tzero", "rate", "thumbnail"):
            eq("view.%d.%s" % (i, k), v[k])
        eq("view.%d.movie" % i, os.path.join(d, "Video", v["movie"]))
    eq("documents", len(exp["documents"]))
    for i, doc in enumerate(exp["documents"], 1):
        eq("document.%d.path" % i, os.path.join(d, "report", doc))
    for b in bad:
        print(b)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
