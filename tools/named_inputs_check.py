#!/usr/bin/python3
"""Every command-line tool handed something other than a regular file where it
reads a named file (a folder, a FIFO, a device) refuses it in a line that names
the file and ends with its file-error status: never an abort, a sanitizer
report, a hang on the FIFO or a stack of lines.

A recording cut short inside its frames: every tool that reads a frame names
the file and says the file ends before that frame.

An output that cannot be written (a file-size limit stands in for a full
disk): every tool that writes one names it with the system's reason, in its
own failure status.

usage: named_inputs_check.py SCRATCH NAME=PATH...  (tool names to their programs;
QX_MODULE names the converter module, which zregsvr registers)
"""
import errno
import os
import shutil
import signal
import subprocess
import sys

SCRATCH = sys.argv[1]
TOOLS = dict(a.split("=", 1) for a in sys.argv[2:])

# Tool, arguments ({F} the named input, {D} a scratch folder for outputs),
# the status of a file error, the input's extension (readers choose by it) and
# what is handed in: a folder, a FIFO with no writer. A tool missing from this
# build is skipped.
BOTH = ("folder", "fifo")
NAMED_INPUTS = [
    ("recinfo", ["{F}"], 1, ".vsf", BOTH),
    ("recinfo", ["{F}"], 1, ".mag", BOTH),
    ("reccat", ["{F}", "0", "0"], 1, ".vsf", BOTH),
    ("vsffdump", ["{F}"], 1, ".vsf", BOTH),
    ("vsffedit", ["{F}", "--shift", "1"], 1, ".vsf", BOTH),
    ("qxconv", ["info", "{F}"], 2, ".vsf", BOTH),
    ("qxconv", ["dump", "{F}", "--out", "{D}/x.bmp"], 2, ".vsf", BOTH),
    ("fcconv", ["{F}", "--frame", "0", "--out", "{D}/x.bmp"], 1, ".vsf", BOTH),
    ("zframe", ["{F}", "--info"], 1, ".qkf", BOTH),
    ("zframe", ["{F}", "--info"], 1, ".cine", BOTH),
    ("zframe", ["{F}", "--info"], 1, ".avi", BOTH),
    ("zframe", ["{F}", "--info", "--single"], 1, ".bmp", BOTH),
    ("zttrack", ["{F}", "--point", "quad@4,4"], 1, ".qkf", BOTH),
    ("zdesk", ["dump", "{F}"], 1, ".zdt", BOTH),
    ("krd_develop", ["--key", "1", "--w", "4", "--h", "4", "--in", "{F}", "--out", "{D}/x.bmp"], 1, ".s16", BOTH),
    ("pxgen", ["{D}/t.db", "--fields", "A:I", "--rows", "{F}"], 1, ".csv", BOTH),
    ("ztchan", ["dump", "{F}"], 1, ".001", BOTH),
    ("ztchan", ["dat", "{F}"], 1, ".dat", BOTH),
    ("ztchan", ["cfc", "{F}", "--class", "1"], 1, ".001", BOTH),
    ("ztchan", ["export", "{F}", "--this", "{D}/x.dat"], 1, ".001", BOTH),
    # A folder is a test folder to ztreport: only the FIFO is wrong there.
    ("ztreport", ["tree", "{F}"], 1, ".mme", ("fifo",)),
    ("ztreport", ["tree", "{F}"], 1, ".dvr", ("fifo",)),
    ("ztreport", ["load", "{F}", "1"], 1, ".mme", ("fifo",)),
    ("zbatch", ["list", "{F}"], 1, ".bat", BOTH),
    ("zbatch", ["run", "{F}"], 1, ".bat", BOTH),
    ("zen-adjust", ["{F}", "{D}/x.png", "--op", "1"], 1, ".bmp", BOTH),
    ("zen-adjust", ["--ptf", "{F}", "--list"], 1, ".ptf", BOTH),
    ("zen-adjust", ["--kernels", "{F}", "--list"], 1, ".ptf", BOTH),
    ("zen-adjust", ["{D}/in.bmp", "{D}/x.png", "--record", "{F}"], 1, ".rec", BOTH),
    ("kzvcrc", ["{F}"], 1, ".vsf", BOTH),
    ("zregsvr", ["{F}"], 1, ".so", BOTH),
    ("zregsvr", ["-u", "{F}"], 1, ".so", BOTH),
]

