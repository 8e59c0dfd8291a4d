#!/usr/bin/python3
"""The recorder's end of a pseudo-terminal pair: records every byte it
receives into a transcript and sends scripted replies.

recorder_peer.py PORT TRANSCRIPT [MS:TEXT ...]
TEXT uses Python escapes (\\r, \\n). The peer stops when TRANSCRIPT.stop
exists or after 60 s, and prints "ready" once the port is open.
"""
import os
import sys
import time

import serial

port, transcript = sys.argv[1], sys.argv[2]
script = []
for item in sys.argv[3:]:
    ms, text = item.split(":", 1)
    script.append((int(ms) / 1000.0, text.encode("latin-1").decode("unicode_escape").encode("latin-1")))

s = serial.Serial(port, 9600, bytesize=8, parity="N", stopbits=1, timeout=0.02)
print("ready", flush=True)
start = time.monotonic()
got = bytearray()
with open(transcript, "wb") as out:
    while not os.path.exists(transcript + ".stop") and time.monotonic() - start < 60:
        now = time.monotonic() - start
        while script and script[0][0] <= now:
            s.write(script.pop(0)[1])
            s.flush()
        data = s.read(4096)
        if data:
            out.write(data)
            out.flush()
    # What arrived just before the stop still belongs to the transcript.
    while True:
        data = s.read(4096)
        if not data:
            break
        out.write(data)
        out.flush()
s.close()
