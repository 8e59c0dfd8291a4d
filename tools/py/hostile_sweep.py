#!/usr/bin/python3
"""Hostile-field sweep of generated Jo, Vq and magazine recordings.

usage: /usr/bin/python3 tools/py/hostile_sweep.py BUILD_DIR [--out DIR] [-j 3]
           [--timeout 20] [--files jo,vq,mag] [--every N] [--keep] [--no-screen]
           [--again OLD/runs.tsv]
       /usr/bin/python3 tools/py/hostile_sweep.py --damage NAME:OFFSET:BYTES:VALUE OUT.vsf
       /usr/bin/python3 tools/py/hostile_sweep.py --reclassify OUT

Generates the recordings with tools/vsffgen.py and tools/magzgen.py, then
writes every 2- and 4-byte field (at every even offset) of the header block,
the directory and every section's record, but not the picture bytes, with
0, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF and the stored value +-1, in the
file's byte order; the checksums are resealed after each change. Every
damaged file goes through `qxconv info`, `qxconv dump`, `fcconv`, `recinfo`
and `reccat`, each under a timeout, and each run is classified:

  crash            a signal, a sanitizer or runtime report, the timeout, or a
                   peak memory far beyond the undamaged file's
  silent-change    exit 0, nothing on standard error, and the picture (the
                   dumped BMP, or reccat's frame bytes) differs from the
                   undamaged file's
  no-output        exit 0 without the picture file
  refused-no-path  a refusal whose message lacks the file's name
  refused-no-field a refusal that names the file but no field and value
  refused-named    a refusal naming the file and a field with a number
  ok-same / ok-notice / ok-changed
                   exit 0 with the undamaged output, with a warning, or with
                   a different output and nothing said (info tools: the
                   report of the changed field)

The files are big-endian (their "MMMM" mark; the magazine's words too). A
run of zeros that, written as 0xFF bytes (16, then 4 at a time), leaves
every tool saying and showing exactly what it did on the undamaged file is
taken as read by no tool, and its other values are not tried (--no-screen
tries them all, about four times longer). A whole sweep takes about 20
minutes with -j 3.

Prints a table of counts per tool and category and writes the failing runs
(file, section, offset, bytes, value, tool, category, message) to
OUT/failures.tsv; every run goes to OUT/runs.tsv. BUILD_DIR is a configured
and built tree (release is fastest) with qxconv, fcconv, recinfo, reccat,
zregsvr, peakrss (which measures each tool's own peak memory) and the
converter module built:

    cmake --preset release && cmake --build --preset release -j3 --target \
        qxconv fcconv recinfo reccat zregsvr peakrss qx_vsff_fc KRDlib RWKLib kwdz
    /usr/bin/python3 tools/py/hostile_sweep.py build/release --out /tmp/sweep

A sanitizer build finds what the release build cannot see (undefined
behaviour that prints a plausible number); rerun the cases the release sweep
found read: `hostile_sweep.py build/asan --again /tmp/sweep/runs.tsv`.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, TOOLS)

from vsffgen import crc_field  # noqa: E402  the generator's CRC, as readers check it

FAILING = ("crash", "silent-change", "no-output", "refused-no-path", "refused-no-field")
CATEGORIES = FAILING + ("refused-named", "ok-same", "ok-notice", "ok-changed")

VALUES16 = (0, 0x8000, 0xFFFF)
VALUES32 = (0, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF)

# Words that name what a number in a message is.
FIELD_WORDS = re.compile(
    r"\b(width|height|length|count|size|offset|type|kind|rate|begin|end|start|number|plane|"
    r"block|frame|frames|word|field|section|record|entry|directory|header|scene|index|"
    r"version|position|range|bits|depth|pitch|stride|window|area|sample|samples|mode|code|"
    r"gain|gamma|weight|level|digit|time|date|"
    r"GENP|PLAY|PLY0|FSZP|FPNP|DSPP|DFCT|FRAM|FTIM|ETIM|TRIL|VERS)\b", re.I)
SECTION_TAGS = re.compile(r"\b(GENP|PLAY|PLY0|FSZP|FPNP|DSPP|DFCT|FRAM|FTIM|ETIM)\b")
FAULTS = ("Sanitizer", "runtime error", "terminate called", "out of memory", "max_size",
          "std::bad_alloc", "Segmentation fault", "core dumped")


def find_binary(build, names, rel_candidates):
    for rel in rel_candidates:
        p = os.path.join(build, rel)
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return p
    for root, _dirs, files in os.walk(build):
        if "CMakeFiles" in root:
            continue
        for n in names:
            if n in files:
                p = os.path.join(root, n)
                if os.access(p, os.X_OK):
                    return p
    return None


def locate_tools(build):
    t = {
        "qxconv": find_binary(build, ["qxconv"], ["tools/qxconv/qxconv"]),
        "fcconv": find_binary(build, ["fcconv"], ["converter/pipeline/fcconv"]),
        "recinfo": find_binary(build, ["recinfo"], ["tools/recinfo/recinfo"]),
        "reccat": find_binary(build, ["reccat"], ["tools/reccat/reccat"]),
        "zregsvr": find_binary(build, ["zregsvr"], ["platform/com/zregsvr"]),
        "module": find_binary(build, ["libqx_vsff_fc.so"], ["converter/libqx_vsff_fc.so"]),
        "peakrss": find_binary(build, ["peakrss"], ["tools/peakrss/peakrss"]),
    }
    missing = [k for k, v in t.items() if not v]
    if missing:
        sys.exit("hostile_sweep: not found under %s: %s (build them first)" % (build, ", ".join(missing)))
    return t


def sanitized(path):
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


# ---- The recordings and where their fields are ----------------------------

def generate(work):
    """(name, path) of every recording of the sweep, written into work."""
    py = "/usr/bin/python3"
    out = []
    jo = os.path.join(work, "jo.vsf")
    subprocess.run([py, os.path.join(TOOLS, "vsffgen.py"), "--series", "jo", "--width", "64",
                    "--height", "16", "--frames", "4", jo], check=True)
    out.append(("jo", jo))
    vq = os.path.join(work, "vq.vsf")
    subprocess.run([py, os.path.join(TOOLS, "vsffgen.py"), "--series", "vq", "--width", "64",
                    "--height", "16", "--frames", "4", vq], check=True)
    out.append(("vq", vq))
    mag = os.path.join(work, "mag.vsf")
    subprocess.run([py, os.path.join(TOOLS, "magzgen.py"), "--scene", "jo,frames=4",
                    "--scene", "d5w", mag], check=True)
    out.append(("mag", mag))
    return out


def be(order):
    return ">" if order == "MMMM" else "<"


def vsff_layout(data):
    """Byte order, header length, section count and the sections as
    (tag, offset, length, directory entry offset)."""
    order = data[20:24].decode("latin-1")
    e = be(order)
    h = struct.unpack_from(e + "I", data, 16)[0]
    n = struct.unpack_from(e + "I", data, 44)[0]
    secs = []
    end = h
    for i in range(n):
        d = 48 + 16 * i
        tag = data[d:d + 4].decode("latin-1")
        gap, ln = struct.unpack_from(e + "II", data, d + 4)
        off = end + gap
        secs.append((tag, off, ln, d))
        end = off + ln
    return e, h, n, secs


# Bytes of a section's record that precede its data (FPN tables, frames).
RECORD_BYTES = {"FPNP": {"jo": 80, "vq": 128}, "FRAM": {"jo": 0, "vq": 0}}


def vsff_regions(name, data):
    """(label, begin, end, skip) per region; skip: offsets never mutated
    (checksums, which are resealed)."""
    e, h, n, secs = vsff_layout(data)
    skip = {4, 5, 6, 7}
    for i in range(n):
        d = 48 + 16 * i
        skip.update(range(d + 12, d + 16))
    regions = [("header", 0, 68 + 20 * n, skip)]
    for tag, off, ln, _d in secs:
        keep = RECORD_BYTES.get(tag, {}).get(name, ln)
        if keep:
            regions.append((tag, off, off + min(ln, keep), set()))
    return e, regions


def magazine_regions(data):
    """Volume header and directory, then each scene's header and records
    up to its frames (Jo family) or its header and records (D5w, H8)."""
    base = struct.unpack_from(">I", data, 12)[0]
    count = struct.unpack_from(">I", data, 24)[0]
    regions = [("volume", 0, min(base, 32 + 64 * count), set())]
    # Scene positions: origin + (P - base) in the entry; the origin is the
    # first entry's position value, the first scene lying at the data base.
    origin = struct.unpack_from(">I", data, 32 + 16)[0]
    for i in range(count):
        ent = 32 + 64 * i
        pos = struct.unpack_from(">I", data, ent + 16)[0] - origin + base
        extra = struct.unpack_from(">I", data, ent + 32)[0]
        if extra == 512:  # D5w and H8: the header lies 512 bytes on
            hdr = pos + 512
            b1, b2, b3 = struct.unpack_from(">III", data, hdr + 6)
            hl = 514 if data[hdr + 1:hdr + 2] == b"8" else 510
            regions.append(("scene%d-head" % i, hdr, hdr + hl, set()))
            regions.append(("scene%d-records" % i, hdr + hl, hdr + hl + b1 + b2 + b3, set()))
        else:
            g, c, f, s = struct.unpack_from(">IIII", data, pos + 6)
            regions.append(("scene%d-head" % i, pos, pos + 514, set()))
            regions.append(("scene%d-general" % i, pos + 514, pos + 514 + g, set()))
            regions.append(("scene%d-conditions" % i, pos + 514 + g, pos + 514 + g + c, set()))
            regions.append(("scene%d-fpn" % i, pos + 514 + g + c, pos + 514 + g + c + 32, set()))
            regions.append(("scene%d-framesize" % i, pos + 514 + g + c + f, pos + 514 + g + c + f + s, set()))
    return ">", regions


def reseal(b, original_h):
    """Store the right CRC wherever the file stores one (0 stays 0): each
    section's over the extent its (possibly damaged) entry gives, then the
    header block's."""
    if len(b) < 84 or b[0:4] != b"VSFF":
        return
    e = be(b[20:24].decode("latin-1"))
    h = struct.unpack_from(e + "I", b, 16)[0]
    n = struct.unpack_from(e + "I", b, 44)[0]
    if not (84 <= h <= len(b) and 68 + 20 * n <= h):
        h = original_h
        n = min(n, (h - 68) // 20)
    end = h
    for i in range(n):
        d = 48 + 16 * i
        gap, ln = struct.unpack_from(e + "II", b, d + 4)
        off = end + gap
        end = off + ln
        if b[d + 12:d + 16] == b"\0\0\0\0" or off > len(b) or ln > len(b) - off:
            continue
        b[d + 12:d + 16] = crc_field(bytes(b[off:off + ln]))
    if b[4:8] != b"\0\0\0\0":
        b[4:8] = crc_field(bytes(b[8:h]))


def mutations(data, order, regions):
    """(region, offset, size, value) for every field, each distinct file once."""
    seen = set()
    for label, begin, end, skip in regions:
        for off in range(begin - begin % 2, end - 1, 2):
            for size, values in ((2, VALUES16), (4, VALUES32)):
                if off + size > end or any(o in skip for o in range(off, off + size)):
                    continue
                fmt = order + ("H" if size == 2 else "I")
                orig = struct.unpack_from(fmt, data, off)[0]
                cand = list(values)
                # Off by one where the field may be a size or count.
                if 0 < orig < (0x8000 if size == 2 else 1 << 24):
                    cand += [orig - 1, orig + 1]
                for v in cand:
                    if v == orig:
                        continue
                    new = struct.pack(fmt, v)
                    # The same bytes from a 2-byte and a 4-byte write run once.
                    first = next((i for i in range(size) if new[i] != data[off + i]), None)
                    last = max(i for i in range(size) if new[i] != data[off + i])
                    key = (off + first, new[first:last + 1])
                    if key in seen:
                        continue
                    seen.add(key)
                    yield label, off, size, v


# ---- Running the tools ----------------------------------------------------

class Run:
    __slots__ = ("rc", "err", "out", "picture", "rss_kb", "timed_out", "signal", "said")


def run(cmd, env, timeout, stdout_path=None, peakrss=None, work=None):
    """Runs cmd in its own session; kills it (and only it) on the timeout.

    With peakrss (tools/peakrss) the tool runs below that small launcher,
    which reports the tool's own peak resident size: this process's wait4
    would count its forked copy of the sweep in the figure, the same for
    every tool, and a tool grown by 100 MB would hide below it."""
    peak_path = None
    if peakrss:
        fd, peak_path = tempfile.mkstemp(prefix="peak-", suffix=".kb", dir=work)
        os.close(fd)
        cmd = [peakrss, peak_path] + list(cmd)
    so = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    try:
        p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=so,
                             stderr=subprocess.PIPE, start_new_session=True)
    finally:
        if stdout_path:
            so.close()
    r = Run()
    r.timed_out = False
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        r.timed_out = True
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = p.communicate()
    r.rc = p.returncode
    r.signal = -p.returncode if p.returncode < 0 else 0
    r.out = out or b""
    r.err = err.decode("utf-8", "replace")
    r.rss_kb = 0
    if peak_path:
        try:
            with open(peak_path) as f:
                r.rss_kb = int(f.read().strip() or 0)
        except (OSError, ValueError):
            pass
        os.unlink(peak_path)
    return r


