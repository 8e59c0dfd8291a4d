// What a medium holds besides ISO 9660, each kind made by its own tool,
// through the writer's interface as the program drives it, on loop devices
// and image files: a burn keeps it byte for byte (cmp) with its own check
// passing, or is refused and leaves the medium byte for byte; the quick
// erase leaves nothing `blkid -p` names, at block 0 and at each partition
// start, and each kind's own check failing, and the next burn is written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "read_all.h"
#include "scratch_dir.h"
#include "loop_device.h"
#include "shell.h"
#include "zen/burn/burner.h"
#include "zen/burn/xorriso_toc.h"

namespace zen::burn {
namespace {

namespace fs = std::filesystem;
using zen::testing::Shell;

constexpr int64_t kMiB = 1 << 20;

// Runs `command`, which must succeed; what it said otherwise.
::testing::AssertionResult Ran(const std::string& command) {
  int status = 0;
  const std::string said = Shell(command, &status);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << command << " failed (" << status << "):\n" << said;
}

// A tool the rows need: a missing one fails the test, naming it.
::testing::AssertionResult Installed(const std::string& tool) {
  if (Shell("command -v " + tool).empty()) return ::testing::AssertionFailure() << "the tool " << tool << " is missing";
  return ::testing::AssertionSuccess();
}

// Each kind as Debian's tools make it, at the smallest size each allows,
// the check that is its own, and how the writer names it.
struct Kind {
  const char* name;
  const char* tool;
  std::string make;  // %F: the file or device it is made on
  int64_t bytes;
  std::string check;  // %D: a read-only loop device over it
  const char* what;
};
const std::map<std::string, Kind>& Kinds() {
  const std::string luks = "cryptsetup luksFormat --batch-mode --pbkdf pbkdf2 --pbkdf-force-iterations 1000 ";
  static const std::map<std::string, Kind> kinds = {
      {"ext2", {"ext2", "mkfs.ext2", "mkfs.ext2 -q -F %F", kMiB, "e2fsck -fn %D", "an ext2 file system"}},
      {"ext3", {"ext3", "mkfs.ext3", "mkfs.ext3 -q -F %F", 2 * kMiB, "e2fsck -fn %D", "an ext3 file system"}},
      // Two block groups: the second keeps a copy of the superblock.
      {"ext4", {"ext4", "mkfs.ext4", "mkfs.ext4 -q -F %F", 16 * kMiB, "e2fsck -fn %D", "an ext4 file system"}},
      {"FAT12", {"FAT12", "mkfs.vfat", "mkfs.vfat -F 12 %F", 64 * 1024, "fsck.vfat -n %D", "a FAT file system"}},
      {"FAT16", {"FAT16", "mkfs.vfat", "mkfs.vfat -F 16 -s 1 %F", 2100 * 1024, "fsck.vfat -n %D", "a FAT file system"}},
      {"FAT32", {"FAT32", "mkfs.vfat", "mkfs.vfat -F 32 -s 1 %F", 32900 * 1024, "fsck.vfat -n %D", "a FAT file system"}},
      {"exFAT", {"exFAT", "mkfs.exfat", "mkfs.exfat -b 4096 %F", kMiB, "fsck.exfat -n %D", "an exFAT file system"}},
      {"NTFS", {"NTFS", "mkfs.ntfs", "mkfs.ntfs -F -Q %F", 2 * kMiB, "ntfsfix -n %D", "an NTFS file system"}},
      {"btrfs", {"btrfs", "mkfs.btrfs", "mkfs.btrfs -f -K %F", 109 * kMiB, "btrfs check %D", "a btrfs file system"}},
      {"xfs", {"xfs", "mkfs.xfs", "mkfs.xfs -f -K %F", 300 * kMiB, "xfs_repair -n %D", "an xfs file system"}},
      // No discard: a stick without it keeps what lay there.
      {"f2fs", {"f2fs", "mkfs.f2fs", "mkfs.f2fs -f -t 0 %F", 56 * kMiB, "fsck.f2fs --dry-run %D", "an f2fs file system"}},
      {"swap", {"swap", "mkswap", "mkswap %F", 40 * 1024, "swaplabel %D", "a swap area"}},
      {"LUKS1", {"LUKS1", "cryptsetup", luks + "--type luks1 %F <<< pw", kMiB, "cryptsetup isLuks %D", "a LUKS1 container"}},
      {"LUKS2",
       {"LUKS2", "cryptsetup", luks + "--type luks2 --luks2-metadata-size 16k --luks2-keyslots-size 256k %F <<< pw", kMiB,
        "cryptsetup isLuks %D", "a LUKS2 container"}},
      {"squashfs",
       {"squashfs", "mksquashfs", "mksquashfs " ZEN_SOURCE_DIR "/platform/burn/include %F -noappend -quiet", 0,
        "unsquashfs -l %D", "a squashfs file system"}},
      {"UDF", {"UDF", "mkudffs", "mkudffs %F", 256 * 1024, "udfinfo %D", "a UDF file system"}},
      {"minix", {"minix", "mkfs.minix", "mkfs.minix %F", 16 * 1024, "fsck.minix -f %D", "a minix file system"}},
      // A FAT whose magic string is gone: libblkid names it by its jump
      // and boot signature, where no magic the writer looks for lies.
      {"bareFAT",
       {"bareFAT", "mkfs.vfat",
        "mkfs.vfat -F 12 %F && printf \"\\0\\0\\0\\0\\0\\0\\0\\0\" | dd of=%F bs=1 seek=54 conv=notrunc status=none",
        64 * 1024, "fsck.vfat -n %D", "a FAT file system"}},
  };
  return kinds;
}

// `command` with each `from` replaced by `to`.
std::string With(std::string command, const std::string& from, const std::string& to) {
  for (size_t p = command.find(from); p != std::string::npos; p = command.find(from, p + to.size()))
    command.replace(p, from.size(), to);
  return command;
}

// Copies the bytes `kind` holds (its data, holes skipped) into `medium` at
// byte `at`.
::testing::AssertionResult Put(const fs::path& kind, const std::string& medium, int64_t at) {
  const int in = ::open(kind.c_str(), O_RDONLY | O_CLOEXEC), out = ::open(medium.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = in >= 0 && out >= 0;
  const off_t size = ok ? ::lseek(in, 0, SEEK_END) : 0;
  std::string buf(1 << 20, '\0');
  for (off_t pos = 0; ok && pos < size;) {
    const off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) break;
    const off_t hole = std::min<off_t>(::lseek(in, data, SEEK_HOLE), data + off_t(buf.size()));
    const ssize_t n = ::pread(in, buf.data(), size_t(hole - data), data);
    ok = n > 0 && ::pwrite(out, buf.data(), size_t(n), at + data) == n;
    pos = data + n;
  }
  if (out >= 0) ok = ::fsync(out) == 0 && ok;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << kind << " could not be put into " << medium;
}

// A loop device over `backing` (from byte `offset`, `size` bytes; 0: to
// its end), detached with its owner.
struct Loop : zen::testing::LoopDevice {
  std::string dev;
  Loop(const std::string& backing, int64_t offset = 0, int64_t size = 0, bool readOnly = false)
      : LoopDevice(backing, Options(offset, size, readOnly)), dev(Dev()) {}
  static std::string Options(int64_t offset, int64_t size, bool readOnly) {
    std::string options = readOnly ? "-r " : "";
    if (offset > 0) options += "-o " + std::to_string(offset) + " ";
    if (size > 0) options += "--sizelimit " + std::to_string(size) + " ";
    return options;
  }
};

class DiscProbeOracle : public ::testing::Test {
 protected:
  DiscProbeOracle() : dir_("zen_probe_") {}

