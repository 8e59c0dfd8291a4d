#!/usr/bin/python3
"""Checks the T/HIS and spreadsheet exports of `ztchan export` with an
independent T/HIS parser and openpyxl.

usage: export_check.py ZTCHAN WORKDIR    (exit 0 when every check holds)
"""
import os
import subprocess
import sys

import numpy as np
import openpyxl


def write_iso(path, name, y, interval, first):
    with open(path, "w") as f:
        f.write("Name of the channel".ljust(28) + f":{name}\n")
        f.write("Unit".ljust(28) + ":g\n")
        f.write("Sampling interval".ljust(28) + f":{interval!r}\n")
        f.write("Time of first sample".ljust(28) + f":{first!r}\n")
        f.write("Number of samples".ljust(28) + f":{len(y)}\n")
        for v in y:
            f.write("%.9g\n" % v)


def parse_this(path):
    """T/HIS curve grammar: four label lines, '$' lines are comments, then
    'x y' pairs."""
    lines = open(path, "rb").read().decode("cp1252").split("\r\n")
    pairs = []
    for line in lines[4:]:
        if not line or line.startswith("$"):
            continue
        x, y = line.split()
        pairs.append((float(x), float(y)))
    return lines, pairs


def ztchan(exe, *args):
    return subprocess.run([exe, *args], capture_output=True, text=True)


def main(exe, work):
    failures = []

    def want(cond, what):
        if not cond:
            failures.append(what)

    # Spreadsheet: 10 000 samples at 10 kHz from -0.1 s, every 10th sample.
    a = os.path.join(work, "a.001")
    y = np.sin(np.arange(10000) / 100.0) * 3
    write_iso(a, "Chest acc", y, 0.0001, -0.1)
    xlsx = os.path.join(work, "a.xlsx")
    r = ztchan(exe, "export", a, "--xlsx", xlsx)
    want(r.returncode == 0, f"export --xlsx failed: {r.stderr}")
    wb = openpyxl.load_workbook(xlsx)
    want(wb.sheetnames == ["Zentaro Data"], f"sheets {wb.sheetnames}")
    ws = wb["Zentaro Data"]
    want(ws["A1"].value == "Zentarro Export", f"A1 {ws['A1'].value!r}")
    want(ws["A2"].value == "Title", f"A2 {ws['A2'].value!r}")
    want(ws["B2"].value == "Chest acc", f"B2 {ws['B2'].value!r}")
    want(ws["A8"].value == "Chest acc", f"A8 {ws['A8'].value!r}")
    want(ws["A9"].value == "s" and ws["B9"].value == "g", f"A9/B9 {ws['A9'].value!r} {ws['B9'].value!r}")
    want(ws["A10"].value == "-0.10000" and ws["A10"].data_type == "s", f"A10 {ws['A10'].value!r}")
    want(ws.max_row == 1009, f"last row {ws.max_row}")
    want(ws["A11"].value == "-0.09900", f"A11 {ws['A11'].value!r}")
    want(abs(float(ws["B1009"].value) - float(np.float32(y[9990]))) < 1e-5, f"B1009 {ws['B1009'].value!r}")

    # A 400 Hz channel writes every sample; two channels sit side by side.
    b = os.path.join(work, "b.001")
    write_iso(b, "Slow", np.arange(50) * 0.5, 0.0025, 0.0)
    xlsx2 = os.path.join(work, "ab.xlsx")
    r = ztchan(exe, "export", a, b, "--xlsx", xlsx2)
    want(r.returncode == 0, f"export two failed: {r.stderr}")
    ws = openpyxl.load_workbook(xlsx2)["Zentaro Data"]
    want(ws["B2"].value == "Zentaro Graph", f"two-channel title {ws['B2'].value!r}")
    want(ws["C8"].value == "Slow", f"C8 {ws['C8'].value!r}")
    col_c = [ws.cell(row=r, column=3).value for r in range(10, 10 + 51)]
    want(col_c[49] == "0.12250" and col_c[50] is None, f"400 Hz rows end {col_c[48:]}")

    # T/HIS: 1500 samples at 2 kHz from -0.01 s.
    c = os.path.join(work, "c.001")
    yc = np.cos(np.arange(1500) / 30.0)
    write_iso(c, "Belt", yc, 0.0005, -0.01)
    out = os.path.join(work, "c.dat")
    r = ztchan(exe, "export", c, "--this", out)
    want(r.returncode == 0, f"export --this failed: {r.stderr}")
    raw = open(out, "rb").read()
    want(raw.count(b"\r\n") == raw.count(b"\n"), "line ends are not all CR LF")
    lines, pairs = parse_this(out)
    want(lines[14:17] == ["$NOS_1500", "$SPS_2000", "$TOF_-0.01"], f"lines 15-17 {lines[14:17]}")
    want(len(pairs) == 1500, f"{len(pairs)} pairs")
    want(all(abs(p[1] - q) < 6e-6 for p, q in zip(pairs, yc)), "T/HIS values differ")
    r = ztchan(exe, "dump", out, "--samples", "2")
    want(r.returncode == 0, f"dump of export failed: {r.stderr}")
    want("Number of samples: 1500" in r.stdout, r.stdout)
    want("Sampling interval: 0.0005" in r.stdout, r.stdout)
    want("Time of first sample: -0.01" in r.stdout, r.stdout)
    want("Data source: MTHIS" in r.stdout, r.stdout)

    # Errors: exit 1 naming the file; usage 2; the earlier file survives.
    before = open(out, "rb").read()
    bad = os.path.join(work, "bad.001")
    with open(bad, "w") as f:
        f.write("Number of samples".ljust(28) + ":2\n1\nxyz\n")
    r = ztchan(exe, "export", bad, "--this", out)
    want(r.returncode == 1 and "bad.001:3" in r.stderr, f"bad file: {r.returncode} {r.stderr}")
    want(open(out, "rb").read() == before, "earlier T/HIS file changed")
    r = ztchan(exe, "export", a, b, "--this", out)
    want(r.returncode == 2, f"usage: {r.returncode}")

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