def picture_hash(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()
    except OSError:
        return None


class Sweeper:
    def __init__(self, tools, work, timeout, env, rss_slack_kb):
        self.t = tools
        self.work = work
        self.timeout = timeout
        self.env = env
        self.rss_slack_kb = rss_slack_kb
        self.base = {}

    def commands(self, name, path, tag):
        """tool -> (argv, picture file or None, picture on stdout)."""
        pic = os.path.join(self.work, "p-" + tag)
        cmds = {
            "qxconv-info": ([self.t["qxconv"], "info", path], None, False),
            "qxconv-dump": ([self.t["qxconv"], "dump", path, "--out", pic + ".bmp"], pic + ".bmp", False),
            "fcconv": ([self.t["fcconv"], path, "--frame", "0", "--out", pic + "-fc.bmp"], pic + "-fc.bmp", False),
            "recinfo": ([self.t["recinfo"], path], None, False),
            "reccat": ([self.t["reccat"], path, "0", "0"], pic + ".raw", True),
        }
        return cmds

    def run_all(self, name, path, tag, only=None):
        res = {}
        for tool, (argv, pic, on_stdout) in self.commands(name, path, tag).items():
            if only is not None and tool not in only:
                continue
            if pic:
                try:
                    os.unlink(pic)
                except FileNotFoundError:
                    pass
            r = run(argv, self.env, self.timeout, pic if on_stdout else None, self.t["peakrss"], self.work)
            r.picture = picture_hash(pic) if pic else None
            # What the tools say, without the file's own name and pictures.
            r.said = (r.err.replace(path, "FILE").replace(os.path.basename(path), "FILE")
                      .replace(pic or "\0", "PIC").strip())
            r.out = r.out.replace(path.encode(), b"FILE")
            if pic:
                try:
                    os.unlink(pic)
                except FileNotFoundError:
                    pass
            res[tool] = r
        return res

    def baseline(self, name, path):
        res = self.run_all(name, path, "base-" + name)
        self.base[name] = res
        return res

    def same_as_base(self, name, res):
        """True when every tool ran as on the undamaged file, word for word."""
        for tool, r in res.items():
            b = self.base[name][tool]
            if (r.rc, r.said, r.out, r.picture) != (b.rc, b.said, b.out, b.picture):
                return False
        return True

    def classify(self, name, tool, r, path, value):
        b = self.base[name][tool]
        if (r.timed_out or r.signal or any(f in r.err for f in FAULTS)
                or r.rss_kb > b.rss_kb + self.rss_slack_kb):
            return "crash"
        has_picture = self.commands(name, path, "x")[tool][1] is not None
        if r.rc == 0:
            if has_picture:
                if r.picture is None:
                    return "no-output"
                same = r.picture == b.picture
            else:
                same = r.out == b.out
            if r.said and r.said != b.said:
                return "ok-notice"
            if same:
                return "ok-same"
            return "silent-change" if has_picture else "ok-changed"
        return refusal(r.said)


def refusal(said):
    """The category of a refusal whose message has the file's name as FILE."""
    if "FILE" not in said:
        return "refused-no-path"
    rest = said.replace("FILE", " ")
    rest = re.sub(r"\(\w+:\d+\)|\(\w+ line \d+\)", " ", rest)  # the source file and line
    rest = re.sub(r"\berror:? \d+:?", " ", rest)  # the error code
    rest = re.sub(r"^\d+ ", "", rest, flags=re.M)
    rest = re.sub(r"0x8\w{7}", " ", rest)  # status codes
    # A section named by its tag, or a field's word with a number.
    if SECTION_TAGS.search(rest) or (FIELD_WORDS.search(rest) and re.search(r"\d", rest)):
        return "refused-named"
    return "refused-no-field"


def damage(spec, dest):
    """Writes one damaged file: spec NAME:OFFSET:BYTES:VALUE (NAME jo, vq or
    mag, numbers decimal or 0x hexadecimal), resealed as the sweep does."""
    name, off, size, value = spec.split(":")
    off, size, value = int(off, 0), int(size, 0), int(value, 0)
    work = tempfile.mkdtemp(prefix="hostile-damage-")
    try:
        path = dict(generate(work))[name]
        with open(path, "rb") as f:
            b = bytearray(f.read())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    order = ">" if name == "mag" else be(b[20:24].decode("latin-1"))
    h = struct.unpack_from(order + "I", b, 16)[0]
    b[off:off + size] = value.to_bytes(size, "big" if order == ">" else "little")
    if name != "mag":
        reseal(b, h)
    tmp = dest + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b)
    os.replace(tmp, dest)
    return 0


