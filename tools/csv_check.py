#!/usr/bin/python3
"""Reads a measurement CSV file with Python's csv module and compares it.

  csv_check.py FILE EXPECTED.json
EXPECTED is a JSON list of rows, each a list of fields. Exit 0 when the file
is UTF-8, every line ends with CR LF, and its rows equal EXPECTED.
"""
import csv
import io
import json
import sys


def main(argv):
    raw = open(argv[1], "rb").read()
    text = raw.decode("utf-8")
    lines = text.split("\r\n")
    if lines[-1] != "" or any("\n" in l or "\r" in l for l in lines[:-1]):
        print("not CR LF lines", file=sys.stderr)
        return 1
    rows = list(csv.reader(io.StringIO(text, newline="")))
    want = json.load(open(argv[2], encoding="utf-8"))
    if rows != want:
        for i, (a, b) in enumerate(zip(rows, want)):
            if a != b:
                print("row", i, a, "!=", b, file=sys.stderr)
        if len(rows) != len(want):
            print("rows", len(rows), "expected", len(want), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
