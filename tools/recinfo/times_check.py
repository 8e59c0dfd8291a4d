#!/usr/bin/python3
"""End-to-end check of `recinfo --times`: for every series, a file from
tools/vsffgen.py, then its text and time lines against the generator's
expected text; and a raw image file from tools/recinfo_expect.py. recinfo
reads them all in one run per flag.
Usage: times_check.py RECINFO SCRATCH_DIR (TZ applies)."""
import contextlib
import io
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import recinfo_expect  # noqa: E402  (writes the raw image file)
import vsffgen  # noqa: E402  (run in this process: a Python start per case costs more than the case)
CASES = [
    ["--series", "qx", "--frames", "9", "--blocks", "3"],
    ["--series", "qx", "--frames", "9", "--blocks", "3", "--events", "3", "--in-use", "3",
     "--shutter", "4"],
    ["--series", "t3", "--frames", "8", "--blocks", "3", "--events", "7", "--in-use", "4"],
    # Qx exposure timing, each case also with --exposure: by rate (in-use words
    # 3 to 5 and not, shutter codes open, closed and unknown); from the area
    # (byte 58 above 1, exposure timing 2) with event bit 1 set and clear and
    # with a rate unit of 2 or more; burst cycle stamps (event bit 2).
    ["--series", "qx", "--frames", "9", "--blocks", "3", "--in-use", "4", "--shutter", "2"],
    ["--series", "qx", "--frames", "5", "--in-use", "3", "--shutter", "8"],
    ["--series", "qx", "--frames", "4", "--in-use", "5", "--shutter", "-2"],
    ["--series", "qx", "--frames", "4", "--in-use", "5", "--shutter", "9"],
    ["--series", "qx", "--frames", "4", "--in-use", "2", "--shutter", "2"],
    ["--series", "qx", "--frames", "2100", "--in-use", "3", "--shutter", "5"],
    ["--series", "qx", "--frames", "4", "--in-use", "3", "--shutter", "2", "--area58", "3",
     "--mode-flags", "0x40", "--events", "2", "--cycle", "1"],
    ["--series", "qx", "--frames", "4", "--in-use", "3", "--shutter", "2", "--area58", "3",
     "--mode-flags", "0x40", "--events", "4", "--cycle", "1"],
    ["--series", "qx", "--frames", "4", "--in-use", "4", "--shutter", "1", "--area58", "2",
     "--rate-unit", "4", "--mode-flags", "0x60", "--cycle", "2"],
    ["--series", "qx", "--frames", "4", "--in-use", "4", "--shutter", "1", "--area58", "2",
     "--rate-unit", "4", "--mode-flags", "0x60", "--cycle", "2", "--trigger", "4"],
    ["--series", "qx", "--frames", "6", "--blocks", "2", "--in-use", "5", "--shutter", "3",
     "--area58", "2", "--rate-unit", "3", "--mode-flags", "0x40", "--trigger", "0x8000"],
    ["--series", "qx", "--frames", "6", "--blocks", "3", "--in-use", "5", "--shutter", "3",
     "--rate-unit", "4", "--events", "4", "--cycle", "1", "--trigger", "4"],
    ["--series", "qx", "--frames", "6", "--blocks", "3", "--in-use", "5", "--shutter", "3",
     "--rate-unit", "4", "--events", "6", "--cycle", "3", "--trigger", "4"],
    ["--series", "t3", "--frames", "4", "--ftim"],
    ["--series", "t3", "--frames", "8", "--blocks", "2", "--ftim"],
    ["--series", "t3", "--frames", "6"],
    ["--series", "vq", "--frames", "6", "--blocks", "2"],
    ["--series", "vq1", "--frames", "5"],
    # Vq mode flags (straddling, trigger reset, variable rate), time-stamp
    # status, hub time and the timing record that lets the variable rate count.
    ["--series", "vq", "--frames", "6", "--blocks", "2", "--vq-flags", "0x10"],
    ["--series", "vq", "--frames", "6", "--blocks", "2", "--vq-flags", "0x14",
     "--stamp-status", "1"],
    ["--series", "vq", "--frames", "6", "--vq-flags", "0x30", "--vq-rate", "2000",
     "--vfr-divisor", "3", "--vfr-switch", "2"],
    ["--series", "vq", "--frames", "6", "--vq-flags", "0x30", "--vq-rate", "2000",
     "--vfr-divisor", "3", "--vfr-switch", "2", "--timing", "100000000,5000,200,0,1"],
    ["--series", "vq", "--frames", "7", "--vq-flags", "0x20", "--vq-rate", "3",
     "--vfr-divisor", "1", "--vfr-switch", "2", "--hub-time", "0x100000001",
     "--timing", "100000000,5000,200,40,2"],
    ["--series", "vq", "--frames", "6", "--vq-flags", "0x10", "--vfr-divisor", "3",
     "--vfr-switch", "2", "--stamp-status", "1", "--timing", "1,0,0,0,0"],
    ["--series", "vq1", "--frames", "5", "--vq-flags", "0x04", "--hub-time", "90061000123"],
    ["--series", "vq", "--frames", "5", "--vq-rate", "0"],
    # Stamped Vq frames: head times and shutters from the stamps. Block 1 of
    # the first starts with the stamp whose frame crosses the hour; the second
    # has its stamps at the frame ends, a July day of the year before, quarter
    # code 3 (block 1 after the hour: an hour later) and a hub time whose
    # sub-second carries; then day 0; then stamps the reader must not take:
    # no header bit, version 0x00010000, slot 1, a vq2 head without serial.
    ["--series", "vq", "--frames", "8", "--blocks", "2", "--version", "0x10001",
     "--word36", "1", "--stamp-day", "2,3,0"],
    ["--series", "vq1", "--frames", "12", "--blocks", "2", "--version", "0x10001",
     "--word36", "5", "--stamp-day", "200,22,3", "--hub-time", "90061999500"],
    ["--series", "vq", "--frames", "3", "--version", "0x10002", "--word36", "1",
     "--stamp-day", "0,0,1", "--hub-time", "3599999999"],
    ["--series", "vq", "--frames", "3", "--version", "0x10001", "--stamp-day", "2,3,0"],
    ["--series", "vq", "--frames", "3", "--word36", "1", "--stamp-day", "2,3,0"],
    ["--series", "vq", "--frames", "3", "--version", "0x10001", "--word36", "1",
     "--word40", "0x10", "--stamp-day", "2,3,0"],
    ["--series", "vq", "--frames", "3", "--version", "0x10001", "--word36", "1",
     "--device", "vq2", "--stamp-day", "2,3,0"],
    # The Vq timing model (each Vq case also runs with --exposure): frame
    # periods that round to half a microsecond below frame 0; an odd rate
    # while straddling; trigger reset with a timing record and a PLY0; an
    # exposure count above 2**31 ns; a vq6 head; a variable rate whose
    # switch frame lies far back, so frames land in summer and a microsecond
    # rounds up through standard time; and stamped frames whose block texts
    # come from the model while the frames come from their stamps.
    ["--series", "vq", "--frames", "5", "--vq-rate", "400000"],
    ["--series", "vq", "--frames", "7", "--vq-flags", "0x10", "--vq-rate", "1001",
     "--timing", "100000000,5000,200,0,3"],
    ["--series", "vq1", "--frames", "6", "--blocks", "2", "--ply0", "--vq-flags", "0x05",
     "--vq-rate", "3", "--timing", "70000000,7001,33,0,1"],
    ["--series", "vq", "--frames", "4", "--timing", "1,3,0,0,1"],
    ["--series", "vq", "--frames", "4", "--device", "vq6", "--vq-rate", "2000"],
    ["--series", "vq", "--frames", "5", "--vq-flags", "0x21", "--vq-rate", "1",
     "--vfr-divisor", "65535", "--vfr-switch", "0xFFFFFF00", "--timing", "100000000,5000,0,1,1"],
    ["--series", "vq", "--frames", "4", "--version", "0x10001", "--word36", "1",
     "--stamp-day", "2,3,0", "--vq-flags", "0x10", "--timing", "100000000,5000,200,0,3"],
    # Trigger mode 4 (recording methods 6 to 8): block texts from the model
    # also without --exposure, frames counted from the trigger frame, the
    # variable rate off (so the straddling flag counts); without a timing
    # record, with one and a PLY0, and with entry 0's in-use word 2 (enough
    # outside trigger mode 4, too small in it: zero model times). The Vq2
    # timing class of both camera-head kinds: counting frames past the switch
    # frame of a variable rate by their number alone (on a vq6 device, which
    # the head kind overrides), straddling with a timing record, in trigger
    # mode 4, and with stamps in slot 2 of head kind 2's four-stamp area.
    ["--series", "vq", "--frames", "6", "--blocks", "2", "--rec-method", "6", "--in-use", "3",
     "--vq-flags", "0x20", "--vfr-divisor", "3", "--vfr-switch", "2"],
    ["--series", "vq1", "--frames", "6", "--blocks", "2", "--ply0", "--rec-method", "7",
     "--in-use", "3", "--vq-flags", "0x30", "--vq-rate", "2000", "--vfr-divisor", "3",
     "--vfr-switch", "2", "--timing", "100000000,5000,200,0,1"],
    ["--series", "vq", "--frames", "4", "--rec-method", "8", "--in-use", "2"],
    ["--series", "vq", "--frames", "6", "--head-kind", "1", "--device", "vq6", "--vq-flags", "0x20",
     "--vq-rate", "2000", "--vfr-divisor", "3", "--vfr-switch", "2",
     "--timing", "100000000,5000,200,0,1"],
    ["--series", "vq", "--frames", "6", "--head-kind", "2", "--vq-flags", "0x10",
     "--vq-rate", "1001", "--timing", "100000000,5000,200,0,3"],
    ["--series", "vq", "--frames", "5", "--blocks", "2", "--head-kind", "1", "--rec-method", "6",
     "--in-use", "3", "--timing", "100000000,5000,200,40,2"],
    ["--series", "vq", "--frames", "4", "--blocks", "2", "--head-kind", "2", "--rec-method", "6",
     "--in-use", "4", "--version", "0x10001", "--word36", "1", "--word40", "0x20",
     "--stamp-day", "2,3,0"],
    ["--series", "jo", "--frames", "6", "--width", "32"],
    ["--series", "vd6", "--frames", "6", "--width", "32"],
    ["--series", "z8", "--frames", "6"],
]