def groups(fail_tsv, dest):
    """The failing runs grouped by tool, category and message (numbers and
    the file name taken out), largest group first, one example each."""
    g = collections.OrderedDict()
    with open(fail_tsv) as f:
        next(f)
        for line in f:
            c = line.rstrip("\n").split("\t")
            # Silent runs say nothing: they are grouped by the damaged record.
            said = re.sub(r"\d+", "N", c[9])[:160] or "(nothing said) in %s %s" % (c[0], c[1])
            key = (c[5], c[6], said)
            g.setdefault(key, []).append(c)
    with open(dest, "w") as f:
        for (tool, cat, msg), rows in sorted(g.items(), key=lambda kv: -len(kv[1])):
            e = rows[0]
            f.write("%5d  %-12s %-17s %s\n       e.g. %s:%s:%s:%s (%s)\n" % (
                len(rows), tool, cat, msg, e[0], e[2], e[3], e[4], e[1]))


TOOLNAMES = ["qxconv-info", "qxconv-dump", "fcconv", "recinfo", "reccat"]


def summarize(out, title):
    """Table of counts per tool and category from OUT/runs.tsv, overall and
    per recording (the 16-byte screening runs apart), and OUT/groups.txt."""
    counts = collections.defaultdict(collections.Counter)
    names = []
    with open(os.path.join(out, "runs.tsv")) as f:
        next(f)
        for line in f:
            c = line.rstrip("\n").split("\t")
            if c[0] not in names:
                names.append(c[0])
            scope = "screening" if c[3] not in ("2", "4") else "fields"
            counts[(None, scope, c[5])][c[6]] += 1
            counts[(c[0], scope, c[5])][c[6]] += 1
    groups(os.path.join(out, "failures.tsv"), os.path.join(out, "groups.txt"))
    cols = list(CATEGORIES)
    print("\n%s; failing runs in %s, grouped in %s" % (
        title, os.path.join(out, "failures.tsv"), os.path.join(out, "groups.txt")))
    for name in [None] + names:
        for scope in ("fields", "screening"):
            rows = [(t, counts[(name, scope, t)]) for t in TOOLNAMES if counts[(name, scope, t)]]
            if not rows:
                continue
            what = "2- and 4-byte fields" if scope == "fields" else "16-byte screening runs"
            print("\n%s, %s" % ("all recordings" if name is None else name, what))
            print("%-12s %6s " % ("tool", "runs") + " ".join("%*s" % (len(k), k) for k in cols))
            for t, c in rows:
                print("%-12s %6d " % (t, sum(c.values())) + " ".join("%*d" % (len(k), c[k]) for k in cols))