  // The burner on the drive `address` (stdio:...), as the program takes it.
  ::testing::AssertionResult Select(const std::string& address) {
    burner_.reset();
    setenv("ZENTARO_BURN_DRIVES", ("stdio:" + address).c_str(), 1);
    burner_ = OpenDiscBurner();
    if (!burner_ || burner_->DriveNames().empty() ||
        !burner_->SelectDrive(static_cast<int>(burner_->DriveNames().size()) - 1))
      return ::testing::AssertionFailure() << "the drive stdio:" << address << " cannot be selected";
    return ::testing::AssertionSuccess();
  }
  void TearDown() override {
    burner_.reset();
    unsetenv("ZENTARO_BURN_DRIVES");
  }

  // Polls until the event of `kind` arrives; the log is kept.
  BurnEvent WaitFor(BurnEvent::Kind kind) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < end) {
      for (const BurnEvent& e : burner_->Poll()) {
        if (e.kind == BurnEvent::DebugMessage) log_ += e.text + "\n";
        if (e.kind == kind) return e;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no event";
    return {};
  }
  // The log's last line so far: where a refusal says why.
  std::string LastLine() {
    for (const BurnEvent& e : burner_->Poll())
      if (e.kind == BurnEvent::DebugMessage) log_ += e.text + "\n";
    if (log_.empty()) return {};
    const size_t start = log_.rfind('\n', log_.size() - 2);
    return log_.substr(start == std::string::npos ? 0 : start + 1, log_.size() - 1 - (start == std::string::npos ? 0 : start + 1));
  }
  // A burn of `file` as the program starts one: refused (false, the reason
  // in `why`) or done (its result).
  struct Burned {
    bool started = false;
    BurnEvent done;
    std::string why;
  };
  // With `import`, the disc's last session is imported first.
  Burned Burn(const fs::path& file, bool import = false) {
    Burned b;
    burner_->ClearImage();
    if (import && !burner_->ImportSession(burner_->SessionCount())) {
      b.why = "the last session was not imported: " + LastLine();
      return b;
    }
    if (!burner_->AddFile("/", file.string())) {
      b.why = "the file was not added";
      return b;
    }
    b.started = burner_->StartWrite();
    if (!b.started) {
      b.why = LastLine();
      return b;
    }
    b.done = WaitFor(BurnEvent::WriteDone);
    return b;
  }
  BurnEvent Erase() {
    if (!burner_->StartErase(true)) return {BurnEvent::EraseDone, false, "StartErase refused: " + LastLine()};
    return WaitFor(BurnEvent::EraseDone);
  }

  // `name` made by its kind's own tool as a file of its size.
  fs::path Made(const Kind& k) {
    const fs::path file = dir_.path() / (std::string(k.name) + ".kind");
    std::error_code ec;
    fs::remove(file, ec);
    if (k.bytes > 0) {
      std::ofstream(file, std::ios::binary).close();
      fs::resize_file(file, static_cast<std::uintmax_t>(k.bytes));
    }
    EXPECT_TRUE(Ran("bash -c '" + With(k.make, "%F", file.string()) + "'"));
    return file;
  }
  // The kind's own check over bytes [at, at + bytes) of `medium`.
  bool Check(const Kind& k, const std::string& medium, int64_t at, int64_t bytes, std::string* said = nullptr) {
    const Loop loop(medium, at, bytes, true);
    if (loop.dev.empty()) {
      ADD_FAILURE() << "no loop device over " << medium;
      return false;
    }
    int status = 0;
    const std::string out = Shell(With(k.check, "%D", loop.dev), &status);
    if (said) *said = out;
    return status == 0;
  }
  // What `blkid -p` names at byte `at` of `medium`; empty: nothing.
  static std::string Blkid(const std::string& medium, int64_t at) {
    return Shell("blkid -p -o export -O " + std::to_string(at) + " " + medium);
  }
  // A sparse copy of `medium`, to compare it with later (cmp).
  fs::path Copy(const std::string& medium, const char* name) {
    const fs::path copy = dir_.path() / name;
    EXPECT_TRUE(Ran("cp --sparse=always " + medium + " " + copy.string()));
    return copy;
  }
  static ::testing::AssertionResult Same(const std::string& a, const std::string& b, int64_t skipA = 0,
                                         int64_t skipB = 0, int64_t bytes = -1) {
    return Ran("cmp -i " + std::to_string(skipA) + ":" + std::to_string(skipB) +
               (bytes >= 0 ? " -n " + std::to_string(bytes) : std::string()) + " " + a + " " + b);
  }

  zen::testing::ScratchDir dir_;
  std::unique_ptr<DiscBurner> burner_;
  std::string log_;
};

// Where a row puts its kind.
enum class Place {
  kBlock0,    // the whole medium, made by the tool on it
  kMbr1MiB,   // an MBR partition from sector 2048
  kMbrOdd,    // an MBR partition from sector 2049
  kGpt1MiB,   // a GPT partition from sector 2048
  kGptOdd,    // a GPT partition from sector 2051
  kAt1MiB,    // 1 MiB in, on no table
  kNext,      // where the next session goes, on no table
  kNextOdd,   // one sector past that
  kAppended,  // appended to the image file (cat)
  kFar,       // at 512 GiB of a sparse image file of a terabyte
};
// What the medium holds before the kind is made.
enum class State {
  kBlank,
  kSessions,  // one session of the writer's
  kErased,    // one session, then the program's quick erase
  kXorriso,   // one session of xorriso's, then xorriso -blank fast
};

// Where a byte of the medium lies, as the writer's messages say it.
std::string Where(int64_t byte) {
  const std::string block = "block " + std::to_string(byte / 2048);
  return byte % 2048 == 0 ? "at " + block : "at sector " + std::to_string(byte / 512) + " (" + block + ")";
}

// One table: each kind Debian's tools make once, each place and each state
// of the medium once, loop devices and image files, burns with and without
// the last session imported. A row is written (its
// log says where the session went, past the kind) or refused with `said`;
// either way the kind's bytes are as made and its own check passes. In
// `said`, {at} is where the kind starts, {end} its last block, {disc-end}
// the medium's.
TEST_F(DiscProbeOracle, WhatLibblkidNamesIsKeptOrTheWriteIsRefused) {
  const std::string foreign = "The disc holds data that is not an ISO 9660 disc: ";
  const std::string after = "The disc holds data written after its erase: ";
  const std::string first = ", erase it first";
  const std::string notWritten = "The session is not written: the disc holds ";
  const struct Row {
    const char* kind;
    Place place;
    State state;
    bool device;
    std::string said;  // the refusal; or, written, what the log says of the kind
    bool written = false;
    bool import = false;  // the burn imports the last session
  } rows[] = {
      {"ext2", Place::kBlock0, State::kBlank, true, foreign + "an ext2 file system at block 0" + first},
      {"minix", Place::kBlock0, State::kBlank, false, foreign + "a minix file system at block 0" + first},
      {"ext3", Place::kNext, State::kSessions, false, "an ext3 file system {at}, up to block {end}", true, true},
      {"FAT12", Place::kNextOdd, State::kSessions, true, "a FAT file system {at}, up to block {end}", true},
      {"exFAT", Place::kNextOdd, State::kSessions, false, "an exFAT file system {at}, up to block {end}", true},
      {"squashfs", Place::kNext, State::kSessions, true, "a squashfs file system {at}, up to block {end}", true, true},
      {"xfs", Place::kFar, State::kSessions, false, "an xfs file system {at}, up to block {end}", true, true},
      {"LUKS2", Place::kAppended, State::kSessions, false, "a LUKS2 container {at}, up to block {end}", true},
      // A container reaches the end of its medium: no room is left past it.
      {"LUKS1", Place::kNext, State::kSessions, true,
       notWritten + "a LUKS1 container {at}, up to the disc's end (block {disc-end}), where the session would go; erase it first"},
      {"UDF", Place::kNext, State::kSessions, true,
       notWritten + "a UDF file system {at}, whose size the writer cannot read, where the session would go; erase it first"},
      // Made after an erase, at a partition's start or on the whole device
      // (f2fs made without discard, and mkswap, leave the erase's mark at
      // block 16; mkfs.btrfs zeroes it with its first MiB, its own
      // superblock lying 64 KiB in).
      {"ext4", Place::kMbr1MiB, State::kErased, true, after + "an ext4 file system {at}, in a partition the disc's MBR names" + first},
      {"LUKS2", Place::kMbr1MiB, State::kErased, true, after + "a LUKS2 container {at}, in a partition the disc's MBR names" + first},
      {"NTFS", Place::kGptOdd, State::kErased, true, after + "an NTFS file system {at}, in a partition the disc's GPT names" + first},
      {"btrfs", Place::kBlock0, State::kErased, true, foreign + "a btrfs file system at block 0" + first},
      {"f2fs", Place::kBlock0, State::kErased, true, after + "an f2fs file system at block 0" + first},
      {"swap", Place::kBlock0, State::kErased, true, after + "a swap area at block 0" + first},
      // The program's erase empties an image file past its head: anything
      // there was made after it.
      {"FAT12", Place::kAt1MiB, State::kErased, false, after + "a FAT file system at block 512" + first},
      {"FAT32", Place::kMbrOdd, State::kXorriso, true, after + "a FAT file system {at}, in a partition the disc's MBR names" + first},
      {"FAT16", Place::kGptOdd, State::kXorriso, false, after + "a FAT file system {at}, in a partition the disc's GPT names" + first},
      {"btrfs", Place::kGpt1MiB, State::kXorriso, true, after + "a btrfs file system {at}, in a partition the disc's GPT names" + first},
  };
  for (const char* tool : {"xorriso", "sfdisk", "cmp", "blkid", "losetup", "cp"}) ASSERT_TRUE(Installed(tool));
  const fs::path small = dir_.path() / "small.bin", session = dir_.path() / "session.bin";
  {
    std::ofstream(small, std::ios::binary) << std::string(150000, 's');
    std::string noise(300000, '\0');
    uint32_t seed = 7;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::ofstream(session, std::ios::binary) << noise;
  }
  for (const Row& r : rows) {
    const Kind& k = Kinds().at(r.kind);
    SCOPED_TRACE(std::string(k.name) + (r.device ? " on a loop device" : " in an image file"));
    ASSERT_TRUE(Installed(k.tool));
    ASSERT_TRUE(Installed(k.check.substr(0, k.check.find(' '))));
    log_.clear();
    const fs::path kind = Made(k);
    int64_t kindBytes = static_cast<int64_t>(fs::file_size(kind));
    // The medium: large enough for the session, the kind and a margin.
    const fs::path backing = dir_.path() / "medium.img";
    std::error_code ec;
    fs::remove(backing, ec);
    const int64_t mediumBytes =
        r.place == Place::kFar ? (int64_t{1} << 40) : std::max<int64_t>(16 * kMiB, kindBytes + 4 * kMiB);
    std::optional<Loop> loop;
    std::string medium = backing.string();
    std::ofstream(backing, std::ios::binary).close();
    if (r.place != Place::kAppended) fs::resize_file(backing, static_cast<std::uintmax_t>(mediumBytes));
    if (r.device) {
      loop.emplace(backing.string());
      ASSERT_FALSE(loop->dev.empty());
      medium = loop->dev;
    }
    // The medium's state.
    ASSERT_TRUE(Select(medium));
    if (r.state == State::kSessions || r.state == State::kErased) {
      const Burned b = Burn(small);
      ASSERT_TRUE(b.started && b.done.success) << b.why << b.done.text << "\n" << log_;
    }
    if (r.state == State::kErased) {
      const BurnEvent e = Erase();
      ASSERT_TRUE(e.success) << e.text << "\n" << log_;
    }
    burner_.reset();
    if (r.state == State::kXorriso) {
      ASSERT_TRUE(Ran("xorriso -dev stdio:" + medium + " -map " + small.string() + " /small.bin -commit"));
      ASSERT_TRUE(Ran("xorriso -outdev stdio:" + medium + " -blank fast"));
    }
    // Where the next session goes: past the one session, on the 32-block
    // boundary.
    int64_t next = 0;
    if (r.state == State::kSessions) {
      const auto toc = XorrisoSessions(Shell("xorriso -indev stdio:" + medium + " -toc"));
      ASSERT_EQ(toc.size(), 1u);
      next = (toc[0].first + toc[0].second + 31) / 32 * 32;
    }
    // The kind, at its place.
    int64_t at = 0;
    const std::string sectors = std::to_string((kindBytes + 511) / 512);
    switch (r.place) {
      case Place::kBlock0:
        ASSERT_TRUE(Ran("bash -c '" + With(k.make, "%F", medium) + "'"));
        kindBytes = mediumBytes;
        break;
      case Place::kMbr1MiB:
      case Place::kMbrOdd:
      case Place::kGpt1MiB:
      case Place::kGptOdd: {
        const bool gpt = r.place == Place::kGpt1MiB || r.place == Place::kGptOdd;
        const int64_t start = r.place == Place::kMbr1MiB || r.place == Place::kGpt1MiB ? 2048 : gpt ? 2051 : 2049;
        at = start * 512;
        ASSERT_TRUE(Ran(std::string("printf 'label: ") + (gpt ? "gpt" : "dos") + "\\nstart=" + std::to_string(start) +
                        ", size=" + sectors + "\\n' | sfdisk --no-reread --no-tell-kernel --wipe never " + medium));
        ASSERT_TRUE(Put(kind, medium, at));
        break;
      }
      case Place::kAt1MiB:
        at = kMiB;
        ASSERT_TRUE(Put(kind, medium, at));
        break;
      case Place::kNext:
      case Place::kNextOdd:
        at = next * 2048 + (r.place == Place::kNextOdd ? 512 : 0);
        ASSERT_TRUE(Put(kind, medium, at));
        break;
      case Place::kAppended:
        at = static_cast<int64_t>(fs::file_size(backing));
        ASSERT_TRUE(Ran("cat " + kind.string() + " >> " + medium));
        break;
      case Place::kFar:
        at = int64_t{512} << 30;
        ASSERT_TRUE(Put(kind, medium, at));
        break;
    }
    std::string said = With(With(With(r.said, "{at}", Where(at)), "{end}", std::to_string((at + kindBytes - 1) / 2048)),
                             "{disc-end}", std::to_string(mediumBytes / 2048 - 1));
    std::string checked;
    ASSERT_TRUE(Check(k, medium, at, kindBytes, &checked)) << "made, the kind's own check fails:\n" << checked;
    const fs::path before = Copy(medium, "before.img");
    ASSERT_TRUE(Select(medium));
    const Burned b = Burn(session, r.import);
    if (!r.written) {
      EXPECT_FALSE(b.started) << "written: " << b.done.text << "\n" << log_;
      EXPECT_EQ(b.why, said) << log_;
      EXPECT_TRUE(Same(medium, before.string())) << "the medium changed";
    } else {
      ASSERT_TRUE(b.started) << b.why;
      EXPECT_TRUE(b.done.success) << b.done.text << "\n" << log_;
      const std::string placed = "): " + said + "; the session starts after it, at block ";
      const size_t line = log_.find(placed);
      ASSERT_NE(line, std::string::npos) << said << "\n" << log_;
      // The new session lies past the kind, and reads back at its start.
      const int64_t start = std::atoll(log_.c_str() + line + placed.size());
      EXPECT_GE(start * 2048, at + kindBytes);
      const fs::path out = dir_.path() / "out.bin";
      fs::remove(out, ec);
      EXPECT_TRUE(Ran("xorriso -osirrox on -load sbsector " + std::to_string(start) + " -indev stdio:" + medium +
                      " -extract /session.bin " + out.string()));
      EXPECT_TRUE(Same(out.string(), session.string()));
      if (r.import) {
        fs::remove(out, ec);
        EXPECT_TRUE(Ran("xorriso -osirrox on -load sbsector " + std::to_string(start) + " -indev stdio:" + medium +
                        " -extract /small.bin " + out.string()));
        EXPECT_TRUE(Same(out.string(), small.string()));
      }
      EXPECT_TRUE(Same(medium, kind.string(), at, 0, kindBytes)) << "the kind's bytes changed";
    }
    EXPECT_TRUE(Check(k, medium, at, kindBytes, &checked)) << checked;
    burner_.reset();
  }
}

// The program's quick erase of a used stick clears every signature libblkid
// names, as `wipefs -a` does, and the copies each kind's own tools fall back
// to: after "Erase successful" `blkid -p` names nothing at block 0 nor at
// any partition start, each kind's own check fails, and a burn is written
// from block 32. Partitions at 1 MiB and at odd sectors, primary and
// logical, of an MBR and a GPT.
TEST_F(DiscProbeOracle, TheQuickEraseLeavesNothingLibblkidNames) {
  struct Part {
    const char* kind;
    int64_t sector;  // where it starts; 0 with no table: the whole device
  };
  const struct Row {
    const char* what;
    int64_t mib;
    std::string table;  // sfdisk's script; empty: none
    std::vector<Part> parts;
    std::string refused;  // a burn before the erase; empty: not tried
    std::string cleared;  // a line of the erase's log
    int64_t past = 0;     // bytes past the whole MiBs: the device's last, part block
  } rows[] = {
      {"xfs and LUKS2 in MBR partitions from 1 MiB and from an odd sector", 304,
       "label: dos\nstart=2048, size=614400\nstart=616449, size=2048\n", {{"xfs", 2048}, {"LUKS2", 616449}}, "",
       "The erase cleared the signature of an xfs file system at block 512"},
      {"btrfs on the whole device, its superblock 64 KiB in and its mirror at 64 MiB", 110, "", {{"btrfs", 0}},
       "The disc holds data that is not an ISO 9660 disc: a btrfs file system at block 0, erase it first",
       "The erase cleared the signature of a btrfs file system at block 0"},
      {"f2fs and NTFS in GPT partitions from 1 MiB and from an odd sector", 62,
       "label: gpt\nstart=2048, size=114688\nstart=116739, size=4096\n", {{"f2fs", 2048}, {"NTFS", 116739}}, "",
       "The erase cleared the signature of an NTFS file system at sector 116739 (block 29184)"},
      // libisoburn's erase rewrites blocks 0-31, the first superblock with
      // them; e2fsck would fall back to the copy.
      {"ext4 on the whole device, a copy of its superblock in its second group", 16, "", {{"ext4", 0}}, "",
       "The erase cleared the signature of an ext4 file system at block 4096"},
      // A used stick's FAT 1 MiB in, no table (mkfs.vfat --offset).
      {"FAT32 1 MiB in, its boot sector's copy in its reserved sectors", 36, "", {{"FAT32", 2048}},
       "The disc holds data that is not an ISO 9660 disc: a FAT file system at block 512, erase it first",
       "The erase cleared the signature of a FAT file system at block 512"},
      // Logical partitions in 4 MiB slots of the extended one, each after
      // its extended boot record, every other one at an odd sector.
      {"the other kinds in logical partitions of an MBR, at 1 MiB boundaries and off them", 48,
       "label: dos\nstart=2048, size=4096\nstart=8192, size=86016, type=5\n" + [] {
         std::string logical;
         for (int i = 0; i < 10; ++i)
           logical += "start=" + std::to_string(8192 + i * 8192 + 2048 + i % 2) + ", size=4300\n";
         return logical;
       }(),
       {{"ext3", 2048}, {"ext2", 10240}, {"exFAT", 18433}, {"FAT16", 26624}, {"LUKS1", 34817}, {"FAT12", 43008},
        {"UDF", 51201}, {"squashfs", 59392}, {"swap", 67585}, {"minix", 75776}, {"bareFAT", 83969}},
       "", "The erase cleared the signature of a LUKS1 container at sector 34817 (block 8704)"},
      // Found by the randomized checker: the backup header lies in the
      // device's last sector, in a block of which the device holds only
      // its first 512 bytes.
      {"a GPT on a device whose size is not a whole number of blocks", 8, "label: gpt\nstart=2048, size=8192\n", {},
       "", "The erase cleared a copy of a signature at block 4096", 512},
  };
  for (const char* tool : {"xorriso", "sfdisk", "blkid", "losetup"}) ASSERT_TRUE(Installed(tool));
  const fs::path file = dir_.path() / "written.bin", big = dir_.path() / "big.bin";
  std::ofstream(file, std::ios::binary) << std::string(100000, 'w');
  // Its session reaches past block 512.
  std::ofstream(big, std::ios::binary) << std::string(3 * kMiB, 'b');
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    log_.clear();
    const fs::path backing = dir_.path() / "stick.img";
    std::error_code ec;
    fs::remove(backing, ec);
    std::ofstream(backing, std::ios::binary).close();
    fs::resize_file(backing, static_cast<std::uintmax_t>(r.mib * kMiB + r.past));
    if (!r.table.empty()) {
      ASSERT_TRUE(Ran("printf '" + With(r.table, "\n", "\\n") + "' | sfdisk --no-reread --no-tell-kernel " + backing.string()));
    }
    std::vector<std::pair<const Kind*, int64_t>> made;
    for (const Part& p : r.parts) {
      const Kind& k = Kinds().at(p.kind);
      ASSERT_TRUE(Installed(k.tool));
      ASSERT_TRUE(Installed(k.check.substr(0, k.check.find(' '))));
      if (p.sector == 0) {
        ASSERT_TRUE(Ran("bash -c '" + With(k.make, "%F", backing.string()) + "'"));
        made.push_back({&k, 0});
      } else {
        const fs::path kind = Made(k);
        ASSERT_TRUE(Put(kind, backing.string(), p.sector * 512));
        made.push_back({&k, static_cast<int64_t>(fs::file_size(kind))});
      }
    }
    const Loop loop(backing.string());
    ASSERT_FALSE(loop.dev.empty());
    for (size_t i = 0; i < made.size(); ++i) {
      const int64_t at = r.parts[i].sector * 512, bytes = made[i].second > 0 ? made[i].second : r.mib * kMiB;
      std::string said;
      ASSERT_TRUE(Check(*made[i].first, loop.dev, at, bytes, &said)) << r.parts[i].kind << " as made:\n" << said;
    }
    ASSERT_TRUE(Select(loop.dev));
    if (!r.refused.empty()) {
      const std::string before = zen::testing::ReadAll(loop.dev);
      const Burned b = Burn(big);
      EXPECT_FALSE(b.started);
      EXPECT_EQ(b.why, r.refused);
      EXPECT_TRUE(zen::testing::ReadAll(loop.dev) == before) << "the device changed";
    }
    const BurnEvent erased = Erase();
    ASSERT_TRUE(erased.success) << erased.text << "\n" << log_;
    EXPECT_EQ(erased.text, "Erase successful: the disc reads blank");
    EXPECT_NE(log_.find(r.cleared), std::string::npos) << log_;
    burner_.reset();
    EXPECT_EQ(Blkid(loop.dev, 0), "") << "at block 0";
    // Nor is a GPT's backup header left at the device's end.
    EXPECT_NE(Shell("tail -c 512 " + loop.dev).substr(0, 8), "EFI PART") << "the backup GPT header is left";
    for (size_t i = 0; i < made.size(); ++i) {
      const Kind& k = *made[i].first;
      const int64_t at = r.parts[i].sector * 512, bytes = made[i].second > 0 ? made[i].second : r.mib * kMiB;
      SCOPED_TRACE(k.name);
      EXPECT_EQ(Blkid(loop.dev, at), "") << log_;
      std::string said;
      EXPECT_FALSE(Check(k, loop.dev, at, bytes, &said)) << "its own check passes after the erase:\n" << said;
    }
    ASSERT_TRUE(Select(loop.dev));
    const Burned b = Burn(file);
    ASSERT_TRUE(b.started) << b.why;
    ASSERT_TRUE(b.done.success) << b.done.text << "\n" << log_;
    const auto toc = XorrisoSessions(Shell("xorriso -indev stdio:" + loop.dev + " -toc"));
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(toc[0].first, 32);
    burner_.reset();
  }
}

// A blank device is written from block 32 when the blocks the session
// takes, as libisoburn prepares it, and 40 more read zeros (as far as a
// kind's magic may lie past its start): a byte 39 blocks past the session
// refuses the write, one 40 blocks past it is kept.
TEST_F(DiscProbeOracle, ABlankDeviceIsReadFortyBlocksPastTheSession) {
  const fs::path file = dir_.path() / "f.bin", backing = dir_.path() / "blank.img";
  std::ofstream(file, std::ios::binary) << std::string(300000, 'x');
  int64_t end = -1;
  for (const int past : {-1, 39, 40}) {
    SCOPED_TRACE(past);
    std::error_code ec;
    fs::remove(backing, ec);
    std::ofstream(backing, std::ios::binary).close();
    fs::resize_file(backing, 16 * kMiB);
    if (past >= 0) {
      std::fstream f(backing, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp((end + past) * 2048);
      f << 'D';
    }
    const Loop loop(backing.string());
    ASSERT_FALSE(loop.dev.empty());
    ASSERT_TRUE(Select(loop.dev));
    const Burned b = Burn(file);
    burner_.reset();
    if (past < 0) {
      // Where the session ends on a blank device.
      ASSERT_TRUE(b.started && b.done.success) << b.why << b.done.text;
      const auto toc = XorrisoSessions(Shell("xorriso -indev stdio:" + loop.dev + " -toc"));
      ASSERT_EQ(toc.size(), 1u);
      end = toc[0].first + toc[0].second;
    } else if (past == 39) {
      EXPECT_FALSE(b.started);
      EXPECT_EQ(b.why, "The disc holds data that is not an ISO 9660 disc: data at block " + std::to_string(end + past) +
                           ", erase it first");
    } else {
      ASSERT_TRUE(b.started) << b.why;
      EXPECT_TRUE(b.done.success) << b.done.text;
      EXPECT_EQ(Shell("dd if=" + loop.dev + " bs=2048 skip=" + std::to_string(end + past) + " count=1 status=none | head -c 1"), "D");
    }
  }
}

}  // namespace
}  // namespace zen::burn
