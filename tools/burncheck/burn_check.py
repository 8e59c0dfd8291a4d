#!/usr/bin/python3
"""The disc writer's randomized checker.

A seed gives a medium (an image file, a loop device, or a loop device over a
file on a FUSE file system that fails chosen blocks) and a sequence of steps
drawn from what the writer does (burns with and without imports, erases,
aborts, kills, a file of the project changed during the write, a device that
fails at a block or only at the flush), what other programs do (xorriso and
genisoimage sessions, xorriso's erase, an ISO copied in with dd, a head cut
back, a session cut short) and what users do (partition tables, file systems
and containers made with their own tools, plain bytes).

A record says what the medium holds. After every step of the writer's the
checker reads the medium with readers other than the writer (xorriso -toc and
extraction at each session's start, blkid -p, each kind's own check, byte
comparisons) and checks what the writer promises; a step of another program
or of the user changes the record instead: what it wrote over leaves the
record, what it made joins it.

Devices are read through their backing files, so that what a new reader sees
is what the medium holds, not what the kernel's cache of the device holds.

    burn_check.py --step BURN_STEP --failing-fs FAILING_FS [--ci]
                  [--seed S [--steps N] [--only 1,4,7]] [--sequences N] [--seconds T]
                  [--media image|loop|fuse|any] [--profile ci|long] [--shrink]

ZENTARO_BURN_CHECK_SECONDS and ZENTARO_BURN_CHECK_SEQUENCES run more than the
fixed seeds of --ci. A failure prints its seed and the shortest prefix that
fails (replay with --seed S --steps N); --shrink also drops the steps the
failure does not need and prints the steps that are left (replay with --only).
Needs root (loop devices, mounts).

What is checked after each step of the writer's (a burn, an erase, an abort,
a kill):
- every session the record holds reads at its start as before (xorriso -load
  sbsector N -extract), unless the step was an erase told successful;
- every partition table, partition, file system, container and (on image
  files) plain bytes the record holds is byte for byte as before (its own
  check passed when it was made, so the same bytes pass it still);
- no session with the writer's mark is listed that the writer did not tell
  written, every session listed by its own start before a write is listed
  after it, and a session told written is listed at once by a new process
  reading the medium, each file whole;
- a refused write leaves the medium byte for byte; a write not told written
  leaves the head (blocks 0-31) as it was, and an image file as it was
  (one that holds the rest of a killed write may have only blocks from that
  rest's start on made zeros: README, "the rest is made holes up to its
  bound on an image file ... before the new head is written");
- after "Erase successful" no session is listed, blkid -p finds nothing
  where a file system or container was, and the next write (with nothing
  between) is written; after a complete erase no old byte remains past
  block 31;
- no session told written passes the device's last whole block, a session
  that fits by the writer's own count ("it takes N blocks from block S, and
  the disc ends at block E") is not refused, and on a sound medium a write
  that began is not left failed (a session one block too large is refused
  before anything is written);
- no crash, no sanitizer report, no step past its time limit.

Where the README documents a limit, the model follows it and says where
(each is cited at the step that meets it):
- on a device, plain bytes past the sessions that nothing names count as
  free (README: "there, data past the head's end that no descriptor, tree,
  partition or file system signature names ... counts as free"), and the
  blocks a write not told written took become zeros again ("they held
  nothing the writer keeps"): plain bytes there are not recorded;
- a session without checksum tags cannot be told cut on a device ("On a
  device, a session without checksum tags ... cannot be told cut"): what an
  import of a cut session gives is not checked;
- what an erase left counts as free ("What an erase left is its head, the
  system area and the chain of erased sessions ..."): a successful erase
  empties the record, and another program's erase drops its sessions;
- a session complete to its tag that a kill stopped before it became the
  newest "stays, and is listed once a session follows it": it joins the
  record when it is listed;
- a session another program began at block 0 is found only through the
  head: a write without its import is refused, and one with it holds its
  files;
- a GPT's protective MBR entry reaches the medium's end, and in placement
  only the MBR's partitions count ("a partition that reaches the medium's
  end, such as a protective entry, leaves no room"): refusals are never
  faults, only what a step changed is.
"""
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

BLOCK = 2048
MARK = "ZENTARO DISC WRITER SESSION "
TOOLS = ["xorriso", "genisoimage", "blkid", "losetup", "blockdev", "sfdisk", "sgdisk", "mkfs.ext4", "e2fsck",
         "mkfs.vfat", "fsck.vfat", "mcopy", "mkfs.exfat", "fsck.exfat", "mkntfs", "ntfsfix", "mkfs.btrfs",
         "btrfs", "mkfs.xfs", "xfs_repair", "mkfs.f2fs", "fsck.f2fs", "sload.f2fs", "mkswap", "cryptsetup",
         "mksquashfs", "unsquashfs", "mkudffs", "udfinfo", "fallocate", "mount", "umount"]

# Seeds CI runs (--ci, the ci profile): on image files, loop devices and one
# loop device over failing_fs, about two CPU-minutes under the sanitizers.
# 48 and 95 are there for what the others miss: 48 draws a session one block
# past a device's end, 95 a quick erase of a device holding a squashfs.
CI_SEEDS = [1, 3, 4, 5, 7, 9, 11, 12, 13, 14, 16, 17, 20, 22, 24, 26, 27, 28, 30, 48, 95]


class Fault(Exception):
    """What the writer promises and the medium does not show."""

    def __init__(self, what, reader):
        super().__init__(what)
        self.what = what
        self.reader = reader


class Setup(Exception):
    """A step of another program or of the user that could not be made (a
    tool failed, no room): the sequence ends there, and it is no fault of the
    writer's."""


# ---------------------------------------------------------------- helpers


def run(cmd, timeout=180, check=True, stdin=None):
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL if stdin is None else None, input=stdin,
                           capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Setup("%s did not end in %d s" % (" ".join(map(str, cmd)), timeout))
    out = p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")
    if check and p.returncode != 0:
        raise Setup("%s failed (%d): %s" % (" ".join(map(str, cmd)), p.returncode, out.strip()[-600:]))
    return p.returncode, out


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def sha(data):
    return hashlib.sha1(data).hexdigest()


CHUNK = 64 << 10


def chunk_digests(data):
    return [hashlib.sha1(data[i:i + CHUNK]).digest() for i in range(0, len(data), CHUNK)]


def noise(rng, n):
    out = []
    while n > 0:
        k = min(n, 4 << 20)
        out.append(rng.getrandbits(8 * k).to_bytes(k, "little"))
        n -= k
    return b"".join(out)


def round_up(v, m):
    return (v + m - 1) // m * m


# ---------------------------------------------------------------- the medium