def reclassify(out):
    """Classifies the refusals of OUT/runs.tsv again (after a change of the
    rules above) and rewrites OUT/failures.tsv."""
    with open(os.path.join(out, "runs.tsv")) as f:
        lines = f.readlines()
    fixed = [lines[0]]
    for line in lines[1:]:
        c = line.rstrip("\n").split("\t")
        if c[6].startswith("refused"):
            c[6] = refusal(c[9].replace(" | ", "\n"))
        fixed.append("\t".join(c) + "\n")
    for dest, keep in (("runs.tsv", lambda c: True), ("failures.tsv", lambda c: c[6] in FAILING)):
        tmp = os.path.join(out, dest + ".tmp")
        with open(tmp, "w") as f:
            f.write(fixed[0])
            for line in fixed[1:]:
                if keep(line.split("\t")):
                    f.write(line)
        os.replace(tmp, os.path.join(out, dest))
    summarize(out, "reclassified")
    return 0


def main(argv=None):
    if argv is None:
        argv = sys.argv[1:]
    if argv[:1] == ["--damage"]:
        if len(argv) != 3:
            sys.exit("usage: hostile_sweep.py --damage NAME:OFFSET:BYTES:VALUE OUT.vsf")
        return damage(argv[1], argv[2])
    if argv[:1] == ["--reclassify"] and len(argv) == 2:
        return reclassify(argv[1])
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", help="build directory (e.g. build/release)")
    ap.add_argument("--out", help="where the tables go (default: a new directory under /tmp)")
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--files", default="jo,vq,mag")
    ap.add_argument("--every", type=int, default=1, help="run every Nth damaged file only (a quick look)")
    ap.add_argument("--rss-slack-mb", type=int, default=256,
                    help="peak memory above the undamaged file's run that counts as a fault")
    ap.add_argument("--keep", action="store_true", help="keep the damaged files of failing runs")
    ap.add_argument("--again", metavar="RUNS.tsv",
                    help="run only the damaged files of an earlier sweep that some tool did not take as the "
                         "undamaged file")
    ap.add_argument("--no-screen", dest="screen", action="store_false",
                    help="try every value on every field, also on zeros that no tool reads")
    a = ap.parse_args(argv)

    build = os.path.abspath(a.build)
    tools = locate_tools(build)
    out = os.path.abspath(a.out) if a.out else tempfile.mkdtemp(prefix="hostile-sweep-")
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    keep = os.path.join(out, "kept")
    if a.keep:
        os.makedirs(keep, exist_ok=True)

    env = dict(os.environ)
    env["ZENTARO_REGISTRY"] = os.path.join(work, "registry.db")
    env["QT_QPA_PLATFORM"] = "offscreen"
    # No leak checker unless the caller's ASAN_OPTIONS asks for it; then
    # intercept_tls_get_addr=0 keeps its tracer from dying at exit (README,
    # "For contributors").
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "detect_leaks=0") + ":intercept_tls_get_addr=0"
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    subprocess.run([tools["zregsvr"], tools["module"]], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    # A bound on every tool's address space (inherited from here); ASan
    # reserves far more, so its builds are measured by peak memory alone.
    if not sanitized(tools["qxconv"]):
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sw = Sweeper(tools, work, a.timeout, env, a.rss_slack_mb * 1024)

    wanted = set(a.files.split(","))
    recordings = [(n, p) for n, p in generate(work) if n in wanted]
    applies = {}
    plans = []
    for name, path in recordings:
        with open(path, "rb") as f:
            data = f.read()
        if name == "mag":
            order, regions = magazine_regions(data)
        else:
            order, regions = vsff_regions(name, data)
        base = sw.baseline(name, path)
        applies[name] = [t for t, r in base.items() if r.rc == 0]
        for t, r in base.items():
            print("baseline %s %s: exit %d, %d KB peak%s" % (
                name, t, r.rc, r.rss_kb, "" if r.rc == 0 else " (not run on its damaged files: %s)"
                % r.said.splitlines()[-1:]), file=sys.stderr)
        h = struct.unpack_from(order + "I", data, 16)[0] if name != "mag" else 0
        plans.append((name, path, data, order, regions, h))

    started = time.time()
    lock = threading.Lock()
    runs_tsv = open(os.path.join(out, "runs.tsv"), "w")
    fail_tsv = open(os.path.join(out, "failures.tsv"), "w")
    header = "file\tregion\toffset\tbytes\tvalue\ttool\tcategory\texit\tpeak_kb\tmessage\n"
    runs_tsv.write(header)
    fail_tsv.write(header)
    done = [0, 0]

    def one(job):
        """Runs the tools on one damaged file; True when nothing differed."""
        name, _src, data, order, h, label, off, size, value = job
        tag = "%s-%s-%d-%d-%x" % (name, label, off, size, value)
        path = os.path.join(work, tag + ".vsf")
        b = bytearray(data)
        b[off:off + size] = value.to_bytes(size, "big" if order == ">" else "little")
        if name != "mag":
            reseal(b, h)
        with open(path, "wb") as f:
            f.write(b)
        rows = []
        failing = False
        res = sw.run_all(name, path, tag, applies[name])
        for tool in applies[name]:
            r = res[tool]
            cat = sw.classify(name, tool, r, path, value)
            failing |= cat in FAILING
            msg = " | ".join(r.said.splitlines()[:3]).replace("\t", " ")
            if r.timed_out:
                msg = "timeout; " + msg
            elif r.signal:
                msg = "signal %d; %s" % (r.signal, msg)
            rows.append((tool, cat, "%s\t%s\t%d\t%d\t0x%X\t%s\t%s\t%d\t%d\t%s\n" % (
                name, label, off, size, value, tool, cat, r.rc, r.rss_kb, msg)))
        if failing and a.keep:
            shutil.copy(path, os.path.join(keep, tag + ".vsf"))
        os.unlink(path)
        with lock:
            for tool, cat, line in rows:
                runs_tsv.write(line)
                if cat in FAILING:
                    fail_tsv.write(line)
            done[0] += 1
            if done[0] % 500 == 0:
                print("%d damaged files, %.0f s" % (done[0], time.time() - started), file=sys.stderr)
        return sw.same_as_base(name, res)

    def run_jobs(jobs):
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
            return list(ex.map(one, jobs))

    # Screening: a run of zeros that reads as 0xFF bytes with every tool
    # saying and showing exactly what it did on the undamaged file is a run
    # no tool reads; its other values are not tried. 16-byte runs first,
    # then the 4-byte runs of those that made a difference.
    inert = {name: set() for name, *_ in plans}
    probed = {name: set() for name, *_ in plans}
    again = None
    if a.again:
        # The damaged files of an earlier sweep on which some tool did not
        # run exactly as on the undamaged file (e.g. to rerun them on a
        # sanitizer build).
        again = collections.defaultdict(set)
        with open(a.again) as f:
            next(f)
            for line in f:
                c = line.split("\t")
                if c[6] != "ok-same":
                    again[(c[0], int(c[2]), int(c[3]), int(c[4], 16))].add(c[6])
        print("again: %d damaged files of %s" % (len(again), a.again), file=sys.stderr)
    elif a.screen:
        def zero_runs(width, within):
            out = []
            for name, path, data, order, regions, h in plans:
                for label, begin, end, skip in regions:
                    for off in range(begin + begin % 2, end - width + 1, width):
                        span = range(off, off + width)
                        if (data[off:off + width] == bytes(width) and not any(o in skip for o in span)
                                and within(name, off, width)):
                            out.append((name, path, data, order, h, label, off, width, (1 << 8 * width) - 1))
            return out
        probes = zero_runs(16, lambda n, o, w: True)
        print("screening: %d damaged files of 16 bytes" % len(probes), file=sys.stderr)
        for job, same in zip(probes, run_jobs(probes)):
            if same:
                inert[job[0]].update(range(job[6], job[6] + 16))
        probes = zero_runs(4, lambda n, o, w: o not in inert[n])
        print("screening: %d damaged files of 4 bytes" % len(probes), file=sys.stderr)
        for job, same in zip(probes, run_jobs(probes)):
            probed[job[0]].add(job[6])
            if same:
                inert[job[0]].update(range(job[6], job[6] + 4))
    jobs = []
    screened = 0
    for name, path, data, order, regions, h in plans:
        if again is not None:
            labels = {}
            for label, begin, end, _skip in regions:
                labels.update({o: label for o in range(begin, end)})
            jobs += [(name, path, data, order, h, labels.get(off, "?"), off, size, value)
                     for (n, off, size, value) in sorted(again) if n == name]
            continue
        for k, (label, off, size, value) in enumerate(mutations(data, order, regions)):
            if size == 4 and value == 0xFFFFFFFF and off in probed[name]:
                continue  # run as a probe
            new = struct.pack(order + ("H" if size == 2 else "I"), value)
            changed = [off + i for i in range(size) if new[i] != data[off + i]]
            if all(c in inert[name] for c in changed):
                screened += 1
                continue
            if k % a.every == 0:
                jobs.append((name, path, data, order, h, label, off, size, value))
    print("%d damaged files after screening (%d not run: their bytes are read by no tool)" % (
        len(jobs), screened), file=sys.stderr)
    run_jobs(jobs)
    runs_tsv.close()
    fail_tsv.close()

    summarize(out, "%d damaged files (%d more screened out), %.0f s" % (
        done[0], screened, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
