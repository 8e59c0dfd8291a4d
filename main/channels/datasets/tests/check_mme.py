#!/usr/bin/python3
"""Checks `ztreport tree` and `ztreport load` against mmegen.py's expect.json.

    check_mme.py DIR MME_FILE ZTREPORT
"""
import json
import os
import subprocess
import sys

import numpy as np


def tree(ztreport, path):
    out = subprocess.run([ztreport, "tree", path], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("ztreport tree failed: " + out.stderr)
    kv = {}
    for line in out.stdout.splitlines():
        k, _, v = line.partition("=")
        kv[k] = v
    return kv


def main():
    d, mme, ztreport = sys.argv[1:4]
    exp = json.load(open(os.path.join(d, "expect.json")))
    kv = tree(ztreport, mme)
    bad = []

    def eq(key, want):
        got = kv.get(key)
        if got != str(want):
            bad.append("%s: got %r, want %r" % (key, got, want))

    eq("name", exp["name"])
    eq("kind", exp["kind"])
    for k, v in enumerate(exp["header"], 1):
        eq("header.%d" % k, v)
    eq("objects", len(exp["objects"]))
    for i, o in enumerate(exp["objects"], 1):
        for k, v in o.items():
            eq("object.%d.%s" % (i, k), v)
    eq("channels", len(exp["channels"]))
    for i, c in enumerate(exp["channels"], 1):
        for k in ("number", "kind", "code", "name", "tree"):
            eq("channel.%d.%s" % (i, k), c[k])
        eq("channel.%d.file" % i, os.path.join(d, exp["channel_folder"], c["file"]))
        got = kv.get("channel.%d.velocity" % i)
        if got is None or np.float32(got) != np.float32(c["velocity"]):
            bad.append("channel.%d.velocity: got %r, want float32(%r)" % (i, got, c["velocity"]))
    eq("views", len(exp["views"]))
    for i, v in enumerate(exp["views"], 1):
        for k in ("description", "tzero", "rate", "thumbnail", "tree"):
            eq("view.%d.%s" % (i, k), v[k])
        if os.path.basename(kv.get("view.%d.movie" % i, "")) != v["movie"]:
            bad.append("view.%d.movie: %r" % (i, kv.get("view.%d.movie" % i)))
    eq("photos", len(exp["photos"]))
    for i, p in enumerate(exp["photos"], 1):
        for k in ("id", "description", "prepost", "tree"):
            eq("photo.%d.%s" % (i, k), p[k])
        if os.path.basename(kv.get("photo.%d.file" % i, "")) != p["file"]:
            bad.append("photo.%d.file: %r" % (i, kv.get("photo.%d.file" % i)))
    eq("documents", len(exp["documents"]))
    for i, doc in enumerate(exp["documents"], 1):
        eq("document.%d.tree" % i, doc["tree"])
        if os.path.basename(kv.get("document.%d.path" % i, "")) != doc["file"]:
            bad.append("document.%d.path: %r" % (i, kv.get("document.%d.path" % i)))

    # Samples: Y as the written text rounds to float32, X from the header.
    n = exp["samples"]
    x_want = np.array([np.float32(-0.02 + i * 0.0001) for i in range(n)], dtype=np.float32)
    for c in exp["channels"]:
        out = subprocess.run([ztreport, "load", mme, str(c["number"]), "--samples", str(n)],
                             capture_output=True, text=True)
        if out.returncode != 0:
            bad.append("load %d failed: %s" % (c["number"], out.stderr))
            continue
        rows = [l.split() for l in out.stdout.splitlines() if l and l[0].isdigit()]
        with open(os.path.join(d, exp["channel_folder"], c["file"]), encoding="cp1252") as f:
            texts = [l.strip() for l in f if l.strip() and ":" not in l]
        y_want = np.array([np.float32(t) for t in texts], dtype=np.float32)
        x = np.array([np.float32(r[1]) for r in rows], dtype=np.float32)
        y = np.array([np.float32(r[2]) for r in rows], dtype=np.float32)
        if len(y) != n or not np.array_equal(y.view(np.uint32), y_want.view(np.uint32)):
            bad.append("channel %d: Y differs" % c["number"])
        if len(x) != n or not np.array_equal(x, x_want):
            k = int(np.argmax(x != x_want)) if len(x) == n else -1
            bad.append("channel %d: X differs (first at %d: %r vs %r)" % (c["number"], k, x[k] if k >= 0 else None,
                                                                             x_want[k] if k >= 0 else None))
    for b in bad:
        print(b)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
