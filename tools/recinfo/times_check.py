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
    print("%d of %d cases differ" % (bad, len(CASES)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