FAULTS = ("Sanitizer", "runtime error", "terminate called", "std::bad_alloc", "Aborted", "core dumped")


def run(cmd, env, timeout=120, preexec=None):
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env, start_new_session=True, preexec_fn=preexec)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, "", ""
    return p.returncode, err.decode("utf-8", "replace"), out.decode("utf-8", "replace")


def environment(home):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env["ZENTARO_REGISTRY"] = os.path.join(home, "reg.db")
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def check_named_inputs(env, work, failures):
    out = os.path.join(work, "out")
    os.makedirs(work)
    for tool, args, status, ext, kinds in NAMED_INPUTS:
        if tool not in TOOLS:
            continue
        for kind in kinds:
            named = os.path.join(work, f"a {kind}{ext}")
            if not os.path.lexists(named):
                os.makedirs(named) if kind == "folder" else os.mkfifo(named)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            if "{D}/in.bmp" in args:
                write_bmp(os.path.join(out, "in.bmp"))
            argv = [TOOLS[tool]] + [a.replace("{F}", named).replace("{D}", out) for a in args]
            rc, err, dump = run(argv, env)
            what = f"{tool} {' '.join(args)} on a {kind}{ext}"
            lines = [l for l in err.splitlines() if l.strip()]
            left = sorted(set(os.listdir(out)) - {"in.bmp"})
            if rc is None:
                failures.append(f"{what}: still running after 120 s")
            elif rc != status:
                failures.append(f"{what}: exit {rc}, expected {status}: {err.strip()[:400]}")
            elif any(f in err for f in FAULTS):
                failures.append(f"{what}: {err.strip()[:400]}")
            # A dumping tool (zdesk) reports on its output, as its error line.
            elif not any(named in l for l in lines + dump.splitlines()):
                failures.append(f"{what}: no line names the file: {err.strip()[:400]}")
            elif len(lines) > 2:
                failures.append(f"{what}: {len(lines)} lines: {err.strip()[:400]}")
            elif left:
                failures.append(f"{what}: wrote {left}")


def write_bmp(path, side=2):
    """A side x side black 24-bit picture."""
    row = bytes((side * 3 + 3) // 4 * 4)
    pixels = row * side
    header = b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + side.to_bytes(4, "little") + side.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) + len(pixels).to_bytes(4, "little") + bytes(16)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


# Tool, arguments ({R} the recording, {N} the frame past the cut, {D} the
# output folder) and the status of the failure.
# (The converter object keeps its current frame inside the frames present, so
# qxconv and qxdlg never ask for one past the cut; qxconv's own tests cut a
# recording without a pre-trigger part.)
CUT_SHORT = [
    ("reccat", ["{R}", "0", "{N}"], 1),
    ("vsffedit", ["{R}", "--shift", "1", "--frame", "{N}"], 1),
    ("fcconv", ["{R}", "--frame", "{N}", "--out", "{D}/x.bmp"], 1),
]


def said_as_expected(failures, what, rc, status, err, expected, usage_is_fault=False):
    """The tool failed with `status` and said `expected`, and nothing of a
    crash or sanitizer; otherwise the failure is recorded and False returned."""
    if rc != status:
        failures.append(f"{what}: exit {rc}, expected {status}: {err.strip()[:400]}")
    elif expected not in err:
        failures.append(f"{what}: no '{expected}': {err.strip()[:400]}")
    elif any(f in err for f in FAULTS) or (usage_is_fault and "usage" in err):
        failures.append(f"{what}: {err.strip()[:400]}")
    else:
        return True
    return False


