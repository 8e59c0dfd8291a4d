#!/usr/bin/python3
"""An independent reader of movie sets: prints "movie|label|value" for every
line after the first, and "count|N" for the first.

    check_mii.py FILE
"""
import sys


def main():
    raw = open(sys.argv[1], "rb").read()
    if b"\n" in raw.replace(b"\r\n", b""):
        sys.exit("line ends are not CR LF")
    lines = raw.decode("cp1252").split("\r\n")
    if lines[-1] == "":
        lines.pop()
    for i, line in enumerate(lines):
        if len(line) < 29 or line[28] != ":":
            sys.exit("line %d: no colon in column 29: %r" % (i + 1, line))
        key, value = line[:28].rstrip(), line[29:]
        if i == 0:
            if key != "Number of movies":
                sys.exit("first key %r" % key)
            print("count|" + value)
            continue
        label, _, number = key.rpartition(" ")
        print("%s|%s|%s" % (number, label.rstrip(), value))


if __name__ == "__main__":
    main()
