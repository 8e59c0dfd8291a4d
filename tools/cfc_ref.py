#!/usr/bin/python3
"""Reference CFC filter, step by step in numpy.longdouble, and the checks of
`ztchan cfc` against it and against scipy.signal.freqz.

usage: cfc_ref.py check ZTCHAN WORKDIR     (exit 0 when every check holds)
"""
import os
import subprocess
import sys

import numpy as np
from scipy import optimize, signal

L = np.longdouble
TWO_PI = L("6.283185307179586")
K = L("2.0775")


def coefficients(rate, cfc):
    rate = L(np.float32(rate))
    cfc = L(np.float32(cfc))
    T = L(1) / rate
    wd = TWO_PI * cfc * K
    wa = np.sin(wd * T / 2) / np.cos(wd * T / 2)
    sq2 = np.sqrt(L(2))
    D = 1 + sq2 * wa + wa * wa
    a0 = wa * wa / D
    b1 = -2 * (wa * wa - 1) / D
    b2 = (-1 + sq2 * wa - wa * wa) / D
    return wa, a0, 2 * a0, a0, b1, b2


def cfc_filter(y, rate, cfc):
    """Forward pass from A[1], A[0] with the 1e-7 flush of the state, backward
    pass from zeros, over the 3N reflected extension; float32 output."""
    y = [L(np.float32(v)) for v in y]
    n = len(y)
    if n == 0:
        return np.zeros(0, np.float32)
    _, a0, a1, a2, b1, b2 = coefficients(rate, cfc)
    m = 3 * n
    A = [L(0)] * m
    for i in range(n):
        v = y[i]
        w = y[i + 1] if i + 1 < n else v
        A[n + i] = v
        A[n - 1 - i] = 2 * v - w
        A[m - 1 - i] = 2 * v - w
    B = [L(0)] * m
    B[0], B[1] = A[0], A[1]
    y1, y2 = A[1], A[0]
    for i in range(2, m):
        B[i] = a0 * A[i] + a1 * A[i - 1] + a2 * A[i - 2] + b1 * y1 + b2 * y2
        y2 = y1
        y1 = B[i]
        if abs(B[i]) < L("1e-7"):
            y1 = L(0)
    C = [L(0)] * m
    for k in range(m - 3, -1, -1):
        C[k] = a0 * B[k] + a1 * B[k + 1] + a2 * B[k + 2] + b1 * C[k + 1] + b2 * C[k + 2]
    return np.array([np.float32(C[n + i]) for i in range(n)], dtype=np.float32)


def write_iso(path, y, interval, first=0.0):
    with open(path, "w") as f:
        f.write("Name of the channel".ljust(28) + ":oracle\n")
        f.write("Unit".ljust(28) + ":g\n")
        f.write("Sampling interval".ljust(28) + f":{interval!r}\n")
        f.write("Time of first sample".ljust(28) + f":{first!r}\n")
        f.write("Number of samples".ljust(28) + f":{len(y)}\n")
        for v in y:
            f.write("%.9g\n" % np.float32(v))


def run_cfc(ztchan, path, cls):
    out = subprocess.run([ztchan, "cfc", path, "--class", str(cls)], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"ztchan cfc {path} failed: {out.stderr}")
    return np.array([float(line.split()[1]) for line in out.stdout.splitlines()], dtype=np.float64)


def check(ztchan, work):
    failures = []
    rate = 10000.0

    wa, a0, _, _, b1, b2 = coefficients(rate, 60)
    for name, got, want in (("wa", wa, 0.0391799820), ("a0", a0, 0.00145236747),
                            ("b1", b1, 1.88934322), ("b2", b2, -0.895152694)):
        if abs(float(got) - want) > 5e-9 * max(1.0, abs(want)):
            failures.append(f"coefficient {name}: {float(got)!r} != {want}")

    rng = np.random.default_rng(7)
    t = np.arange(3000) / rate
    step = np.where(t >= 0.1, 50.0, 0.0) + rng.normal(0, 1.5, t.size)
    path = os.path.join(work, "step.001")
    write_iso(path, step, 0.0001)
    y32 = step.astype(np.float32)
    for cls in (60, 180, 600, 1000):
        ref = cfc_filter(y32, rate, cls).astype(np.float64)
        got = run_cfc(ztchan, path, cls)
        err = np.max(np.abs(got - ref)) if got.size == ref.size else np.inf
        tol = 1e-6 * np.max(np.abs(ref))
        print(f"CFC {cls}: max |ztchan - ref| = {err:.3g} (tolerance {tol:.3g})")
        if not err <= tol:
            failures.append(f"noisy step CFC {cls}: error {err}")

    for n in (1, 3):
        y = np.array([2.5, -1.0, 4.0][:n], dtype=np.float32)
        path = os.path.join(work, f"short{n}.001")
        write_iso(path, y, 0.0001)
        ref = cfc_filter(y, rate, 60).astype(np.float64)
        got = run_cfc(ztchan, path, 60)
        tol = 1e-6 * max(1.0, np.max(np.abs(ref)))
        print(f"{n} samples: ztchan {got.tolist()} ref {ref.tolist()}")
        if got.size != n or np.max(np.abs(got - ref)) > tol:
            failures.append(f"{n}-sample channel: {got} != {ref}")

    # Steady sines through CFC 60: the two passes lose |H|^2 of one pass.
    _, a0, a1, a2, b1, b2 = coefficients(rate, 60)
    bz = [float(a0), float(a1), float(a2)]
    az = [1.0, -float(b1), -float(b2)]

    def loss_db(f):
        _, h = signal.freqz(bz, az, worN=[f], fs=rate)
        return 20 * np.log10(abs(h[0]) ** 2)

    tt = np.arange(20000) / rate
    mid = slice(5000, 15000)
    for f, want in ((6.0, -0.0000), (100.0, -3.008), (200.0, -17.67)):
        x = np.sin(2 * np.pi * f * tt)
        path = os.path.join(work, f"sine{int(f)}.001")
        write_iso(path, x, 0.0001)
        got = run_cfc(ztchan, path, 60)
        basis = np.column_stack([np.sin(2 * np.pi * f * tt[mid]), np.cos(2 * np.pi * f * tt[mid])])
        amp_in = np.hypot(*np.linalg.lstsq(basis, x.astype(np.float32)[mid], rcond=None)[0])
        amp_out = np.hypot(*np.linalg.lstsq(basis, got[mid], rcond=None)[0])
        measured = 20 * np.log10(amp_out / amp_in)
        expected = loss_db(f)
        print(f"{f:g} Hz: measured {measured:.4f} dB, freqz {expected:.4f} dB, stated {want}")
        if abs(measured - expected) > 0.02 or abs(expected - want) > 0.01:
            failures.append(f"sine {f} Hz: measured {measured}, freqz {expected}, stated {want}")

    for cls, want, tol in ((60, 100.02, 0.01), (600, 1018.2, 0.1)):
        _, a0, a1, a2, b1, b2 = coefficients(rate, cls)
        bz = [float(a0), float(a1), float(a2)]
        az = [1.0, -float(b1), -float(b2)]

        def g(f):
            _, h = signal.freqz(bz, az, worN=[f], fs=rate)
            return abs(h[0]) ** 2 - 1 / np.sqrt(2)

        f3 = optimize.brentq(g, 1.0, 4000.0)
        print(f"CFC {cls}: half-power frequency {f3:.3f} Hz")
        if abs(f3 - want) > tol:
            failures.append(f"half-power CFC {cls}: {f3} != {want}")

    for line in failures:
        print("FAIL " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] != "check":
        print(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[2], sys.argv[3]))
