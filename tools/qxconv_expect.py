#!/usr/bin/python3
"""The lines `qxconv times` prints for a recording of vsffgen.py, from the text
vsffgen.py --expected-times writes (the lines of `recinfo --times`).

usage: qxconv_expect.py [--accuracy A] [--frame-time K] -- VSFFGEN-ARGUMENTS

Each member takes its text from the formatter the converter object routes it
to: the recorded time of block 0 (the long form for Qx), the block texts of
the series (the fine forms for Qx at accuracy 1), and per frame the frame
time of GetFrameTime2 (Qx and Vq only; the others leave the text and answer
-1/-1), the three texts of GetFrameTime (recordings with the extension
record), the time-stamp status and the stamp length. Trigger mode 4 is not
modelled: the client's frame numbers there are not the file's.
"""
import argparse
import contextlib
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vsffgen  # noqa: E402


def expected_times(gen_args, exposure):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        rc = vsffgen.main(gen_args + ["--expected-times"] + (["--exposure"] if exposure else []))
    if rc:
        raise SystemExit(rc)
    texts, times = {}, []
    for line in out.getvalue().splitlines():
        key, _, value = line.partition("=")
        if key.startswith("text."):
            texts[key[5:]] = value
        elif key.startswith("time."):
            _, b, f = key.split(".")
            times.append((int(b), int(f), value))
    return texts, times


def options(gen_args):
    ap = argparse.ArgumentParser(add_help=False)
    ap.add_argument("--series")
    ap.add_argument("--device")
    ap.add_argument("--pixel-bits", type=lambda s: int(s, 0), default=12)
    ap.add_argument("--version", type=lambda s: int(s, 0), default=0x10000)
    ap.add_argument("--word36", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--stamp-day")
    ap.add_argument("--stamp-status", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--head-kind", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--rec-method", type=lambda s: int(s, 0))
    a, _ = ap.parse_known_args(gen_args)
    return a


def lines(gen_args, accuracy, frame_time):
    a = options(gen_args)
    s = a.series
    if s == "z8" or (s in ("vq", "vq1") and a.rec_method in (6, 7, 8)):
        raise SystemExit("qxconv_expect.py: Z8 and trigger mode 4 are not modelled")
    texts, times = expected_times(gen_args, frame_time != 0)
    device = (a.device or vsffgen.DEVICES[s]).encode("latin-1")[:4].ljust(4, b" ")
    qx, t3, vq = s == "qx", s == "t3", s in ("vq", "vq1")
    ext = t3 and device == b"vqe3"
    fine = qx and accuracy == 1
    stamped = vq and a.version >= 0x10001 and a.word36 & 1 and a.stamp_day is not None
    size = a.pixel_bits * 64 // 8 if stamped and a.head_kind != 2 else 0

    out = ["RecordedTime=" + texts["RecordedTimeTextEx.0" if qx else "RecordedTimeText.0"]]
    if vq:
        info, play = texts["BlockInfoText"], texts["BlockPlayRangeText"]
    elif t3:
        info, play = texts["T3BlockInfoText"], texts["T3BlockPlayRangeText"]
    else:
        info = texts["BlockRecordListText2" if fine else "BlockRecordListText"]
        play = texts["BlockPlayListText2" if fine else "BlockPlayListText"]
    out += ["BlockInfo=" + info, "BlockPlayRange=" + play]
    for b, f, value in times:
        if qx:
            first, second = value.split(" | ")
            text = second if fine else first
        elif vq:
            text = value
        else:
            text = " -1/-1"  # the text stays as passed: none
        three = value if ext else " |  | "
        status = 0
        if stamped:
            # Generated stamps carry a zero status word and record nibble.
            status = (1 if a.stamp_status else 0) | 16 | 32
        out.append("time.%d.%d=%s | %s | status %d | stamp %d" % (b, f, text, three, status, size))
    return out


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if "--" not in argv:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    k = argv.index("--")
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--accuracy", type=int, default=0)
    ap.add_argument("--frame-time", type=int, default=0)
    a = ap.parse_args(argv[:k])
    sys.stdout.write("\n".join(lines(argv[k + 1:], a.accuracy, a.frame_time)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