def check_cut_short(env, work, failures):
    if "vsffgen" not in TOOLS:
        return
    os.makedirs(work)
    rec = os.path.join(work, "cut short.vsf")
    out = os.path.join(work, "out")
    for tool, args, status in CUT_SHORT:
        if tool not in TOOLS:
            continue
        # A fresh recording each time (vsffedit may write), cut inside its
        # frame data: of frames -5..4, -2 on are not in the file.
        rc, err, _ = run([TOOLS["vsffgen"], "--series", "qx", "--width", "64", "--height", "48", "--frames", "10", rec],
                      env)
        if rc != 0:
            failures.append(f"vsffgen failed: {err}")
            return
        os.truncate(rec, os.path.getsize(rec) // 2)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        argv = [TOOLS[tool]] + [a.replace("{R}", rec).replace("{N}", "4").replace("{D}", out) for a in args]
        rc, err, _ = run(argv, env)
        what = f"{tool} {' '.join(args)} on a recording cut short"
        expected = f"{rec}: file ends before frame 4"
        if said_as_expected(failures, what, rc, status, err, expected) and os.listdir(out):
            failures.append(f"{what}: wrote {os.listdir(out)}")


# Tool, arguments ({D} the output folder, {R} a recording) and the status of
# the failure: each writes its output where a write fails (a file-size limit
# stands in for a full disk), and must name the file it could not write with
# the system's reason, in its own failure status.
WRITE_FAILS = [
    ("krd_develop", ["--key", "1", "--synthetic", "ramp", "--out", "{D}/k.bmp"], 1, "k.bmp"),
    ("fcconv", ["--synthetic", "qx10:64x16:ramp", "--out", "{D}/f.bmp"], 1, "f.bmp"),
    ("fcconv", ["--synthetic", "qx10:64x16:ramp", "--out", "{D}/f.bmp", "--raw-out", "{D}/f.s16"], 1, "f.s16"),
    ("zen-adjust", ["{D}/in.bmp", "{D}/z.bmp", "--op", "1"], 1, "z.bmp"),
    ("zen-adjust", ["{D}/in.bmp", "{D}/z.tif", "--op", "1"], 1, "z.tif"),
    ("zen-adjust", ["--op", "1", "--write-record", "{D}/z.rec"], 1, "z.rec"),
    ("qxconv", ["write", "{R}", "{D}/copy.vsf", "-5", "4"], 2, "copy.vsf"),
]
WRITE_LIMIT = 1024  # bytes: every output above is larger


def limit_writes():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (WRITE_LIMIT, WRITE_LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def check_write_failures(env, work, failures):
    os.makedirs(work)
    out = os.path.join(work, "out")
    rec = os.path.join(work, "rec.vsf")
    if "vsffgen" in TOOLS:
        run([TOOLS["vsffgen"], "--series", "qx", "--width", "64", "--height", "16", rec], env)
    reason = os.strerror(errno.EFBIG)
    for tool, args, status, name in WRITE_FAILS:
        if tool not in TOOLS or ("{R}" in args and not os.path.exists(rec)):
            continue
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        write_bmp(os.path.join(out, "in.bmp"), 32)
        argv = [TOOLS[tool]] + [a.replace("{D}", out).replace("{R}", rec) for a in args]
        rc, err, _ = run(argv, env, preexec=limit_writes)
        what = f"{tool} {' '.join(args)} with writes failing"
        expected = f"{os.path.join(out, name)}: {reason}"
        left = sorted(set(os.listdir(out)) - {"in.bmp"})
        if said_as_expected(failures, what, rc, status, err, expected, usage_is_fault=True) and left:
            failures.append(f"{what}: left {left}")
    # A folder with no data set: the channel it has not is named with it.
    if "ztreport" in TOOLS:
        empty = os.path.join(work, "no data set")
        os.makedirs(empty)
        rc, err, _ = run([TOOLS["ztreport"], "load", empty, "1"], env)
        if rc != 1 or f"{empty}: no channel 1" not in err:
            failures.append(f"ztreport load on an empty folder: exit {rc}: {err.strip()[:400]}")


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    home = os.path.join(SCRATCH, "home")
    os.makedirs(home)
    env = environment(home)
    if "zregsvr" in TOOLS and "QX_MODULE" in TOOLS:
        rc, err, _ = run([TOOLS["zregsvr"], TOOLS["QX_MODULE"]], env)
        if rc != 0:
            print(f"zregsvr failed: {err}")
            return 1
    failures = []
    check_named_inputs(env, os.path.join(SCRATCH, "named"), failures)
    check_cut_short(env, os.path.join(SCRATCH, "cut"), failures)
    check_write_failures(env, os.path.join(SCRATCH, "write"), failures)
    for f in failures:
        print(f)
    if not failures:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
