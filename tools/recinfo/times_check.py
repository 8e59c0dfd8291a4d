#!/usr/bin/python3
"""End-to-end check of `recinfo --times`: for every series, a file from
tools/vsffgen.py, then its text and time lines against the generator's
expected text. Usage: times_check.py RECINFO SCRATCH_DIR (TZ applies)."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "..", "vsffgen.py")
CASES = [
    ["--series", "qx", "--frames", "9", "--blocks", "3"],
    ["--series", "t3", "--frames", "4", "--ftim"],
    ["--series", "t3", "--frames", "8", "--blocks", "2", "--ftim"],
    ["--series", "t3", "--frames", "6"],
    ["--series", "vq", "--frames", "6", "--blocks", "2"],
    ["--series", "vq1", "--frames", "5"],
    ["--series", "jo", "--frames", "6", "--width", "32"],
    ["--series", "vd6", "--frames", "6", "--width", "32"],
    ["--series", "z8", "--frames", "6"],
]


def main():
    recinfo, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    bad = 0
    for i, args in enumerate(CASES):
        path = os.path.join(scratch, "times%d_%d.vsf" % (os.getpid(), i))
        subprocess.run([sys.executable, GEN] + args + [path], check=True)
        run = subprocess.run([recinfo, "--times", path], capture_output=True, text=True)
        os.remove(path)
        got = [l for l in run.stdout.splitlines() if l.startswith(("text.", "time."))]
        want = subprocess.run([sys.executable, GEN] + args + ["--expected-times"],
                              capture_output=True, text=True, check=True).stdout.splitlines()
        if run.returncode != 0 or got != want:
            bad += 1
            print("FAIL", " ".join(args), "exit", run.returncode, run.stderr.strip())
            for g, w in zip(got + [""] * len(want), want + [""] * len(got)):
                if g != w:
                    print("  got ", g)
                    print("  want", w)
                    break
    # A frame-time table whose trigger date is no date: the open fails (209).
    path = os.path.join(scratch, "times%d_bad.vsf" % os.getpid())
    subprocess.run([sys.executable, GEN, "--series", "t3", "--frames", "4", "--ftim", "--no-crc",
                    path], check=True)
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        at = [i for i in range(len(data) - 64) if data[i:i + 4] == b"FTIM"
              and data[i + 56:i + 58] == b"\x07\xe8"]
        data[at[0] + 58] = 13
        f.seek(0)
        f.write(data)
    run = subprocess.run([recinfo, "--no-crc", "--times", path], capture_output=True, text=True)
    os.remove(path)
    if run.returncode != 1 or "error 209" not in run.stderr:
        bad += 1
        print("FAIL undatable table: exit", run.returncode, run.stderr.strip())
    print("%d of %d cases differ" % (bad, len(CASES) + 1))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