def expected_times(args):
    """The generator's --expected-times lines for ARGS."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        if vsffgen.main(args + ["--expected-times"]) != 0:
            raise RuntimeError("vsffgen.py --expected-times " + " ".join(args) + " failed")
    return out.getvalue().splitlines()


def raw_expected(first, last):
    """A raw image file records no time: its texts are the empty times of a
    single block over the file's frame range, and it has no frame times."""
    empty_long, empty_compact = "----/--/-- --:--:-- --- ---", "------------ --- ---"
    entry = "1/0 %s %d..%d" % (empty_compact, first, last)
    texts = [("RecordedTimeTextEx.0", empty_long), ("RecordedStampTextEx.0", empty_long),
             ("RecordedTimeText.0", empty_long), ("RecordedStampText.0", empty_compact),
             ("BlockTimeListText", "0"), ("BlockRecordListText", "0"),
             ("BlockRangeListText", entry), ("BlockRecordListText2", "0"),
             ("BlockTimeListText2", "0"), ("BlockPlayListText", "0"),
             ("BlockOffsetRangeText", entry),
             ("TriggerTimeListText", "1/0 " + empty_compact),
             ("EventFrameListText", ""), ("EventInfoText", "0/"), ("SyncStatusText", "")]
    texts += [(name, "") for name in ("CameraSyncText", "CamHeadDrpPortText", "CamHeadTypeText",
                                      "CamHeadNoText", "FrameStraddlingText",
                                      "VariableFrameRateText", "CameraTimeTypeText")]
    return ["text.%s=%s" % t for t in texts]


