#!/usr/bin/python3
"""Independent reader and writer of tag files (.vpf): 260-byte records of a
little-endian int32 category, a length byte and 255 phrase bytes, written
from the published layout with Python's struct module.

  vpf.py make OUT JSON [STRAY]   write [[category, phrase], ...] (cp1252),
                                 then STRAY extra bytes of garbage
  vpf.py dump FILE               print the records as JSON; exit 1 when a
                                 record has non-zero bytes past its phrase
                                 or the file is not whole records
"""
import json
import struct
import sys

SIZE = 260


def make(out, records, stray):
    with open(out, "wb") as f:
        for cat, phrase in records:
            b = phrase.encode("cp1252")[:255]
            f.write(struct.pack("<iB", cat, len(b)) + b + bytes(255 - len(b)))
        f.write(bytes((i * 37 + 11) & 0xFF for i in range(stray)))


def dump(path):
    data = open(path, "rb").read()
    if len(data) % SIZE:
        print("length %d is not whole records" % len(data), file=sys.stderr)
        return 1
    out, bad = [], False
    for off in range(0, len(data), SIZE):
        cat, n = struct.unpack_from("<iB", data, off)
        phrase = data[off + 5:off + 5 + n]
        if any(data[off + 5 + n:off + SIZE]):
            bad = True
        out.append([cat, phrase.decode("cp1252")])
    print(json.dumps(out))
    return 1 if bad else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "make":
        make(argv[2], json.loads(argv[3]), int(argv[4]) if len(argv) > 4 else 0)
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        return dump(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