class Medium:
    """An image file, or a loop device over a backing file, everything on a
    tmpfs of the sequence's own (so that it can be filled: a device that
    fails only when the kernel writes its cache out)."""

    def __init__(self, kind, size, scratch, failing_fs):
        self.kind, self.scratch = kind, scratch
        self.dev = None
        self.fuse = None
        self.filled = False
        self.tmpfs = os.path.join(scratch, "medium")
        os.makedirs(self.tmpfs)
        # An image file grows with its sessions; a device's file is filled
        # only by the filler that makes writes fail under the cache.
        room = (1536 << 20) if kind == "image" else size + (64 << 20)
        run(["mount", "-t", "tmpfs", "-o", "size=%d" % room, "tmpfs", self.tmpfs])
        self.mounted = True
        if kind == "image":
            self.path = os.path.join(self.tmpfs, "disc.iso")
            if size:
                with open(self.path, "wb") as f:
                    f.truncate(size)
            self.read_path = self.path
            return
        self.read_path = os.path.join(self.tmpfs, "backing.img")
        with open(self.read_path, "wb") as f:
            f.truncate(size)
        under = self.read_path
        if kind == "fuse":
            mnt = os.path.join(scratch, "fuse")
            os.makedirs(mnt)
            self.fuse = subprocess.Popen([failing_fs, self.read_path, mnt], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            self.fuse_mnt = mnt
            for _ in range(200):
                if os.path.exists(os.path.join(mnt, "disk")):
                    break
                time.sleep(0.02)
            else:
                raise Setup("the failing file system did not come up")
            under = os.path.join(mnt, "disk")
        for tries in range(10):
            rc, out = run(["losetup", "-f", "--show", under], check=False)
            if rc == 0:
                self.dev = out.strip()
                # Partitions another user of this device told the kernel of
                # outlive its detach; mkfs would refuse the whole device.
                run(["partx", "-d", self.dev], check=False)
                break
            time.sleep(0.3)
        else:
            raise Setup("losetup: " + out)
        self.path = self.dev

    @property
    def address(self):
        return "stdio:" + self.path

    def size(self):
        if self.kind == "image":
            return os.path.getsize(self.path) if os.path.exists(self.path) else 0
        # The loop device's size: its backing file's in whole sectors.
        return os.path.getsize(self.read_path) // 512 * 512

    def read(self, off, n):
        if not os.path.exists(self.read_path):
            return b""
        with open(self.read_path, "rb") as f:
            f.seek(off)
            return f.read(n)

    def block_digests(self):
        """A digest of each 2048-byte block of the medium, None for a block
        of zeros."""
        out, zero = [], bytes(BLOCK)
        if not os.path.exists(self.read_path):
            return out
        with open(self.read_path, "rb") as f:
            while True:
                b = f.read(8 << 20)
                if not b:
                    break
                for i in range(0, len(b), BLOCK):
                    blk = b[i:i + BLOCK]
                    out.append(None if blk == zero[:len(blk)] else hashlib.sha1(blk).digest())
        return out

    def snapshot(self):
        """The medium's bytes as one digest, and its size."""
        h = hashlib.sha1()
        if not os.path.exists(self.read_path):
            # A new image file the write made and took back to no bytes is
            # as it was.
            return (h.hexdigest(), 0)
        with open(self.read_path, "rb") as f:
            while True:
                b = f.read(8 << 20)
                if not b:
                    break
                h.update(b)
        return (h.hexdigest(), self.size())

    def write(self, off, data):
        """Bytes written as a user writes them: through the device (or into
        the image file), flushed."""
        fd = os.open(self.path, os.O_WRONLY | (os.O_CREAT if self.kind == "image" else 0), 0o644)
        try:
            os.pwrite(fd, data, off)
            os.fsync(fd)
        except OSError as e:
            raise Setup("%d bytes at byte %d could not be written: %s" % (len(data), off, e))
        finally:
            os.close(fd)
        self.settle()

    def settle(self):
        """The device's cache written out and dropped, so that the writer
        and the readers see what the backing file holds."""
        if self.dev:
            run(["blockdev", "--flushbufs", self.dev], check=False)

    def room_left(self):
        st = os.statvfs(self.tmpfs)
        return st.f_bavail * st.f_frsize

    def fail_at(self, first, end):
        with open(os.path.join(self.fuse_mnt, "ctl"), "w") as f:
            f.write("%d %d\n" % (first, end))

    def fill(self):
        """Every free page of the tmpfs taken: writes into the device's
        holes then fail when the kernel writes them out."""
        st = os.statvfs(self.tmpfs)
        free = st.f_bavail * st.f_frsize
        filler = os.path.join(self.tmpfs, "filler")
        run(["fallocate", "-l", str(max(free - 4096, 4096)), filler], check=False)
        # What fallocate could not take, a write takes.
        try:
            with open(filler, "ab") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        except OSError:
            pass
        self.filled = True

    def unfill(self):
        if self.filled:
            os.remove(os.path.join(self.tmpfs, "filler"))
            self.filled = False

    def close(self):
        if self.dev:
            run(["partx", "-d", self.dev], check=False)
            run(["losetup", "-d", self.dev], check=False)
            self.dev = None
        if self.fuse:
            run(["umount", "-l", self.fuse_mnt], check=False)
            try:
                self.fuse.wait(10)
            except subprocess.TimeoutExpired:
                self.fuse.kill()
                self.fuse.wait()
            self.fuse = None
        if self.mounted:
            run(["umount", "-l", self.tmpfs], check=False)
            self.mounted = False


# ---------------------------------------------------------------- readers


def pvd_at(medium, block):
    b = medium.read(block * BLOCK, BLOCK)
    if len(b) < BLOCK or b[0:7] != b"\x01CD001\x01":
        return None
    return {"size": le32(b, 80), "root": le32(b, 158), "app": b[574:702].decode("latin-1").strip()}


def toc(medium):
    """The sessions xorriso lists, as (start, blocks), read as a new process
    from what the medium holds."""
    if medium.size() == 0:
        return []
    rc, out = run(["xorriso", "-outdev", "stdio:" + medium.read_path, "-toc"], check=False)
    out = out.replace("\r", "")
    return [(int(m.group(1)), int(m.group(2))) for m in
            re.finditer(r"^ISO session\s*:\s*\d+\s*,\s*(\d+)\s*,\s*(\d+)s", out, re.M)]


def extract(medium, sbsector, work):
    """The files of the session whose descriptors lie at sbsector + 16, by
    path, as xorriso extracts them; None with xorriso's complaint when it
    does not extract cleanly."""
    out = os.path.join(work, "x")
    shutil.rmtree(out, ignore_errors=True)
    rc, said = run(["xorriso", "-osirrox", "on", "-load", "sbsector", str(sbsector), "-indev",
                    "stdio:" + medium.read_path, "-extract", "/", out], check=False)
    files = {}
    if os.path.isdir(out):
        for d, _, names in os.walk(out):
            for n in names:
                p = os.path.join(d, n)
                h, size = hashlib.sha1(), 0
                with open(p, "rb") as f:
                    while True:
                        b = f.read(8 << 20)
                        if not b:
                            break
                        h.update(b)
                        size += len(b)
                files[os.path.relpath(p, out)] = (h.hexdigest(), size)
    shutil.rmtree(out, ignore_errors=True)
    if rc != 0:
        return None, said.strip()[-800:]
    return files, ""


def probe(path, off):
    """What blkid -p names at byte `off` of `path`: its TYPE, or ''."""
    rc, out = run(["blkid", "-p", "-O", str(off), "-o", "export", path], check=False)
    m = re.search(r"^TYPE=(.*)$", out, re.M)
    return m.group(1) if m else ""


def pttype(path):
    """The partition table blkid -p names on `path` (its primary, or its
    backup where a protective MBR is left): its PTTYPE, or ''."""
    rc, out = run(["blkid", "-p", "-o", "export", path], check=False)
    m = re.search(r"^PTTYPE=(.*)$", out, re.M)
    return m.group(1) if m else ""


# Each kind: (minimum bytes, maker, the kind's own check). The makers build
# the file system in a file of its own, with files put into it by the kind's
# own tools, and the checker copies it to its place.
def make_ext4(path, size, src):
    run(["mkfs.ext4", "-q", "-F", "-d", src, path, "%dk" % (size // 1024)])


def make_vfat(path, size, src):
    run(["mkfs.vfat", path])
    run(["mcopy", "-i", path, "-s"] + [os.path.join(src, n) for n in os.listdir(src)] + ["::/"])


def make_exfat(path, size, src):
    run(["mkfs.exfat", path])


def make_ntfs(path, size, src):
    run(["mkntfs", "-q", "-F", "-Q", path])


def make_btrfs(path, size, src):
    run(["mkfs.btrfs", "-q", "-f", "--rootdir", src] + (["--mixed"] if size < (256 << 20) else []) + [path])


def make_xfs(path, size, src):
    run(["mkfs.xfs", "-q", "-f", path])


def make_f2fs(path, size, src):
    run(["mkfs.f2fs", "-q", "-f", path])
    run(["sload.f2fs", "-f", src, path])


def make_swap(path, size, src):
    run(["mkswap", path])


def make_luks(kind):
    def make(path, size, src):
        key = path + ".key"
        with open(key, "wb") as f:
            f.write(b"burn-check key")
        extra = ["--luks2-metadata-size", "16k", "--luks2-keyslots-size", "1m"] if kind == "luks2" else []
        run(["cryptsetup", "luksFormat", "--batch-mode", "--type", kind, "--pbkdf", "pbkdf2",
             "--pbkdf-force-iterations", "1000", "--key-file", key] + extra + [path])
        os.remove(key)
    return make


def make_squashfs(path, size, src):
    os.remove(path)
    run(["mksquashfs", src, path, "-noappend", "-quiet", "-no-progress"])


def make_udf(path, size, src):
    run(["mkudffs", "--media-type=hd", "--blocksize=512", path])


KINDS = {
    "ext4": (1 << 20, make_ext4, ["e2fsck", "-fn"]),
    "vfat": (1 << 20, make_vfat, ["fsck.vfat", "-n"]),
    "exfat": (4 << 20, make_exfat, ["fsck.exfat", "-n"]),
    "ntfs": (2 << 20, make_ntfs, ["ntfsfix", "-n"]),
    "btrfs": (16 << 20, make_btrfs, ["btrfs", "check", "--readonly"]),
    "xfs": (300 << 20, make_xfs, ["xfs_repair", "-n", "-f"]),
    "f2fs": (40 << 20, make_f2fs, ["fsck.f2fs", "--dry-run"]),
    "swap": (64 << 10, make_swap, None),
    "luks1": (3 << 20, make_luks("luks1"), ["cryptsetup", "isLuks"]),
    "luks2": (2 << 20, make_luks("luks2"), ["cryptsetup", "isLuks"]),
    "squashfs": (0, make_squashfs, ["unsquashfs", "-s"]),
    "udf": (1 << 20, make_udf, ["udfinfo"]),
}
BLKID_TYPE = {"vfat": "vfat", "ext4": "ext4", "exfat": "exfat", "ntfs": "ntfs", "btrfs": "btrfs", "xfs": "xfs",
              "f2fs": "f2fs", "swap": "swap", "luks1": "crypto_LUKS", "luks2": "crypto_LUKS",
              "squashfs": "squashfs", "udf": "udf"}


def own_check(kind, path):
    """The kind's own check of a file holding it; '' when it passes."""
    tool = KINDS[kind][2]
    if tool is None:
        t = probe(path, 0)
        return "" if t == BLKID_TYPE[kind] else "blkid -p names %r, not %s" % (t, kind)
    rc, out = run(tool + [path], check=False)
    return "" if rc == 0 else "%s: %s" % (" ".join(tool), out.strip()[-300:])


# ---------------------------------------------------------------- the record


class Session:
    def __init__(self, start, size, files, origin, tagged):
        self.start, self.size, self.files, self.origin, self.tagged = start, size, files, origin, tagged
        self.listed = False
        self.root = None

    @property
    def end(self):
        return (self.start + self.size) * BLOCK

    def name(self):
        return "%s session at block %d" % (self.origin, self.start)


class Region:
    """Bytes a user or another program put on the medium that the writer
    keeps: a partition table, a partition, a file system or container, plain
    bytes."""

    def __init__(self, kind, off, length, digest, where, chunks=None):
        self.kind, self.off, self.length, self.digest, self.where = kind, off, length, digest, where
        self.chunks = chunks or []

    @property
    def end(self):
        return self.off + self.length

    def name(self):
        return "%s at byte %d (%s, %d bytes)" % (self.kind, self.off, self.where, self.length)


class Record:
    def __init__(self):
        self.sessions = {}  # start -> Session
        self.regions = []
        self.partitions = []  # (first byte, end byte)
        self.table = None  # "dos" or "gpt"
        self.cut = set()  # starts of sessions cut short: what an import of them gives is not known
        self.killed = {}  # start -> files a killed write meant to put there
        self.rest = False  # a killed write's rest may lie past the sessions
        # Where the blocks a killed write's descriptors claim end: plain data
        # there does not bound the rest (README, "Plain data there does not
        # bound it"), so new data of the user's goes past it.
        self.rest_end = 0
        self.erased = False  # the last step was an erase told successful
        # Up to where (bytes) another program's erase left what it erased,
        # until a write of the writer's is told written over it.
        self.left_by_other = 0
        self.erased_now = False  # the step being checked is an erase told successful
        self.verified = None  # digest of the sessions' blocks when they last read the same

    def data_end(self):
        ends = [s.end for s in self.sessions.values()] + [r.end for r in self.regions] + \
               [e for _, e in self.partitions] + [self.rest_end]
        return max(ends + [32 * BLOCK])


# ---------------------------------------------------------------- the steps

WRITER_STEPS = ["burn", "burn", "burn", "burn_import", "burn_import", "burn_earlier", "burn_merge", "erase_quick",
                "erase_complete", "abort", "kill", "kill_takeback", "change", "fail_block", "fail_flush",
                "burn_to_end"]
OTHER_STEPS = ["xorriso", "xorriso_md5", "xorriso_blank", "genisoimage", "dd_iso", "cut_head", "cut_session"]
USER_STEPS = ["table", "fs", "fs", "plain"]


class Checker:
    def __init__(self, args, seed, profile, media):
        self.args, self.seed, self.profile = args, seed, profile
        rng = random.Random(seed)
        self.kind = media if media != "any" else rng.choice(["image", "image", "loop", "loop", "fuse"])
        if profile == "ci":
            sizes = [64 << 10, (6 << 20) + 1536, 24 << 20, (40 << 20) + 512]
        else:
            sizes = [64 << 10, (3 << 20) + 1024, (20 << 20) + 1536, 64 << 20, (130 << 20) + 512, 330 << 20]
        self.size = rng.choice(sizes)
        if self.kind == "image" and rng.random() < 0.5:
            self.size = 0  # a new image file
        n = rng.randint(10, 14) if profile == "ci" else rng.randint(10, 30)
        pool = WRITER_STEPS * 2 + OTHER_STEPS + USER_STEPS
        self.plan = [(rng.choice(pool), rng.getrandbits(32)) for _ in range(n)]
        self.max_file = (2 << 20) if profile == "ci" else (30 << 20)
        self.log = []
        self.faults = []
        self.steps_run = 0
        self.skipped = 0

    # ------------------------------------------------------------ running

    def say(self, text):
        self.log.append(text)
        if self.args.verbose:
            print("  " + text, flush=True)

    def sequence(self, only=None, steps=None):
        """Runs the plan (its first `steps`, or the steps `only` names, from
        1); returns None, or (step number, fault) at the first fault."""
        plan = list(enumerate(self.plan, 1))
        if steps is not None:
            plan = plan[:steps]
        if only is not None:
            plan = [p for p in plan if p[0] in only]
        self.scratch = tempfile.mkdtemp(prefix="zen_burn_check_")
        self.work = os.path.join(self.scratch, "work")
        os.makedirs(self.work)
        self.rec = Record()
        self.medium = None
        try:
            self.medium = Medium(self.kind, self.size, self.scratch, self.args.failing_fs)
            self.say("medium: %s of %d bytes" % (self.kind, self.size))
            for number, (op, sub) in plan:
                self.rng = random.Random(sub)
                self.number = number
                t0 = time.time()
                self.doing = ""
                try:
                    done = getattr(self, "op_" + op)()
                except Fault as f:
                    self.say("step %d %s: FAULT %s [%s]%s" % (number, op, f.what, f.reader,
                                                              " (" + self.doing + ")" if self.doing else ""))
                    self.faults.append((number, f))
                    if not self.args.go_on:
                        return number, f
                    # The record made to agree with the medium, so that the
                    # steps after it look for further faults.
                    self.medium.unfill()
                    self.resync()
                    continue
                except Setup as e:
                    # Not made (no room, a tool that refused): the record
                    # follows whatever it left, and the sequence goes on.
                    self.say("step %d %s: not made (%s)" % (number, op, e))
                    self.medium.unfill()
                    self.refresh()
                    if op in OTHER_STEPS:
                        # Another program's session that was made but not
                        # read back joins the record as it reads.
                        self.adopt()
                    self.skipped += 1
                    continue
                self.steps_run += 1
                self.say("step %d %s: %s (%.1f s)" % (number, op, done or "", time.time() - t0))
            return self.faults[0] if self.faults else None
        finally:
            if self.medium:
                self.medium.close()
            shutil.rmtree(self.scratch, ignore_errors=True)

    # ------------------------------------------------------------ sources

    def source(self, name, size, sparse=False):
        """A file of noise (or, `sparse`, of zeros between 64 KiB of noise
        at each end: a size up to the device's without writing it all)."""
        path = os.path.join(self.work, name)
        if sparse and size > (256 << 10):
            head, tail = noise(self.rng, 64 << 10), noise(self.rng, 64 << 10)
            h = hashlib.sha1(head)
            zeros = b"\0" * (1 << 20)
            left = size - len(head) - len(tail)
            while left > 0:
                h.update(zeros[:min(left, len(zeros))])
                left -= len(zeros)
            h.update(tail)
            with open(path, "wb") as f:
                f.write(head)
                f.seek(size - len(tail))
                f.write(tail)
            return path, (h.hexdigest(), size)
        data = noise(self.rng, size)
        with open(path, "wb") as f:
            f.write(data)
        return path, (sha(data), len(data))

    def file_size(self):
        r = self.rng.random()
        if r < 0.3:
            return self.rng.randint(1, BLOCK)
        if r < 0.6:
            return self.rng.randint(BLOCK, 256 << 10)
        return self.rng.randint(256 << 10, self.max_file)

    # ------------------------------------------------------------ reading the medium

    def listing(self):
        """The listed sessions as starts the record knows: a session listed
        at block 0 that does not start there is the head presenting the
        session whose root folder it shares (libisoburn lists a session off
        the chain of sessions so)."""
        listed = []
        self.via_head = set()
        head = pvd_at(self.medium, 16)
        for start, blocks in toc(self.medium):
            if start == 0 and head:
                # The head copies the descriptors of a session that starts
                # further on, with its root folder: a session the record
                # knows, or the writer's whose mark says where (other
                # programs that load a session keep its application id, so
                # the mark alone does not say it).
                m = re.match(re.escape(MARK) + r"(\d+)$", head["app"])
                for s in ([int(m.group(1))] if m else []) + sorted(self.rec.sessions, reverse=True) + \
                        list(self.rec.killed):
                    p = pvd_at(self.medium, s + 16)
                    if s > 0 and p and p["root"] == head["root"]:
                        start = s
                        break
                if start != 0:
                    self.via_head.add(start)
            listed.append((start, blocks))
        return listed

    def data_end(self):
        """Where the user's new data goes past what the medium holds: on an
        image file also past its end, since what lies before it (an erased
        session, a rest) is the medium's."""
        end = self.rec.data_end()
        return max(end, self.medium.size()) if self.kind == "image" else end

    def presented(self, fallback):
        """The recorded session whose root folder the head (block 16)
        presents."""
        head = pvd_at(self.medium, 16)
        if head:
            if 0 in self.rec.sessions:
                return 0
            # A session cut short still has its descriptors: what an import
            # of it gives is not known.
            for st in sorted(set(self.rec.sessions) | self.rec.cut, reverse=True):
                p = pvd_at(self.medium, st + 16)
                if st > 0 and p and p["root"] == head["root"]:
                    return st
        return fallback

    def sessions_digest(self):
        """The blocks every recorded session reads through: from block 0 to
        the last recorded session's end (a session at block 0 reads block 16,
        and a session that imported one at block 0 may name file data in its
        first 32 blocks, where genisoimage puts a small file's)."""
        hi = max([s.end for s in self.rec.sessions.values()] + [0])
        lo = 0
        h = hashlib.sha1()
        at = lo
        while at < hi:
            b = self.medium.read(at, min(8 << 20, hi - at))
            if not b:
                break
            h.update(b)
            at += len(b)
        return h.hexdigest() + ":%d" % hi

    def sessions_read_same(self, why):
        """Every recorded session reads at its start as it did; dropped from
        the record where `why` is None (another program's or the user's step
        wrote over it), else a fault."""
        digest = self.sessions_digest()
        if digest == self.rec.verified:
            return
        for s in sorted(self.rec.sessions.values(), key=lambda s: s.start):
            files, said = extract(self.medium, s.start, self.work)
            if files == s.files:
                continue
            if why is None:
                self.say("  %s leaves the record" % s.name())
                del self.rec.sessions[s.start]
                continue
            raise Fault("%s: %s no longer reads as it did (%s)" % (why, s.name(), said or self.diff(s.files, files)),
                        "xorriso -load sbsector %d -extract" % s.start)
        self.rec.verified = self.sessions_digest()

    @staticmethod
    def diff(want, got):
        got = got or {}
        out = []
        for n in sorted(set(want) | set(got)):
            if want.get(n) != got.get(n):
                out.append("%s: %s, expected %s" % (n, got.get(n, "missing"), want.get(n, "none")))
        return "; ".join(out[:4])

    def region_bytes(self, r):
        return self.medium.read(r.off, r.length)

    def regions_kept(self, why):
        """Every recorded region byte for byte as it was; dropped where `why`
        is None, else a fault (with what the kind's own check and blkid say
        of it now)."""
        for r in list(self.rec.regions):
            if r not in self.rec.regions:
                continue  # gone with its table
            data = self.region_bytes(r)
            if sha(data) == r.digest:
                continue
            if why is None:
                self.say("  %s leaves the record" % r.name())
                self.rec.regions.remove(r)
                if r.kind.startswith("partition table") or r.kind == "backup GPT":
                    # No table names its partitions any more: their bytes
                    # are plain bytes, which a device counts as free. So is
                    # a GPT's backup header once its primary table and the
                    # protective MBR are gone: blkid -p names nothing there
                    # (README: "data past the head's end that no descriptor,
                    # tree or partition names, and that libblkid does not
                    # name ..., counts as free").
                    gpt_named = pttype(self.medium.read_path) == "gpt"
                    self.rec.regions = [x for x in self.rec.regions if not x.kind.startswith("partition (") and
                                        (x.kind != "backup GPT" or gpt_named)]
                    self.rec.partitions = []
                    self.rec.table = None
                continue
            detail = self.kind_now(r, data)
            now = chunk_digests(data)
            changed = [i for i in range(min(len(now), len(r.chunks))) if now[i] != r.chunks[i]]
            if changed:
                detail += "; changed from byte %d to %d" % (r.off + changed[0] * CHUNK,
                                                             min(r.end, r.off + (changed[-1] + 1) * CHUNK))
            detail += "; listed now: %s" % ", ".join("%d+%d" % x for x in toc(self.medium))
            raise Fault("%s: %s was written over%s" % (why, r.name(), detail),
                        "cmp of its bytes" + (", " + KINDS[r.kind][2][0] if r.kind in KINDS and KINDS[r.kind][2]
                                              else ", blkid -p" if r.kind in KINDS else ""))

    def kind_now(self, r, data):
        if r.kind not in KINDS:
            return ""
        path = os.path.join(self.work, "region.img")
        with open(path, "wb") as f:
            f.write(data)
        why = own_check(r.kind, path)
        t = probe(path, 0)
        os.remove(path)
        return " (blkid -p: %s; its own check: %s)" % (t or "nothing", why[:200] if why else "passes")

    def refresh(self):
        """After another program's or the user's step: what it wrote over
        leaves the record; which sessions are listed."""
        self.medium.settle()
        # The next write is no longer the first after an erase.
        self.rec.erased = False
        self.sessions_read_same(None)
        self.regions_kept(None)
        listed = {s for s, _ in self.listing()}
        for s in self.rec.sessions.values():
            s.listed = s.start in listed

    def resync(self):
        """After a fault, with --go-on: what changed leaves the record, and
        the sessions listed that it does not know join it as they read now."""
        if self.rec.erased_now:
            self.rec = Record()
            self.rec.erased = True
            return
        self.rec.killed = {}
        self.rec.verified = None
        self.refresh()
        self.adopt()

    def adopt(self):
        """Listed sessions the record does not hold join it as they read."""
        for s, b in self.listing():
            if s not in self.rec.sessions:
                files, _ = extract(self.medium, s, self.work)
                p = pvd_at(self.medium, s + 16)
                if files is not None and p:
                    sess = Session(s, p["size"], files, "unknown", False)
                    sess.listed = True
                    self.rec.sessions[s] = sess
        self.rec.verified = None

    # ------------------------------------------------------------ the writer's step

    def step(self, args, timeout=300):
        cmd = [self.args.step, self.medium.address] + args
        self.say("  burn_step " + " ".join(args))
        t0 = time.time()
        try:
            p = subprocess.run(cmd, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise Fault("the step did not end in %d s" % timeout, "the step's time limit")
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        r = {"rc": p.returncode, "out": out, "log": [], "project": [], "result": None, "text": "",
             "seconds": time.time() - t0}
        for line in out.splitlines():
            word, _, text = line.partition(": ")
            if word == "log":
                r["log"].append(text)
            elif word == "project":
                r["project"].append(text)
            elif word in ("result", "text", "sessions", "capacity", "free"):
                r[word] = text
        for bad in ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:",
                    "ThreadSanitizer"):
            if bad in err:
                raise Fault("a sanitizer report: " + err[err.find(bad) - 200 if err.find(bad) > 200 else 0:][:1500],
                            "the sanitizers")
        killed = p.returncode == -signal.SIGKILL
        if not killed and p.returncode != 0:
            raise Fault("the step ended with status %d: %s" % (p.returncode, (err or out)[-800:]), "exit status")
        if not killed and r["result"] is None:
            raise Fault("the step ended without a result: " + out[-400:], "the step's output")
        if r["result"] == "hang":
            raise Fault("the writer did not end: " + r["text"], "the step's time limit")
        r["killed"] = killed
        return r

    def reason(self, r):
        # The writer's own reason is its last log line.
        last = [l for l in r["log"] if l]
        return (r["text"] + (" / " + last[-1] if last else ""))[:400]

    def expected_project(self, imports, files):
        """The files the project holds (path -> digest, None where not
        known) from the imports, in order, and the files added."""
        listed = [s for s, _ in self.listing()]
        project = {}
        for n in imports:
            idx = len(listed) if n == "last" else int(n)
            if idx < 1 or idx > len(listed):
                return None
            start = listed[idx - 1]
            if idx == len(listed):
                # The last session is the tree the head presents: after its
                # size was cut back, that is still the newest session's. But
                # a whole session a kill left past the head's (README, "A
                # session complete to its tag that a write killed ... is
                # listed") is the table's last, and "last" imports it.
                shown = self.presented(start)
                if shown not in listed[:-1]:
                    start = shown
            s = self.rec.sessions.get(start)
            if start in self.rec.cut or s is None:
                got = {"?": None}
            else:
                got = dict(s.files)
            # The disc's entries win over the project's of the same name.
            for k in list(project):
                if k.split("/")[0] in {g.split("/")[0] for g in got}:
                    del project[k]
            project.update(got)
        for name, digest in files:
            if name not in {k.split("/")[0] for k in project}:
                project[name] = digest
        return project

    def burn(self, imports=(), abort=None, kill=None, change=None, fail=None, flush_fails=False, sizes=None,
             sparse=False):
        """A burn through the writer: `imports` session numbers ("last" for
        the newest), 1 to 3 new files (of `sizes` when given); then the
        invariants."""
        files, paths = [], []
        for i, size in enumerate(sizes or [self.file_size() for _ in range(self.rng.randint(1, 3))]):
            name = "s%d_%d.bin" % (self.number, i)
            path, digest = self.source(name, size, sparse)
            files.append((name, digest))
            paths.append(path)
        total = sum(d[1] for _, d in files)
        if self.kind == "image" and self.medium.room_left() < 2 * total + (64 << 20):
            raise Setup("the image file's own file system would fill")
        try:
            return self.burn_checked(files, paths, total, imports, abort, kill, change, fail, flush_fails)
        finally:
            # The sources of one step are not needed by the next.
            for p in paths:
                if os.path.exists(p):
                    os.remove(p)

    def burn_checked(self, files, paths, total, imports, abort, kill, change, fail, flush_fails):
        args = ["burn"]
        for n in imports:
            args += ["--import", str(n)]
        for p in paths:
            args += ["--file", p]
        sound = True
        if abort is not None:
            args += ["--abort-at", str(int(abort * total))]
            sound = False
        if kill is not None:
            at, delay, after_abort = kill
            if after_abort:
                args += ["--abort-at", str(int(at * total)), "--kill-after-abort"]
            else:
                args += ["--kill-at", str(int(at * total))]
            args += ["--kill-delay-ms", str(delay)]
            sound = False
        original = None
        if change is not None:
            how, at = change
            args += ["--change-at", str(int(at * total)), "--change", how, "--change-file", paths[0]]
            original = files[0]
            sound = False
        expected = self.expected_project(imports, files)
        before = self.medium.snapshot()
        head_before = self.medium.read(0, 32 * BLOCK)
        rest = self.rest_at() if self.kind == "image" and self.rec.rest else None
        blocks_before = self.medium.block_digests() if rest is not None else None
        listed_before = {s for s, _ in self.listing()}
        self.listed_text = ", ".join("%d+%d" % x for x in toc(self.medium)) + \
            "; the head presents %s" % self.presented(None)
        # Listed sessions the record does not hold (a cut one, one another
        # program's step left): not the write's doing.
        unknown_before = {s for s in listed_before if s not in self.rec.sessions}
        # Sessions listed by their own start; one listed only through the
        # head (off the chain) is not listed once a newer session follows it
        # (README, "the table lists it only through the head").
        own_listed = {s for s in listed_before if s in self.rec.sessions and s not in self.via_head}
        if fail is not None:
            self.medium.fail_at(*fail)
            sound = False
        if flush_fails:
            self.medium.fill()
            sound = False
        try:
            r = self.step(args)
        finally:
            if fail is not None:
                self.medium.fail_at(0, 0)
            self.medium.unfill()
        told = "killed" if r["killed"] else r["result"]
        what = "burn%s of %d bytes%s%s: %s" % (
            " importing " + "+".join(map(str, imports)) if imports else "", total,
            ", the device failing at blocks %d-%d" % (fail[0] // BLOCK, (fail[1] - 1) // BLOCK) if fail else "",
            ", the device full under its cache" if flush_fails else "",
            told if told in ("written", "killed") else told + " (" + self.reason(r) + ")")
        self.doing = what
        after_erase = self.rec.erased
        self.rec.erased = False
        self.last_reason = self.reason(r)
        m = re.search(r"it takes (\d+) blocks from block (\d+), and the disc ends at block (\d+)", self.last_reason)
        if m and int(m.group(1)) + int(m.group(2)) - 1 <= int(m.group(3)):
            raise Fault("a session that fits the device by the writer's own count was refused: " + self.reason(r),
                        "the writer's result")
        if told in ("refused", "import-failed"):
            if self.medium.snapshot() != before:
                raise Fault("a write %s changed the medium (%s)" % (told, self.reason(r)), "cmp of the whole medium")
            if after_erase and told == "refused" and total < self.room_after_erase():
                raise Fault("the first write after \"Erase successful\" was refused: " + self.reason(r),
                            "the writer's result")
            return what
        # What the write may have left: a session of the writer's it did not
        # tell written is listed only if a kill left it whole.
        listed = self.listing()
        # A session cut short that the table comes to list is not the
        # write's: without checksum tags a cut cannot be told on a device
        # (README, "On a device, a session without checksum tags ... cannot
        # be told cut").
        new = [(s, b) for s, b in listed if s not in self.rec.sessions and s not in unknown_before and
               s not in self.rec.cut]
        made = None
        if told == "written":
            # The write's session is the one the head now presents; it may
            # lie over the rest of a killed write, at that rest's start.
            # It may also start where a session cut short or another listed
            # one began, which it was written over.
            head = pvd_at(self.medium, 16)
            for s, b in listed:
                p = pvd_at(self.medium, s + 16)
                if s not in self.rec.sessions and p and p["app"] == MARK + str(s) and head and \
                        p["root"] == head["root"]:
                    made = s
                    new = [(x, y) for x, y in new if x != s] + [(s, b)]
            if made is None:
                made = next((s for s, b in new if s not in self.rec.killed and
                             (pvd_at(self.medium, s + 16) or {}).get("app", "") == MARK + str(s)), None)
            if made is not None:
                self.rec.killed.pop(made, None)
        joined = []
        head_now = pvd_at(self.medium, 16)
        for s, b in new:
            p = pvd_at(self.medium, s + 16)
            marked = p is not None and p["app"] == MARK + str(s)
            if s == made:
                continue
            # A kill that came once this write had made its session the
            # newest: the head presents it. It may lie where an earlier
            # killed write's rest began, which it was written over, and it
            # holds this write's files, not that one's.
            presented = told == "killed" and marked and head_now is not None and \
                head_now["app"] == MARK + str(s) and p["root"] == head_now["root"]
            if s in self.rec.killed and self.whole_tag(s) and not presented:
                # A session complete to its tag that a kill stopped before it
                # was made the newest stays, and is listed once a session
                # follows it (README, "Every session the writer writes...").
                self.join_killed(s)
                continue
            if told == "killed" and marked and self.whole_tag(s):
                self.rec.killed[s] = dict(expected or {})
                self.join_killed(s)
                joined.append(s)
                continue
            raise Fault("a session is listed at block %d (%s) that no write told written and no program made "
                        "(the writer said: %s)" % (s, p["app"] if p else "no descriptor", told),
                        "xorriso -toc")
        if told == "killed":
            self.note_kill(head_before)
        # A session another program began at block 0 is found only through
        # the head every new session rewrites (README, "On an image file or
        # an overwriteable disc, a session another program began at block
        # 0 ..."): a write told written must have imported it.
        zero = None
        if told == "written" and 0 in self.rec.sessions and self.rec.sessions[0].origin != "writer":
            zero = self.rec.sessions.pop(0)
            own_listed.discard(0)
            self.rec.verified = None
        # A kill that came once the write had made its session the newest
        # leaves that session listed, whole (README: "the disc lists the
        # session as a kill just after its activation leaves it (it reads
        # whole ...)"); its head was written over the one of a session
        # another program began at block 0, which lives on, as after a write
        # told written, only in the files the write imported.
        head = pvd_at(self.medium, 16)
        activated = next((s for s in joined if head and head["app"] == MARK + str(s)), None)
        if told == "killed" and activated is not None and 0 in self.rec.sessions and \
                self.rec.sessions[0].origin != "writer":
            zero = self.rec.sessions.pop(0)
            own_listed.discard(0)
            self.rec.verified = None
            files = self.rec.sessions[activated].files
            if not all(files.get(k) == v for k, v in zero.files.items()):
                raise Fault("the session at block 0 is lost: the killed write's session, made the newest, does "
                            "not hold its files", "xorriso -extract")
        listed_now = {s for s, _ in self.listing()}
        for s in own_listed:
            if s not in listed_now:
                raise Fault("%s was listed before the write and is not after it" % self.rec.sessions[s].name(),
                            "xorriso -toc")
        self.sessions_read_same("after a burn that was " + told)
        self.regions_kept("after a burn that was " + told)
        if told == "written":
            self.rec.left_by_other = 0
            if made is None:
                raise Fault("the write was told written, and no new session of the writer's is listed on the "
                            "medium: " + repr(listed), "xorriso -toc (a new process, reading the medium)")
            self.check_new_session(made, expected, original, r, zero)
            if self.kind != "image":
                end = made + pvd_at(self.medium, made + 16)["size"]
                if end > self.medium.size() // BLOCK:
                    raise Fault("a session told written at block %d ends at block %d, past the device's last whole "
                                "block %d" % (made, end - 1, self.medium.size() // BLOCK - 1), "xorriso -toc")
        elif told == "not-written":
            if self.kind == "image" and not self.rec.rest and self.medium.snapshot() != before:
                raise Fault("a write not told written left the image file changed (%s)" % self.reason(r),
                            "cmp of the whole image")
            if rest is not None:
                changed = self.only_rest_emptied(blocks_before, rest)
                if changed:
                    raise Fault("a write not told written changed the image file other than by emptying the rest "
                                "at block %d: %s (%s)" % (rest, changed, self.reason(r)), "cmp of each block")
            if self.medium.read(0, 32 * BLOCK) != head_before:
                raise Fault("a write not told written left the head (blocks 0-31) changed (%s)" % self.reason(r),
                            "cmp of blocks 0-31")
            if sound and self.medium.snapshot() != before:
                raise Fault("a write on a sound medium began and failed (%s)" % self.reason(r),
                            "the writer's result and cmp of the medium")
            if after_erase and sound and total < self.room_after_erase():
                raise Fault("the first write after \"Erase successful\" was not written: " + self.reason(r),
                            "the writer's result")
        return what

    def room_after_erase(self):
        """What a write after an erase surely finds room for: the medium less
        its head and a margin for the tree."""
        if self.kind == "image":
            return 1 << 40
        return self.medium.size() - 64 * BLOCK - (1 << 20)

    def whole_tag(self, start):
        """True when the session at `start` ends in libisofs' session tag,
        covering it from its start, whose MD5 (hashlib's, not the writer's)
        matches."""
        p = pvd_at(self.medium, start + 16)
        if not p or p["size"] < 18:
            return False
        at = start + p["size"] - 1
        tag = self.medium.read(at * BLOCK, BLOCK)
        m = re.match(rb"libisofs_checksum_tag_v1 pos=(\d+) range_start=(\d+) range_size=(\d+) md5=([0-9a-f]{32})", tag)
        if not m or int(m.group(1)) != at or int(m.group(2)) != start or int(m.group(3)) != at - start:
            return False
        return hashlib.md5(self.medium.read(start * BLOCK, (at - start) * BLOCK)).hexdigest().encode() == m.group(4)

    def join_killed(self, s):
        files, said = extract(self.medium, s, self.work)
        want = self.rec.killed.pop(s)
        if files is None:
            raise Fault("the killed write's whole session at block %d does not extract: %s" % (s, said),
                        "xorriso -extract")
        for name, digest in files.items():
            if name in want and want[name] is not None and want[name] != digest:
                raise Fault("the killed write's session at block %d holds %s not whole" % (s, name),
                            "xorriso -extract")
        sess = Session(s, pvd_at(self.medium, s + 16)["size"], files, "writer (killed)", True)
        sess.listed = True
        self.rec.sessions[s] = sess
        self.rec.verified = None

    def note_kill(self, head_before):
        """A killed write may have left its session, whole or not, past the
        sessions: noted, so that a later listing of it (whole) is known."""
        self.rec.rest = True
        hi = self.medium.size() // BLOCK
        lo = max([s.end // BLOCK for s in self.rec.sessions.values()] + [0])
        for b in range(round_up(max(lo, 32), 32), hi - 16, 32):
            p = pvd_at(self.medium, b + 16)
            if p and p["app"] == MARK + str(b) and b not in self.rec.sessions:
                self.rec.killed.setdefault(b, {})
                self.rec.rest_end = max(self.rec.rest_end, (b + p["size"]) * BLOCK)
        # An image file ends where the kill left it; what lies before its
        # end is the rest's.
        if self.kind == "image":
            self.rec.rest_end = max(self.rec.rest_end, self.medium.size())

    def rest_at(self):
        """Where the first rest of a killed write of the writer's (its mark,
        no whole session tag) lies on the medium outside the recorded
        sessions; None when there is none. A write past it or another
        program's step leaves it, and a later write that does not fit before
        its bound makes it holes before its head is written (README, "the
        rest is made holes up to its bound on an image file"), told written
        or not."""
        for b in range(32, self.medium.size() // BLOCK - 16, 32):
            p = pvd_at(self.medium, b + 16)
            if p and p["app"] == MARK + str(b) and b not in self.rec.sessions and not self.whole_tag(b):
                return b
        return None

    def rest_left(self):
        return self.rest_at() is not None

    def only_rest_emptied(self, blocks_before, rest):
        """Where a write not told written changed an image file that holds
        a rest from block `rest` on: every block it changed lies there and
        reads zeros now (a shorter file counts as zeros). None when so."""
        now = self.medium.block_digests()
        for i in range(max(len(now), len(blocks_before))):
            was = blocks_before[i] if i < len(blocks_before) else None
            is_ = now[i] if i < len(now) else None
            if was == is_:
                continue
            if i < rest or is_ is not None:
                return "block %d changed%s" % (i, "" if is_ is None else " to data")
        return None

    def check_new_session(self, start, expected, original, r, zero):
        files, said = extract(self.medium, start, self.work)
        if files is None:
            raise Fault("the session told written at block %d does not extract: %s" % (start, said),
                        "xorriso -extract")
        names = {k.split("/")[0] for k in files}
        if set(r["project"]) != names:
            raise Fault("the session told written at block %d holds %s, the project held %s" %
                        (start, sorted(names), sorted(r["project"])), "xorriso -extract")
        if expected is not None and "?" not in expected:
            want = dict(expected)
            if original is not None:
                # A file changed during a write told written: whole as it was
                # or as it became, never a mix.
                name = original[0]
                path = os.path.join(self.work, name)
                with open(path, "rb") as f:
                    now = f.read()
                if files.get(name) == (sha(now), len(now)):
                    want[name] = files[name]
            if files != want:
                raise Fault("the session told written at block %d is not the project: %s (listed before the "
                            "write: %s)" % (start, self.diff(want, files), self.listed_text),
                            "xorriso -extract")
        elif expected is not None:
            for k, v in expected.items():
                if v is not None and files.get(k) != v:
                    raise Fault("the session told written at block %d holds %s not whole" % (start, k),
                                "xorriso -extract")
        p = pvd_at(self.medium, start + 16)
        sess = Session(start, p["size"], files, "writer", True)
        sess.listed = True
        # A session at block 0 of another program is found only through the
        # head; the write imported it (else it is refused), so its files
        # live on in the new session.
        if zero is not None:
            if not all(files.get(k) == v for k, v in zero.files.items()):
                raise Fault("the session at block 0 is lost: the write told written does not hold its files",
                            "xorriso -extract")
        self.rec.sessions[start] = sess
        self.rec.rest = self.rest_left()
        self.rec.killed = {k: v for k, v in self.rec.killed.items() if k > start}
        self.rec.verified = None
        self.sessions_read_same("after a burn that was written")

    # ------------------------------------------------------------ writer's ops

    def op_burn(self):
        return self.burn()

    def op_burn_import(self):
        if not self.listing():
            return self.burn()
        return self.burn(imports=["last"])

    def op_burn_earlier(self):
        n = len(self.listing())
        if n < 2:
            return self.op_burn_import()
        return self.burn(imports=[self.rng.randint(1, n - 1)])

    def op_burn_merge(self):
        if len(self.listing()) < 2:
            return self.op_burn_import()
        return self.burn(imports=[1, "last"])

    def imports(self):
        n = len(self.listing())
        return [] if n == 0 or self.rng.random() < 0.4 else ["last"]

    def op_abort(self):
        return self.burn(self.imports(), abort=self.rng.random())

    def op_kill(self):
        return self.burn(self.imports(), kill=(self.rng.random() * 1.05, self.rng.choice([0, 0, 5, 30]), False))

    def op_kill_takeback(self):
        # An abort, and a kill while the writer takes back what it wrote.
        return self.burn(self.imports(), kill=(self.rng.random(), self.rng.randint(0, 400), True))

    def op_change(self):
        return self.burn(self.imports(), change=(self.rng.choice(["cut", "rewrite", "replace"]), self.rng.random()))

    def op_fail_block(self):
        if self.kind != "fuse":
            return self.op_kill()
        size = self.medium.size()
        if self.rng.random() < 0.25:
            first = self.rng.randrange(0, 32) * BLOCK
        else:
            lo = min(self.data_end(), size)
            first = self.rng.randrange(lo, size + 1) // BLOCK * BLOCK if lo < size else lo
        # Sometimes only a kill finds the medium failing in its take-back.
        kill = (0.2 + 0.8 * self.rng.random(), self.rng.randint(0, 300), False) if self.rng.random() < 0.2 else None
        return self.burn(self.imports(), fail=(first, first + BLOCK * self.rng.choice([1, 1, 8, 64])), kill=kill)

    def op_burn_to_end(self):
        """A session sized to end at the device's last whole block, or one
        block past it: the first is written, the second refused before a
        block is written (README: "A session that would pass the end of a
        block device ... nothing is written"). The size comes from the
        writer's own refusal of a session too large, which says how many
        blocks it takes from which block, and where the disc ends."""
        if self.kind == "image":
            return self.burn()
        imports = self.imports()
        probe = self.medium.size() + (1 << 20)
        self.burn(imports, sizes=[probe], sparse=True)
        m = re.search(r"it takes (\d+) blocks from block (\d+), and the disc ends at block (\d+)",
                      self.last_reason or "")
        if not m:
            return "no room to measure (%s)" % self.last_reason
        takes, start, last = int(m.group(1)), int(m.group(2)), int(m.group(3))
        overhead = takes - (probe + BLOCK - 1) // BLOCK
        blocks = last + 1 - start - overhead
        past = self.rng.random() < 0.5
        if blocks < 2:
            return "no room for a session to the end"
        self.number = self.number * 1000 + 1  # the second burn's files are named apart
        told = self.burn(imports, sizes=[(blocks + (1 if past else 0)) * BLOCK], sparse=True)
        return "a session to block %d%s: %s" % (last + (1 if past else 0), " (one past the end)" if past else "", told)

    def op_fail_flush(self):
        if self.kind != "loop":
            return self.op_abort()
        return self.burn(self.imports(), flush_fails=True)

    def erase(self, quick):
        before = self.medium.snapshot()
        # On a device that fails at a block, sometimes one of the places the
        # erase writes: the head, a session's descriptors, a file system's
        # start, the device's last sector (a GPT's backup), or past the head.
        fail = None
        if self.kind == "fuse" and self.rng.random() < 0.5:
            size = self.medium.size()
            places = [16 * BLOCK, size - 512, self.rng.randrange(32 * BLOCK, max(size, 32 * BLOCK + 1))] + \
                [(s.start + 16) * BLOCK for s in self.rec.sessions.values()] + \
                [r.off for r in self.rec.regions if r.kind in KINDS]
            at = self.rng.choice(places) // 512 * 512
            fail = (at, at + self.rng.choice([512, 64 << 10]))
            self.medium.fail_at(*fail)
        try:
            r = self.step(["erase", "quick" if quick else "complete"])
        finally:
            if fail is not None:
                self.medium.fail_at(0, 0)
        told = "killed" if r["killed"] else r["result"]
        self.rec.erased = False
        if told == "erase-refused":
            if self.medium.snapshot() != before:
                raise Fault("an erase refused changed the medium", "cmp of the whole medium")
            return "erase refused: " + self.reason(r)
        failing = ", the device failing at bytes %d-%d" % (fail[0], fail[1] - 1) if fail else ""
        if told != "erased":
            return self.erase_not_done(quick, told, r, before, failing)
        self.rec.erased_now = True
        self.erased_checks(quick, "after \"Erase successful\"" + failing)
        self.rec = Record()
        self.rec.erased = True
        return "Erase successful" + failing

    def erase_not_done(self, quick, told, r, before, failing):
        """An erase not told done leaves what its result says (README, "An
        erase that fails or is stopped part way ..."): "it is as it was" the
        medium byte for byte; "the disc's head is marked erased, so it reads blank"
        no session listed, nothing past the head changed; "its sessions are
        marked erased, so it reads blank" no session listed, signatures
        cleared; "as after a quick erase" what a quick erase leaves, zeros
        part way. What it cleared leaves the record, with the sessions."""
        text = r["text"]
        why = "after an erase that was %s%s (%s)" % (told, failing, self.reason(r))
        said = "erase " + told + failing + ": " + self.reason(r)
        if text.endswith("it is as it was"):
            if self.medium.snapshot() != before:
                raise Fault("%s: the medium changed" % why, "cmp of the whole medium")
            return said
        head_marked = "head is marked erased, so it reads blank" in text
        sessions_marked = "sessions are marked erased, so it reads blank" in text
        quick_done = "the disc reads blank, as after a quick erase" in text
        no_head = "its head (blocks 0 to 31) could not be put back" in text
        if not failing or not (head_marked or sessions_marked or quick_done or no_head):
            # Any other erase not told done, and any on a sound device, keeps
            # what the medium held.
            self.sessions_read_same(why)
            self.regions_kept(why)
            return said
        if head_marked or no_head:
            # Nothing past the head was written.
            for x in self.rec.regions:
                if x.off >= 32 * BLOCK and sha(self.region_bytes(x)) != x.digest:
                    raise Fault("%s: %s was written over" % (why, x.name()), "cmp of its bytes")
        if not no_head:
            listed = toc(self.medium)
            if listed:
                raise Fault("%s: sessions are still listed: %s" % (why, ", ".join("%d+%d" % x for x in listed)),
                            "xorriso -toc")
        if quick_done:
            self.erased_checks(True, why)
        # The sessions are erased (or no longer listed); what the erase
        # changed of the rest leaves the record.
        self.regions_kept(None)
        kept = self.rec
        self.rec = Record()
        self.rec.regions, self.rec.partitions, self.rec.table = kept.regions, kept.partitions, kept.table
        return said

    def erased_checks(self, quick, why):
        """What an erase told successful leaves (and a complete erase that
        failed in its zeros, of what its quick part did): no session listed,
        nothing blkid names where a file system or container was, after a
        complete erase no old byte past the head."""
        size = self.medium.size()
        # "the disc reads blank": no session listed, by a new reader.
        listed = toc(self.medium)
        if listed:
            raise Fault("%s: sessions are still listed: %s" % (why, ", ".join("%d+%d" % x for x in listed)),
                        "xorriso -toc")
        # "Erase successful" leaves nothing the system's probe names
        # where the medium held a file system or container, an image
        # file's system area included. A partition table the erase left
        # naming only erased blocks is kept (README, "An MBR or GPT the
        # erase left ..."), so blkid's PTTYPE is not asked.
        places = {0} | {r.off for r in self.rec.regions if r.kind in KINDS} | \
                 {a for a, _ in self.rec.partitions}
        for off in sorted(p for p in places if p < size):
            t = probe(self.medium.read_path, off)
            if t and t not in ("iso9660",):
                was = [x.name() for x in self.rec.regions if x.off == off]
                raise Fault("%s: blkid -p finds %s at byte %d%s" %
                            (why, t, off, " (" + was[0] + ")" if was else ""), "blkid -p")
        if not quick:
            # None of the old bytes past the erase's head (blocks 0-31).
            at = 32 * BLOCK
            end = size // BLOCK * BLOCK
            while at < end:
                b = self.medium.read(at, min(8 << 20, end - at))
                if not b:
                    break
                if b.count(0) != len(b):
                    first = at + next(i for i, c in enumerate(b) if c)
                    raise Fault("%s: old bytes remain at byte %d (block %d)" % (why, first, first // BLOCK),
                                "a read of the medium past block 31")
                at += len(b)

    def op_erase_quick(self):
        return self.erase(True)

    def op_erase_complete(self):
        return self.erase(False)

    # ------------------------------------------------------------ other programs

    def room(self, need):
        """Where `need` bytes go past what the medium holds, on a 32-block
        boundary; Setup when the device has no room."""
        at = round_up(self.data_end(), 32 * BLOCK)
        if self.kind != "image" and at + need > self.medium.size():
            raise Setup("no room for %d bytes at byte %d" % (need, at))
        if self.kind == "image" and at + need > (self.args.max_image_mib << 20):
            raise Setup("the image would pass %d MiB" % self.args.max_image_mib)
        return at

    def files_dir(self, count=None):
        d = tempfile.mkdtemp(dir=self.work)
        files = {}
        for i in range(count or self.rng.randint(1, 3)):
            name = "o%d_%d.bin" % (self.number, i)
            path, digest = self.source(name, min(self.file_size(), 4 << 20))
            os.rename(path, os.path.join(d, name))
            files[name] = digest
        return d, files

    def other_session(self, md5):
        d, files = self.files_dir()
        need = sum(v[1] for v in files.values()) + (1 << 20)
        if self.kind != "image" and self.data_end() + need > self.medium.size():
            raise Setup("no room for another program's session")
        cmd = ["xorriso", "-dev", self.medium.address]
        if md5:
            cmd += ["-md5", "on"]
        for n in files:
            cmd += ["-map", os.path.join(d, n), "/" + n]
        rc, out = run(cmd + ["-commit"], check=False)
        shutil.rmtree(d)
        self.medium.settle()
        if rc != 0:
            raise Setup("xorriso: " + out.strip()[-300:])
        self.refresh()
        # xorriso's session: the newest listed one (its tree holds the files
        # of the session before it, which it loaded).
        listed = self.listing()
        if not listed:
            raise Setup("xorriso's session is not listed")
        start = listed[-1][0]
        if start == 0:
            start = self.own_start_of_head()
        got, said = extract(self.medium, start, self.work)
        if got is None or any(got.get(k) != v for k, v in files.items()):
            raise Setup("xorriso's own session does not read back: " + said)
        s = Session(start, pvd_at(self.medium, start + 16)["size"] if pvd_at(self.medium, start + 16) else
                    listed[-1][1], got, "xorriso", md5)
        s.listed = True
        self.rec.sessions[start] = s
        self.rec.verified = None
        self.rec.rest = self.rest_left()
        return "xorriso session at block %d%s" % (start, " with MD5 tags" if md5 else "")

    def own_start_of_head(self):
        """Where the session the head presents starts when the table lists
        it at block 0: xorriso lists a session off the chain of sessions (one
        past a file system the user made) through the head, and copies the
        application id of the session it loaded, so neither says where its
        own descriptors lie. They are the nearest before its root folder that
        share it (its path tables and folders lie between, a few blocks);
        0 when only the head has them (a session begun at block 0)."""
        head = pvd_at(self.medium, 16)
        if not head:
            return 0
        for b in range(head["root"] - 1, max(16, head["root"] - 4096), -1):
            p = pvd_at(self.medium, b)
            if p and p["root"] == head["root"]:
                return b - 16
        return 0

    def op_xorriso(self):
        return self.other_session(False)

    def op_xorriso_md5(self):
        return self.other_session(True)

    def op_xorriso_blank(self):
        if not self.listing():
            return "nothing to blank"
        head = pvd_at(self.medium, 16)
        rc, out = run(["xorriso", "-dev", self.medium.address, "-blank", "fast"], check=False)
        self.medium.settle()
        if rc != 0:
            raise Setup("xorriso -blank fast: " + out.strip()[-300:])
        # What another program's erase left counts as free (README: "What an
        # erase left is its head, the system area and the chain of erased
        # sessions ...").
        self.rec.sessions = {}
        self.rec.killed = {}
        self.rec.rest = self.rest_left()
        self.rec.verified = None
        # Plain bytes inside what the erase left (up to the size its marked
        # head gives) cannot be told from the erased sessions' (README: "Data
        # made after the erase inside what it left is found only by a file
        # system's signature"): free from now on.
        left = (head["size"] if head else 0) * BLOCK
        self.rec.regions = [r for r in self.rec.regions if not (r.kind == "plain bytes" and r.off < left)]
        # So are a partition's bytes wholly inside it: its table then names
        # only erased blocks (README: "An MBR or GPT that names only erased
        # blocks, left by another program's erase ..., is kept and not
        # refused"); what libblkid names in it stays the user's.
        self.rec.regions = [r for r in self.rec.regions
                            if not (r.kind.startswith("partition (") and r.off + r.length <= left)]
        self.rec.left_by_other = max(self.rec.left_by_other, left)
        self.refresh()
        return "xorriso -blank fast"

    def op_genisoimage(self):
        """Another program's session appended past what the medium holds,
        made by genisoimage for that block, merging the newest listed session
        (-M) or not; the head is not moved, so the table does not list it."""
        listed = self.listing()
        if not listed:
            # xorriso reads no session at a block of a medium that lists
            # none; such a session is what another program wrote first.
            return self.other_session(self.rng.random() < 0.5)
        d, files = self.files_dir()
        need = sum(v[1] for v in files.values()) + (1 << 20)
        at = self.room(need) // BLOCK
        iso = os.path.join(self.work, "other.iso")
        cmd = ["genisoimage", "-quiet", "-R", "-J"]
        merged = {}
        if listed and self.rng.random() < 0.5 and listed[-1][0] in self.rec.sessions and listed[-1][0] > 0:
            last = listed[-1][0]
            cmd += ["-C", "%d,%d" % (last, at), "-M", self.medium.read_path]
            merged = dict(self.rec.sessions[last].files)
        else:
            cmd += ["-C", "0,%d" % at]
        run(cmd + ["-o", iso, d])
        shutil.rmtree(d)
        with open(iso, "rb") as f:
            data = f.read()
        os.remove(iso)
        self.medium.write(at * BLOCK, data)
        self.refresh()
        got, said = extract(self.medium, at, self.work)
        want = dict(merged)
        want.update(files)
        if got != want:
            raise Setup("genisoimage's session does not read back at block %d: %s" % (at, said or self.diff(want, got)))
        s = Session(at, len(data) // BLOCK, got, "genisoimage", False)
        self.rec.sessions[at] = s
        self.rec.verified = None
        return "genisoimage session at block %d%s, not listed" % (at, " (-M)" if merged else "")

    def op_dd_iso(self):
        """An ISO image copied onto the medium at block 0 with dd, as users
        put one on a stick."""
        d, files = self.files_dir()
        iso = os.path.join(self.work, "whole.iso")
        run(["genisoimage", "-quiet", "-R", "-J", "-o", iso, d])
        shutil.rmtree(d)
        with open(iso, "rb") as f:
            data = f.read()
        os.remove(iso)
        if self.kind != "image" and len(data) > self.medium.size():
            raise Setup("the ISO is larger than the device")
        self.medium.write(0, data)
        self.rec.killed = {}
        self.refresh()
        got, said = extract(self.medium, 0, self.work)
        if got != files:
            raise Setup("the copied ISO does not read back: " + said)
        s = Session(0, len(data) // BLOCK, got, "dd", False)
        s.listed = True
        self.rec.sessions[0] = s
        self.rec.verified = None
        return "an ISO of %d blocks copied to block 0" % (len(data) // BLOCK)

    def op_cut_head(self):
        """The head's size pointed back to the end of an earlier session: the
        sessions past it are no longer listed, and stay on the medium."""
        listed = [s for s, _ in self.listing() if s in self.rec.sessions]
        head = pvd_at(self.medium, 16)
        if len(listed) < 2 or not head:
            return "fewer than two sessions listed"
        s = self.rec.sessions[listed[self.rng.randrange(len(listed) - 1)]]
        end = s.start + s.size
        self.medium.write(16 * BLOCK + 80, struct.pack("<I", end) + struct.pack(">I", end))
        self.refresh()
        return "the head cut back to block %d" % end

    def op_cut_session(self):
        """The newest session cut short, as a copy that stopped part way:
        it leaves the record, and what an import of it gives is not known
        (README: on a device a session without checksum tags cannot be told
        cut)."""
        if not self.rec.sessions:
            return "no session"
        s = max(self.rec.sessions.values(), key=lambda s: s.start)
        if s.start == 0 or s.size < 20:
            return "no session to cut"
        keep = s.start + 18 + self.rng.randrange(s.size - 18)
        if self.kind == "image":
            with open(self.medium.path, "r+b") as f:
                f.truncate(keep * BLOCK)
        else:
            self.medium.write(keep * BLOCK, b"\0" * ((s.start + s.size - keep) * BLOCK))
        del self.rec.sessions[s.start]
        self.rec.cut.add(s.start)
        p = pvd_at(self.medium, s.start + 16)
        if p and p["app"] == MARK + str(s.start):
            # A session with the writer's mark whose tag is missing is the
            # rest of a write that did not reach its end, up to what its
            # descriptors claim; plain data there does not bound it (README,
            # "Plain data there does not bound it").
            self.rec.rest_end = max(self.rec.rest_end, (s.start + p["size"]) * BLOCK)
        self.rec.verified = None
        self.refresh()
        return "%s cut at block %d" % (s.name(), keep)

    # ------------------------------------------------------------ the user's

    def keep_region(self, kind, off, data, where):
        r = Region(kind, off, len(data), sha(data), where, chunk_digests(data))
        self.rec.regions.append(r)
        return r

    def partition_follows(self, off):
        """What the user wrote into a partition is the partition's."""
        self.medium.settle()
        for p in self.rec.regions:
            if p.kind.startswith("partition (") and p.off <= off < p.end:
                data = self.region_bytes(p)
                p.digest, p.chunks = sha(data), chunk_digests(data)

    def op_table(self):
        """An MBR (primary, or extended and logical) or a GPT naming one
        partition past what the medium holds, at 1 MiB or at an odd sector;
        its partition's bytes and the table are kept."""
        if self.rec.table or self.kind == "image" and self.medium.size() == 0:
            return "the medium has a table already" if self.rec.table else "an empty image file"
        size = self.medium.size() // 512 * 512
        lo = self.data_end()
        first = round_up(lo, 1 << 20) // 512
        if self.rng.random() < 0.5:
            first += self.rng.choice([1, 2, 3, 5, 7])
        last_usable = size // 512 - 34
        length = min(last_usable - first, self.rng.choice([128, 2048, 8192, 65536]))
        if length < 64:
            return "no room for a partition"
        kind = self.rng.choice(["mbr", "mbr-logical", "gpt"])
        if kind == "gpt":
            run(["sgdisk", "-a", "1", "-n", "1:%d:%d" % (first, first + length - 1), "-t", "1:8300",
                 self.medium.path])
            self.rec.table = "gpt"
        else:
            script = "label: dos\n"
            if kind == "mbr-logical":
                script += "start=%d, size=%d, type=5\nstart=%d, size=%d, type=83\n" % (
                    first - 1 if first > lo // 512 + 1 else first, length + 1 + 2, first + 2, length)
                first += 2
            else:
                script += "start=%d, size=%d, type=83\n" % (first, length)
            run(["sfdisk", "--wipe", "never", "--no-reread", "--no-tell-kernel", "-q", self.medium.path],
                stdin=script.encode())
            self.rec.table = "dos"
        self.medium.settle()
        # The table: block 0's sector and, for a GPT, its backup at the end.
        self.keep_region("partition table (%s)" % kind, 0, self.medium.read(0, 34 * 512 if kind == "gpt" else 512),
                         "block 0")
        if kind == "gpt":
            end = self.medium.size() // 512 * 512
            self.keep_region("backup GPT", end - 33 * 512, self.medium.read(end - 33 * 512, 33 * 512), "the end")
        off = first * 512
        self.rec.partitions.append((off, off + length * 512))
        # A partition inside what another program's erase left names only
        # erased blocks, as a table that erase left does: its bytes are free
        # (README: "An MBR or GPT that names only erased blocks, left by
        # another program's erase ..., is kept and not refused"; "Data made
        # after the erase inside what it left is found only by what libblkid
        # names").
        if off + length * 512 > self.rec.left_by_other:
            self.keep_region("partition (%s)" % kind, off, self.medium.read(off, length * 512),
                             "sector %d" % first)
        self.refresh()
        return "%s partition at sector %d, %d sectors" % (kind, first, length)

    def op_fs(self):
        """A file system or container made with its own tools, with files put
        into it by them, at block 0, in a partition, or on a range past what
        the medium holds (where the next session goes, or at an odd sector)."""
        cap = self.medium.size() if self.kind != "image" else self.args.max_image_mib << 20
        fits = [k for k in sorted(KINDS) if KINDS[k][0] <= cap - self.data_end()]
        kind = self.rng.choice(fits or sorted(KINDS))
        least = KINDS[kind][0]
        free_parts = [(a, e) for a, e in self.rec.partitions
                      if not any(r.off == a and r.kind in KINDS for r in self.rec.regions)]
        where = self.rng.choice(["block 0", "partition", "past", "past", "next session"])
        if where == "partition" and not free_parts:
            where = "past"
        size_cap = self.medium.size() if self.kind != "image" else self.args.max_image_mib << 20
        length = max(least, self.rng.choice([1 << 20, 4 << 20, 16 << 20, 48 << 20]))
        if where == "partition":
            off, end = self.rng.choice(free_parts)
            length = min(length, end - off) if kind != "squashfs" else end - off
        elif where == "block 0":
            off = 0
        else:
            off = round_up(self.data_end(), 32 * BLOCK)
            if where == "past":
                off += self.rng.choice([0, 512, 1024, 1536, 32 * BLOCK, 1 << 20]) + \
                       (self.rng.choice([512, 1024, 1536]) if self.rng.random() < 0.4 else 0)
        if kind != "squashfs" and (length < least or off + length > size_cap):
            raise Setup("no room for %s of %d bytes at byte %d" % (kind, length, off))
        d, files = self.files_dir(count=self.rng.randint(1, 2))
        img = os.path.join(self.work, "fs.img")
        with open(img, "wb") as f:
            f.truncate(length)
        KINDS[kind][1](img, length, d)
        shutil.rmtree(d)
        why = own_check(kind, img)
        if why:
            raise Setup("%s made by its own tools fails its own check: %s" % (kind, why))
        with open(img, "rb") as f:
            data = f.read()
        os.remove(img)
        if off + len(data) > size_cap or (where == "partition" and off + len(data) > end):
            raise Setup("%s of %d bytes does not fit at byte %d" % (kind, len(data), off))
        self.medium.write(off, data)
        # The partition's own bytes changed with it; its record follows.
        self.partition_follows(off)
        self.refresh()
        r = self.keep_region(kind, off, data, where)
        return "%s of %d bytes at byte %d (%s)" % (kind, len(data), off, where)

    def op_plain(self):
        """Plain bytes written with dd past what the medium holds, or into a
        partition. On an image file every block that is not zero is kept; on
        a device, plain bytes past the sessions that no descriptor, tree,
        partition or signature names count as free (README, "there, data
        past the head's end that no descriptor, tree, partition or file
        system signature names ... counts as free"), so there they are not
        recorded."""
        n = self.rng.choice([512, 2048, 5000, 64 << 10, 1 << 20])
        parts = [(a, e) for a, e in self.rec.partitions if e - a >= n]
        if parts and self.rng.random() < 0.5:
            a, e = self.rng.choice(parts)
            off = a + self.rng.randrange(0, e - a - n + 1) // 512 * 512
            inside = True
        else:
            off = self.data_end() + self.rng.choice([0, 512, 2048, 32 * BLOCK, 1 << 20])
            inside = False
        cap = self.medium.size() if self.kind != "image" else self.args.max_image_mib << 20
        if off + n > cap:
            raise Setup("no room for plain bytes")
        data = noise(self.rng, n)
        self.medium.write(off, data)
        if inside:
            self.partition_follows(off)
        self.refresh()
        if not inside and self.kind == "image":
            self.keep_region("plain bytes", off, data, "past the sessions")
        return "%d plain bytes at byte %d%s" % (n, off, " in a partition" if inside else "")


# ---------------------------------------------------------------- driving


def check_tools():
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("burn_check: missing tools: " + ", ".join(missing), file=sys.stderr)
        sys.exit(2)
    if os.geteuid() != 0:
        print("burn_check: needs root (loop devices, mounts)", file=sys.stderr)
        sys.exit(2)


def one(args, seed, profile, media, steps=None, only=None):
    c = Checker(args, seed, profile, media)
    t0 = time.time()
    try:
        failed = c.sequence(only=only, steps=steps)
    except Exception as e:  # the checker's own fault: said, and the run goes on
        import traceback
        c.say("the checker failed: " + traceback.format_exc())
        failed = (getattr(c, "number", 0), Fault("the checker itself failed: %r" % e, "the checker"))
    return c, failed, time.time() - t0


def shrink(args, seed, profile, media, number, fault, start=None):
    """Drops steps, one at a time from the first, while the sequence still
    fails with the same kind of fault; the steps left (of `start`, when
    given: the steps --only named)."""
    keep = [n for n in (sorted(start) if start else range(1, number + 1)) if n <= number]
    sig = fault.reader
    i = 0
    while i < len(keep) - 1:
        trial = keep[:i] + keep[i + 1:]
        _, f, _ = one(args, seed, profile, media, only=set(trial))
        if f and f[1].reader == sig:
            keep = [n for n in trial if n <= f[0]]
        else:
            i += 1
    return keep


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--step", required=True, help="the burn_step driver")
    ap.add_argument("--failing-fs", required=True, help="the failing_fs FUSE program")
    ap.add_argument("--ci", action="store_true", help="the fixed seeds CI runs")
    ap.add_argument("--seed", type=int)
    ap.add_argument("--steps", type=int, help="only the first N steps of --seed")
    ap.add_argument("--only", help="only these steps of --seed (1,4,7)")
    ap.add_argument("--sequences", type=int, default=int(os.environ.get("ZENTARO_BURN_CHECK_SEQUENCES", "0")))
    ap.add_argument("--seconds", type=float, default=float(os.environ.get("ZENTARO_BURN_CHECK_SECONDS", "0")))
    ap.add_argument("--first-seed", type=int, default=1000)
    ap.add_argument("--media", default="any", choices=["image", "loop", "fuse", "any"])
    ap.add_argument("--profile", choices=["ci", "long"])
    ap.add_argument("--max-image-mib", type=int, default=400)
    ap.add_argument("--shrink", action="store_true")
    ap.add_argument("--go-on", action="store_true", help="after a fault, go on with the sequence to find more")
    ap.add_argument("--verbose", "-v", action="store_true")
    ap.add_argument("--json", help="append one line per sequence to this file")
    args = ap.parse_args()
    # Stopped from outside, the sequence still detaches its loop device and
    # unmounts its file systems.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    check_tools()
    profile = args.profile or ("ci" if args.ci and not (args.sequences or args.seconds) else "long")
    if args.seed is not None:
        seeds = [args.seed]
    elif args.sequences or args.seconds:
        seeds = None
    else:
        seeds = CI_SEEDS
    t0 = time.time()
    failures = 0
    ran = steps = 0
    seed = args.first_seed
    only = {int(x) for x in args.only.split(",")} if args.only else None
    while True:
        if seeds is not None:
            if ran >= len(seeds):
                break
            s = seeds[ran]
        else:
            if args.sequences and ran >= args.sequences:
                break
            if args.seconds and time.time() - t0 >= args.seconds:
                break
            s = seed
            seed += 1
        c, failed, took = one(args, s, profile, args.media, steps=args.steps, only=only)
        ran += 1
        steps += c.steps_run
        line = {"seed": s, "media": c.kind, "size": c.size, "steps": c.steps_run, "planned": len(c.plan),
                "seconds": round(took, 1), "profile": profile}
        if failed:
            failures += 1
            number, fault = failed
            line.update(failed_at=number, fault=fault.what, reader=fault.reader)
            print("FAIL seed %d (%s, %s of %d bytes): step %d %s: %s [seen by %s]" %
                  (s, profile, c.kind, c.size, number, c.plan[number - 1][0], fault.what, fault.reader), flush=True)
            print("  replay: burn_check.py --seed %d --profile %s --media %s --steps %d" %
                  (s, profile, args.media, number), flush=True)
            for l in c.log:
                print("    " + l)
            for n, f in c.faults[1:]:
                print("FAIL seed %d: also step %d %s: %s [seen by %s] (replay with --go-on --steps %d)" %
                      (s, n, c.plan[n - 1][0], f.what, f.reader, n), flush=True)
            line["more"] = [(n, f.what, f.reader) for n, f in c.faults[1:]]
            if args.shrink:
                keep = shrink(args, s, profile, args.media, number, fault, only)
                line["shrunk"] = keep
                print("  the steps it needs: --only %s (%s)" %
                      (",".join(map(str, keep)), ", ".join(c.plan[k - 1][0] for k in keep)), flush=True)
        else:
            print("ok seed %d (%s of %d bytes): %d steps in %.0f s" % (s, c.kind, c.size, c.steps_run, took),
                  flush=True)
        if args.json:
            with open(args.json, "a") as f:
                f.write(json.dumps(line) + "\n")
    print("burn_check: %d sequences, %d steps, %d failed, %.0f s" % (ran, steps, failures, time.time() - t0))
    print("%d passed, %d failed" % (ran - failures, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