def reports(recinfo, flag, paths):
    """recinfo --times FLAG over all PATHS in one run (a start per file costs
    more than its report): {path: (status, text and time lines)}, and what
    it wrote on stderr."""
    run = subprocess.run([recinfo, "--times"] + flag + paths, capture_output=True, text=True)
    out, path, lines = {}, None, []
    for line in run.stdout.splitlines():
        if line.startswith("file="):
            path, lines = line[5:], []
        elif line.startswith("status=") and path is not None:
            out[path] = (int(line[7:]), lines)
            path = None
        elif line.startswith(("text.", "time.")):
            lines.append(line)
    return out, run.stderr.strip()


def main():
    recinfo, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    # One file per case, read with each flag the series has; and a raw image
    # file (which records no time) with both.
    files = []
    for i, args in enumerate(CASES):
        path = os.path.join(scratch, "times%d_%d.vsf" % (os.getpid(), i))
        if vsffgen.main(args + [path]) != 0:
            raise RuntimeError("vsffgen.py " + " ".join(args) + " failed")
        files.append((path, args))
    raw = os.path.join(scratch, "times%d_raw.raw" % os.getpid())
    recinfo_expect.write_raw(raw)
    raw_want = raw_expected(100, 104)  # the frames write_raw stores
    bad = runs = 0
    for flag in ([], ["--exposure"]):
        cases = [(p, a) for p, a in files if not flag or a[1] in ("qx", "t3", "vq", "vq1")]
        got_all, errors = reports(recinfo, flag, [p for p, _ in cases] + [raw])
        for path, args in cases + [(raw, None)]:
            runs += 1
            status, got = got_all.get(path, (None, []))
            want = raw_want if args is None else expected_times(args + flag)
            if status != 0 or got != want:
                bad += 1
                print("FAIL", "raw" if args is None else " ".join(args), " ".join(flag), "exit", status, errors)
                if args is None:
                    print("\n".join("  got  " + g for g in got))
                for g, w in zip(got + [""] * len(want), want + [""] * len(got)):
                    if g != w:
                        print("  got ", g)
                        print("  want", w)
                        break
    for path, _ in files:
        os.remove(path)
    os.remove(raw)
    print("%d of %d cases differ" % (bad, runs))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
