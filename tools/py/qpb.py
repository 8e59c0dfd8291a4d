#!/usr/bin/python3
"""Independent reader and writer of batch-job files (.qpb), from the published
layout with Python's struct module: jobs end to end, each the 8378-byte video
state, a signed 32-bit little-endian step count n and n 2465-byte adjustment
records.

    qpb.py dump FILE        print every job as JSON (offset, size, state, steps);
                            exit 1 with the reason when a job is damaged
    qpb.py names FILE       print the output file name (offset 5422) of each job
    qpb.py make OUT JSON    write jobs from [{"state": {field: value},
                            "steps": [{adjustment fields}, ...]}, ...]; state
                            field names are those of videostate.py dump
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import videostate  # noqa: E402
import adjrec  # noqa: E402

STATE = videostate.SIZE
STEP = adjrec.SIZE


def encode_state(values):
    rec = bytearray(STATE)
    known = {name: (off, fmt) for name, off, fmt in videostate.fields()}
    for name, v in values.items():
        if name not in known:
            raise KeyError("unknown state field " + name)
        off, fmt = known[name]
        if fmt == "s":
            b = v.encode("cp1252")[:255]
            rec[off] = len(b)
            rec[off + 1:off + 1 + len(b)] = b
        else:
            struct.pack_into(fmt, rec, off, v)
    return bytes(rec)


def jobs(data):
    """Yields (offset, state bytes, [step bytes]); raises ValueError on damage."""
    at = 0
    k = 0
    while at < len(data):
        k += 1
        left = len(data) - at
        if left < STATE + 4:
            raise ValueError("job %d is cut short (%d bytes)" % (k, left))
        (n,) = struct.unpack_from("<i", data, at + STATE)
        if n < 0 or n * STEP > left - STATE - 4:
            raise ValueError("job %d is damaged: %d steps" % (k, n))
        steps = [data[at + STATE + 4 + i * STEP:at + STATE + 4 + (i + 1) * STEP] for i in range(n)]
        yield at, data[at:at + STATE], steps
        at += STATE + 4 + n * STEP


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd = argv[1]
    if cmd in ("dump", "names"):
        with open(argv[2], "rb") as fh:
            data = fh.read()
        out = []
        try:
            for at, state, steps in jobs(data):
                fields = dict(videostate.decode(state))
                if cmd == "names":
                    print(fields["camera_batch_file"])
                else:
                    out.append({"offset": at, "size": STATE + 4 + STEP * len(steps), "state": fields,
                                "steps": [adjrec.parse(s) for s in steps]})
        except ValueError as e:
            if cmd == "dump":
                print(json.dumps(out, indent=1))
            print("qpb.py: %s" % e, file=sys.stderr)
            return 1
        if cmd == "dump":
            print(json.dumps(out, indent=1))
        return 0
    if cmd == "make" and len(argv) == 4:
        wanted = json.loads(argv[3])
        data = bytearray()
        for job in wanted:
            data += encode_state(job.get("state", {}))
            steps = job.get("steps", [])
            data += struct.pack("<i", len(steps))
            for s in steps:
                data += adjrec.build(s)
        with open(argv[2], "wb") as fh:
            fh.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
