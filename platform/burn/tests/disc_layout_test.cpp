// What the writer reads of a disc's blocks on its own: descriptors, a UDF
// recognition sequence, the extent of an ISO 9660 tree and an MBR, on small
// media built block by block here.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <string>

#include "disc_fixture.h"
#include "disc_layout.h"
#include "probe.h"
#include "read_all.h"
#include "scratch_dir.h"
#include "shell.h"

namespace zen::burn::layout {
namespace {

using namespace fixture;

TEST(DiscLayout, PrimarySizeOnlyOfAPrimaryDescriptor) {
  const struct {
    const char* what;
    int type;
    const char* id;
    std::optional<uint32_t> size;
  } cases[] = {
      {"primary", 1, "CD001", 4321},
      {"supplementary (Joliet)", 2, "CD001", std::nullopt},
      {"a quick erase's mark", 1, "CDXX1", std::nullopt},
      {"a UDF descriptor", 0, "BEA01", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string b(kBlock, '\0');
    Descriptor(b, c.type, c.id);
    Put32(b, 80, 4321);
    EXPECT_EQ(PrimarySize(b), c.size) << c.what;
  }
  std::string shortBlock(100, '\0');
  Descriptor(shortBlock, 1, "CD001");
  EXPECT_EQ(PrimarySize(shortBlock), std::nullopt);
}

TEST(DiscLayout, UdfIsFoundByItsRecognitionSequence) {
  // Blocks from 16 on: {type, id}; type -1 leaves the block zero.
  using Seq = std::vector<std::pair<int, const char*>>;
  const struct {
    const char* what;
    Seq blocks;
    bool udf;
  } cases[] = {
      {"ISO 9660 then UDF 1.02", {{1, "CD001"}, {2, "CD001"}, {255, "CD001"}, {0, "BEA01"}, {0, "NSR02"}, {0, "TEA01"}},
       true},
      {"ISO 9660 then UDF 2", {{1, "CD001"}, {255, "CD001"}, {0, "BEA01"}, {0, "NSR03"}, {0, "TEA01"}}, true},
      {"UDF alone", {{0, "BEA01"}, {0, "NSR02"}, {0, "TEA01"}}, true},
      {"with a boot record", {{1, "CD001"}, {0, "CD001"}, {255, "CD001"}, {0, "BEA01"}, {0, "NSR02"}}, true},
      {"ISO 9660 alone", {{1, "CD001"}, {2, "CD001"}, {255, "CD001"}}, false},
      {"NSR without BEA", {{1, "CD001"}, {255, "CD001"}, {0, "NSR02"}}, false},
      {"the sequence ends at an unknown block", {{1, "CD001"}, {255, "CD001"}, {-1, ""}, {0, "BEA01"}, {0, "NSR02"}},
       false},
      {"after a quick erase", {{1, "CDXX1"}, {255, "CD001"}, {0, "BEA01"}, {0, "NSR02"}}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    Medium m;
    int64_t lba = 16;
    for (const auto& [type, id] : c.blocks) {
      if (type >= 0) Descriptor(m.At(lba), type, id);
      ++lba;
    }
    EXPECT_EQ(HoldsUdf(m.Reader()), c.udf) << c.what;
  }
  Medium tiny;
  tiny.size = 17;  // block 17 cannot be read
  Descriptor(tiny.At(16), 0, "BEA01");
  EXPECT_FALSE(HoldsUdf(tiny.Reader()));
}

// The tree: root at 20 holds a.bin (blocks 100-102) and folder sub at 21,
// which holds b.bin at 300 (1 byte). The Joliet tree at 22 names c.bin
// further out. The walk's end is the last block named, by whom.
TEST(DiscLayout, TreeExtentReachesEveryFolderAndFile) {
  Medium m;
  Volume(m, 120, 20);
  // The terminator moves to 18; the Joliet descriptor takes 17.
  Descriptor(m.At(17), 2, "CD001");
  Record(m.At(17), 156, 22, kBlock, true, std::string(1, '\0'));
  Descriptor(m.At(18), 255, "CD001");
  Folder(m, 20, 20, {{100, 5000, false, "A.BIN;1"}, {21, kBlock, true, "SUB"}});
  Folder(m, 21, 20, {{300, 1, false, "B.BIN;1"}});
  Folder(m, 22, 22, {{100, 5000, false, "a.bin"}});
  TreeEnd t = TreeExtent(m.Reader(), 16);
  EXPECT_EQ(t.end, 301);
  EXPECT_EQ(t.path, "/SUB/B.BIN;1");

  Folder(m, 22, 22, {{400, 2049, false, "c.bin"}});
  t = TreeExtent(m.Reader(), 16);
  EXPECT_EQ(t.end, 402);
  EXPECT_EQ(t.path, "/c.bin");

  // A folder past what can be read still counts as used.
  Folder(m, 21, 20, {{5000, 4096, true, "FAR"}});
  Folder(m, 22, 22, {});
  t = TreeExtent(m.Reader(), 16);
  EXPECT_EQ(t.end, 5002);
  EXPECT_EQ(t.path, "/SUB/FAR");
}

TEST(DiscLayout, HostileTreesEndTheWalk) {
  const struct {
    const char* what;
    std::function<void(Medium&)> make;
    int64_t end;
    bool complete = true;
  } cases[] = {
      {"a folder naming its own parent", [](Medium& m) { Folder(m, 20, 20, {{20, kBlock, true, "LOOP"}}); }, 21},
      {"a record past its folder's end",
       [](Medium& m) {
         // The folder is 100 bytes long; its third record would end at 102.
         Folder(m, 20, 20, {{100, 10, false, "A"}});
         Record(m.At(16), 156, 20, 100, true, std::string(1, '\0'));
       },
       21},
      {"a name longer than its record",
       [](Medium& m) {
         Folder(m, 20, 20, {{100, 10, false, "A"}});
         m.At(20)[68 + 32] = static_cast<char>(100);
       },
       21},
      {"a folder of 4 GiB", [](Medium& m) { Folder(m, 20, 20, {{30, 0xFFFFFFFFu, true, "HUGE"}}); },
       30 + (int64_t{0xFFFFFFFFu} + kBlock - 1) / kBlock, false},
      {"a record of length 0 pads the block",
       [](Medium& m) {
         Folder(m, 20, 20, {});
         Record(m.At(21), 0, 700, 1, false, "LATE");
         Record(m.At(16), 156, 20, 2 * kBlock, true, std::string(1, '\0'));
       },
       701},
  };
  for (const auto& c : cases) {
    Medium m;
    Volume(m, 120, 20);
    c.make(m);
    const TreeEnd t = TreeExtent(m.Reader(), 16);
    EXPECT_EQ(t.end, c.end) << c.what;
    EXPECT_EQ(t.complete, c.complete) << c.what;
  }
  // Folders that each name many more: the walk stops at its bound of bytes
  // read, and says so.
  Medium wide;
  wide.size = 1 << 22;
  Volume(wide, 120, 20);
  std::vector<Entry> big;
  // The name is appended to a string, not added to a literal: GCC 12 at -O3
  // takes `"F" + std::to_string(i)` for an overlapping copy (-Wrestrict).
  for (uint32_t i = 0; i < 40; ++i)
    big.push_back({1000 + i * 8192, 8 * 1024 * 1024, true, std::string("F").append(std::to_string(i))});
  Folder(wide, 20, 20, big);
  const TreeEnd t = TreeExtent(wide.Reader(), 16);
  EXPECT_FALSE(t.complete);
  EXPECT_EQ(t.end, 1000 + 39 * 8192 + 4096);
  Medium none;
  EXPECT_EQ(TreeExtent(none.Reader(), 16).end, 0);
}

TEST(DiscLayout, PartitionsEndOfAnMbr) {
  std::string b(kBlock, '\0');
  EXPECT_EQ(PartitionsEnd(b), 0) << "no signature";
  b[510] = 0x55;
  b[511] = static_cast<char>(0xAA);
  EXPECT_EQ(PartitionsEnd(b), 0) << "no partition";
  auto entry = [&](int i, int type, uint32_t first, uint32_t count) {
    const size_t e = 446 + 16 * static_cast<size_t>(i);
    b[e + 4] = static_cast<char>(type);
    Put32(b, e + 8, first, false);
    Put32(b, e + 12, count, false);
  };
  entry(0, 0x83, 0, 349);
  EXPECT_EQ(PartitionsEnd(b), 88) << "a partition ending inside a block holds that block";
  entry(0, 0x83, 0, 348);
  EXPECT_EQ(PartitionsEnd(b), 87);
  entry(1, 0x83, 348, 588);  // blocks 87 to 233
  EXPECT_EQ(PartitionsEnd(b), 234);
  entry(2, 0, 0, 100000);  // unused entries name nothing
  EXPECT_EQ(PartitionsEnd(b), 234);
  entry(3, 0xEE, 1, 0xFFFFFFFFu);
  EXPECT_EQ(PartitionsEnd(b), (int64_t{0xFFFFFFFFu} + 1) * 512 / kBlock);
}

// The partitions of a GPT as sfdisk writes it (its header at byte 512,
// 128 entries of 128 bytes from byte 1024), in 2048-byte blocks; a header
// whose fields are out of range names none, and entries that cannot be
// read are told.
TEST(DiscLayout, PartitionsOfAGpt) {
  zen::testing::ScratchDir dir("gpt-");
  const std::string image = dir.prefix() + "gpt.img";
  std::string said = zen::testing::Shell("truncate -s 16M " + image +
                                         " && printf 'label: gpt\\nfirst-lba: 34\\nstart=64, size=256\\n"
                                         "start=16384, size=8193\\n' | sfdisk --no-reread --no-tell-kernel " +
                                         image);
  const std::string bytes = zen::testing::ReadAll(image);
  ASSERT_EQ(bytes.size(), 16u << 20) << said;
  Medium m;
  m.size = 8192;
  for (int64_t b = 0; b < 9; ++b) m.At(b) = bytes.substr(size_t(b) * kBlock, kBlock);
  GptTable t = GptPartitions(m.Reader());
  ASSERT_TRUE(t.present) << said;
  EXPECT_EQ(t.failedAt, -1);
  ASSERT_EQ(t.partitions.size(), 2u);
  EXPECT_EQ(t.partitions[0].first, 16);
  EXPECT_EQ(t.partitions[0].end, 80);
  EXPECT_EQ(t.partitions[1].first, 4096);
  EXPECT_EQ(t.partitions[1].end, 6145) << "a partition ending inside a block holds that block";

  m.bad = {1};
  t = GptPartitions(m.Reader());
  EXPECT_TRUE(t.present);
  EXPECT_EQ(t.failedAt, 0) << "the entries, in block 0 and 1, cannot be read";
  m.bad.clear();

  const struct {
    const char* what;
    size_t at;
    uint32_t value;
  } hostile[] = {
      {"entries smaller than the standard's", 512 + 84, 64},
      {"no entries", 512 + 80, 0},
      {"more than 1 MiB of entries", 512 + 80, 1u << 16},
      {"entries inside the header", 512 + 72, 1},
      {"a header larger than its sector", 512 + 12, 1024},
  };
  for (const auto& h : hostile) {
    SCOPED_TRACE(h.what);
    Medium bent = m;
    Put32(bent.At(0), h.at, h.value, false);
    const GptTable none = GptPartitions(bent.Reader());
    EXPECT_FALSE(none.present);
    EXPECT_TRUE(none.partitions.empty());
  }
  // An entry that ends before it starts names nothing.
  Medium bent = m;
  Put32(bent.At(0), 1024 + 40, 10, false);
  Put32(bent.At(0), 1024 + 44, 0, false);
  t = GptPartitions(bent.Reader());
  ASSERT_EQ(t.partitions.size(), 1u);
  EXPECT_EQ(t.partitions[0].first, 4096);
  // No signature, no table.
  bent.At(0)[512] = 'X';
  EXPECT_FALSE(GptPartitions(bent.Reader()).present);
}

// Names as the log shows them: Joliet's UCS-2 (big endian) as UTF-8, an
// ISO 9660 name as it is; nothing of it a NUL.
TEST(DiscLayout, NamesAreText) {
  const struct {
    std::string name;
    bool joliet;
    std::string text;
  } cases[] = {
      {std::string("\0s\0u\0b", 6), true, "sub"},
      {std::string("\0P\0r\0\xfc\0f", 8), true, "Pr\xc3\xbc" "f"},
      {std::string("\x6c\x34", 2), true, "\xe6\xb0\xb4"},
      {std::string("\xd8\x3d\xde\x00", 4), true, "\xf0\x9f\x98\x80"},
      {std::string("\xd8\x3d\0a", 4), true, "\xef\xbf\xbd" "a"},
      {std::string("\0\0", 2), true, "\xef\xbf\xbd"},
      {"R2.BIN;1", false, "R2.BIN;1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameText(c.name, c.joliet), c.text) << c.text;
}

// A session of the writer's is whole only up to a session checksum tag that
// lies in its last block, covers it from its start, and matches the blocks
// it covers: the rest of a write that did not reach its end has none, or
// one of an earlier write over whose blocks it was written.
TEST(DiscLayout, ASessionIsWholeOnlyToAMatchingTag) {
  // A session at 100 of 30 blocks: its blocks 100-128, the tag at 129.
  const struct {
    const char* what;
    std::function<void(Medium&)> change;
    bool whole;
    int64_t unreadable = -1;  // the block a read error is told at
  } cases[] = {
      {"the tag as written", [](Medium&) {}, true},
      {"a block it covers changed since", [](Medium& m) { m.At(120)[7] ^= 1; }, false},
      {"no tag", [](Medium& m) { m.At(129).assign(kBlock, '\0'); }, false},
      // Its MD5 is that of the blocks from the session's start: only the
      // start it names is wrong.
      {"a tag covering from another start", [](Medium& m) { Tag(m, 129, 129, 101, 28, 100); }, false},
      {"a tag that says it lies elsewhere", [](Medium& m) { Tag(m, 129, 128, 100, 29); }, false},
      {"the tag cannot be read", [](Medium& m) { m.size = 129; }, false, 129},
      {"a block it covers cannot be read", [](Medium& m) { m.bad = {110}; }, false, 110},
  };
  for (const auto& c : cases) {
    Medium m;
    Volume(m, 30, 120);
    for (int64_t lba = 100; lba < 129; ++lba) m.At(lba)[lba % 7] = static_cast<char>(lba);
    Tag(m, 129, 129, 100, 29);
    c.change(m);
    EXPECT_EQ(SessionTagHolds(m.Reader(), 100, 30), c.whole) << c.what;
    const TagCheck tag = SessionTag(m.Reader(), 100, 30);
    EXPECT_EQ(tag.holds, c.whole) << c.what;
    EXPECT_EQ(tag.unreadable, c.unreadable) << c.what;
  }
}

// The walk over what a medium holds past its table: a session found by its
// descriptors is stepped over; data outside sessions is told; the rest of
// a write of the writer's that did not end stops the walk; the walk stops
// at its bound.
TEST(DiscLayout, TheWalkFindsSessionsAndDataPastTheTable) {
  Medium m;
  m.size = 4000;
  // Another program's session at 100 (descriptor at 116, 60 blocks), its
  // blocks before the descriptor not zeros.
  for (int64_t lba = 100; lba < 116; ++lba) m.At(lba)[2] = 9;
  Descriptor(m.At(116), 1, "CD001");
  Put32(m.At(116), 80, 60);
  m.At(90)[5] = 1;  // a byte of data before it
  // A session of the writer's at 512 whose tag is not there.
  Descriptor(m.At(528), 1, "CD001");
  Put32(m.At(528), 80, 900);
  const std::string mark = SessionMark("MARK", 512), other = SessionMark("MARK", 912);
  ASSERT_EQ(mark.size(), other.size());
  m.At(528).replace(574, mark.size(), mark);
  m.At(600)[0] = 1;  // its data
  for (int64_t lba = 512; lba < 528; ++lba) m.At(lba)[2] = 9;
  WalkInput in;
  in.read = m.Reader();
  in.from = 50;
  in.start = 64;
  in.end = m.size;
  in.toEnd = true;
  in.mark = "MARK";
  in.gapFrom = 50;
  in.gapTo = 64;
  WalkOutput out = Walk(in);
  ASSERT_EQ(out.sessions.size(), 2u);
  EXPECT_EQ(out.sessions[0].start, 100);
  EXPECT_EQ(out.sessions[0].end, 160);
  EXPECT_FALSE(out.sessions[0].ours);
  EXPECT_EQ(out.sessions[1].start, 512);
  EXPECT_TRUE(out.sessions[1].ours);
  EXPECT_FALSE(out.sessions[1].complete);
  EXPECT_EQ(out.lastData, 90) << "its own blocks are the session's, not data";
  EXPECT_FALSE(out.gapHoldsData);
  EXPECT_FALSE(out.bounded);
  // Another session's mark is not the writer's: a copy at 512 of a
  // session marked for block 912.
  m.At(528).replace(574, other.size(), other);
  out = Walk(in);
  ASSERT_EQ(out.sessions.size(), 2u);
  EXPECT_FALSE(out.sessions[1].ours);
  // Only up to 40 blocks past where the next session would start (where
  // a descriptor, or a kind's magic, says something starts inside the
  // session), when not to the end; data in the gap is told.
  m.At(60)[9] = 1;
  in.toEnd = false;
  out = Walk(in);
  EXPECT_TRUE(out.gapHoldsData);
  EXPECT_TRUE(out.sessions.empty()) << "the walk went on past block 104";
  EXPECT_EQ(out.lastData, 104) << "the session's blocks before its descriptor, as far as the walk read";
  // Past its bound it stops and says so.
  in.maxBytes = 20 * kBlock;
  out = Walk(in);
  EXPECT_TRUE(out.bounded);
  EXPECT_EQ(out.stoppedAt, 50);
  // A session found puts where the next would start at the 32-block
  // boundary past its end (161: 192), and the walk reads on to 16 blocks
  // past that, where the next session's descriptor lies.
  Medium d;
  Descriptor(d.At(116), 1, "CD001");
  Put32(d.At(116), 80, 61);
  Descriptor(d.At(208), 1, "CD001");
  Put32(d.At(208), 80, 20);
  WalkInput dev;
  dev.read = d.Reader();
  dev.from = dev.start = 100;
  dev.end = d.size;
  out = Walk(dev);
  ASSERT_EQ(out.sessions.size(), 2u);
  EXPECT_EQ(out.sessions[0].end, 161);
  EXPECT_EQ(out.sessions[1].start, 192);
}


// The writer's table of where each kind keeps its magic, checked against
// what each kind's own tool writes: made by the tool, at a block's start
// and one sector past it, the place is a candidate, libblkid names the kind
// there, `blkid -p` gives the same type, and the size the writer reads from
// its superblock is what the tool made (the whole file; a FAT rounds its
// sectors down to whole tracks; a UDF's size is not read).
TEST(DiscLayout, EachKindIsFoundWhereItsOwnToolPutsItsMagic) {
  const std::string luks = "cryptsetup luksFormat --batch-mode --pbkdf pbkdf2 --pbkdf-force-iterations 1000 ";
  const struct {
    const char* tool;
    std::string make;  // %F: the file
    int64_t bytes;
    const char* type;       // libblkid's
    const char* what;       // the writer's name for it
    int64_t size = -2;      // what the writer reads; -2: the file's size
  } kinds[] = {
      {"mkfs.ext2", "mkfs.ext2 -q -F %F", 1 << 20, "ext2", "an ext2 file system"},
      {"mkfs.ext3", "mkfs.ext3 -q -F %F", 2 << 20, "ext3", "an ext3 file system"},
      {"mkfs.ext4", "mkfs.ext4 -q -F %F", 16 << 20, "ext4", "an ext4 file system"},
      {"mkfs.vfat", "mkfs.vfat -F 12 %F", 64 << 10, "vfat", "a FAT file system"},
      {"mkfs.vfat", "mkfs.vfat -F 16 -s 1 %F", 2100 << 10, "vfat", "a FAT file system", 2146304},
      {"mkfs.vfat", "mkfs.vfat -F 32 -s 1 %F", 32900 << 10, "vfat", "a FAT file system", 33685504},
      {"mkfs.exfat", "mkfs.exfat -b 4096 %F", 1 << 20, "exfat", "an exFAT file system"},
      {"mkfs.ntfs", "mkfs.ntfs -F -Q %F", 2 << 20, "ntfs", "an NTFS file system"},
      {"mkfs.btrfs", "mkfs.btrfs -f -K %F", 109 << 20, "btrfs", "a btrfs file system"},
      {"mkfs.xfs", "mkfs.xfs -f -K %F", 300 << 20, "xfs", "an xfs file system"},
      {"mkfs.f2fs", "mkfs.f2fs -f -t 0 %F", 56 << 20, "f2fs", "an f2fs file system"},
      {"mkswap", "mkswap %F", 40 << 10, "swap", "a swap area"},
      {"cryptsetup", luks + "--type luks1 %F <<< pw", 1 << 20, "crypto_LUKS", "a LUKS1 container"},
      {"cryptsetup", luks + "--type luks2 --luks2-metadata-size 16k --luks2-keyslots-size 256k %F <<< pw", 1 << 20,
       "crypto_LUKS", "a LUKS2 container"},
      {"mksquashfs", "rm %F && mksquashfs " ZEN_SOURCE_DIR "/platform/burn/include %F -quiet", 0, "squashfs",
       "a squashfs file system"},
      {"mkudffs", "mkudffs %F", 256 << 10, "udf", "a UDF file system", -1},
      {"mkfs.minix", "mkfs.minix %F", 16 << 10, "minix", "a minix file system"},
  };
  zen::testing::ScratchDir dir("kinds-");
  const std::string file = dir.prefix() + "kind.img";
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.make);
    ASSERT_FALSE(zen::testing::Shell(std::string("command -v ") + k.tool).empty()) << "the tool " << k.tool << " is missing";
    std::remove(file.c_str());
    std::string cmd = k.make;
    for (size_t p = cmd.find("%F"); p != std::string::npos; p = cmd.find("%F", p)) cmd.replace(p, 2, file);
    int status = 0;
    const std::string said = zen::testing::Shell("truncate -s " + std::to_string(k.bytes) + " " + file + " && bash -c '" + cmd + "'", &status);
    ASSERT_EQ(status, 0) << said;
    // The tool's own reader of what it made.
    EXPECT_NE(zen::testing::Shell("blkid -p -o value -s TYPE " + file).find(k.type), std::string::npos);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int64_t fileBytes = ::lseek(fd, 0, SEEK_END);
    for (const int64_t shift : {int64_t{0}, int64_t{512}}) {
      SCOPED_TRACE(shift);
      // The medium: the file from byte `shift` on, zeros before it.
      const ReadBlocks read = [&](int64_t lba, int count, std::string& out) {
        out.assign(static_cast<size_t>(count) * kBlock, '\0');
        for (size_t i = 0; i < out.size(); ++i) {
          const int64_t at = lba * kBlock + static_cast<int64_t>(i) - shift;
          if (at < 0) continue;
          const ssize_t n = ::pread(fd, out.data() + i, out.size() - i, at);
          if (n <= 0) break;
          i += static_cast<size_t>(n) - 1;
        }
        return lba >= 0;
      };
      std::string head;
      ASSERT_TRUE(read(0, 40, head));
      const std::vector<probe::Candidate> candidates = probe::Candidates(head, 0);
      EXPECT_NE(std::find_if(candidates.begin(), candidates.end(), [&](const probe::Candidate& c) { return c.at == shift; }),
                candidates.end());
      const std::vector<Named> named = NamedAt(read, shift, shift + fileBytes, false);
      ASSERT_EQ(named.size(), 1u);
      EXPECT_EQ(named[0].type, k.type);
      EXPECT_EQ(named[0].what, k.what);
      EXPECT_EQ(named[0].bytes, k.size == -2 ? fileBytes : k.size);
    }
    ::close(fd);
  }
}

// The erase's clearing of a place: every signature libblkid names there,
// as wipefs -a clears it (a LUKS2 header and its second copy, a FAT's three
// magics), only the bytes of each magic; a block that cannot be written is
// told.
TEST(DiscLayout, ClearingChangesOnlyTheMagicAndSaysWhenItCannot) {
  const struct {
    std::string make;
    size_t bytes;
    size_t cleared;  // signatures
  } kinds[] = {
      {"cryptsetup luksFormat --batch-mode --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --type luks2 "
       "--luks2-metadata-size 16k --luks2-keyslots-size 256k %F <<< pw",
       1 << 20, 2},
      {"mkfs.vfat -F 12 %F", 64 << 10, 3},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.make);
    std::string said;
    const std::string made = fixture::MadeBy(k.make, k.bytes, &said);
    ASSERT_FALSE(made.empty()) << said;
    // One sector in, on a medium of its size and a block more.
    std::string medium(made.size() + kBlock, '\0');
    medium.replace(512, made.size(), made);
    const std::string before = medium;
    const ReadBlocks read = BytesReader(medium);
    const probe::WriteBlocks write = [&](int64_t lba, const std::string& b) {
      medium.replace(static_cast<size_t>(lba) * kBlock, b.size(), b);
      return true;
    };
    const probe::WriteBlocks fails = [](int64_t, const std::string&) { return false; };
    const probe::Cleared failed = probe::Clear(read, fails, 512, static_cast<int64_t>(medium.size()), true);
    EXPECT_FALSE(failed.failed.empty());
    EXPECT_TRUE(medium == before);
    const probe::Cleared c = probe::Clear(read, write, 512, static_cast<int64_t>(medium.size()), true);
    EXPECT_EQ(c.failed, "");
    EXPECT_EQ(c.cleared.size(), k.cleared);
    size_t magic = 0;
    for (const probe::Signature& sig : c.cleared)
      for (const probe::Signature::Magic& m : sig.magic) magic += static_cast<size_t>(m.bytes);
    size_t changed = 0;
    for (size_t i = 0; i < medium.size(); ++i) changed += medium[i] != before[i] && before[i] != 0;
    EXPECT_LE(changed, magic);
    EXPECT_GT(changed, 0u);
    EXPECT_TRUE(probe::Probe(read, 512, static_cast<int64_t>(medium.size()), true, {4 << 20, true}).signatures.empty());
  }
}

// The erase's clearing of a whole medium: a write that fails is told, and
// one the medium drops without a word (a stick that loses what it is given)
// is found when each place is asked again. Here a GPT names a partition
// from an odd sector holding a LUKS2 container, and a FAT lies 1 MiB past it.
TEST(DiscLayout, AnEraseThatLeavesASignatureSaysSo) {
  std::string said;
  const std::string luks = fixture::MadeBy(
      "cryptsetup luksFormat --batch-mode --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --type luks2 "
      "--luks2-metadata-size 16k --luks2-keyslots-size 256k %F <<< pw",
      1 << 20, &said);
  ASSERT_FALSE(luks.empty()) << said;
  const std::string fat = fixture::MadeBy("mkfs.vfat -F 12 %F", 64 << 10, &said);
  ASSERT_FALSE(fat.empty()) << said;
  const std::string table = fixture::MadeBy(
      "printf \"label: gpt\\nstart=2051, size=2048\\n\" | sfdisk --no-reread --no-tell-kernel %F", 4 << 20, &said);
  ASSERT_FALSE(table.empty()) << said;
  std::string medium = table;
  medium.replace(2051 * 512, luks.size(), luks);
  medium.replace(4099 * 512 + (1 << 20), fat.size(), fat);
  const std::string before = medium;
  const ReadBlocks read = BytesReader(medium);
  std::vector<Partition> partitions = GptPartitions(read).partitions;
  ASSERT_EQ(partitions.size(), 1u);
  std::vector<std::string> lines;
  const auto say = [&](const std::string& line) { lines.push_back(line); };
  const int64_t end = static_cast<int64_t>(medium.size());
  const struct {
    const char* what;
    std::function<bool(int64_t, const std::string&)> write;
    std::string failed;
  } rows[] = {
      {"a write that fails", [](int64_t, const std::string&) { return false; },
       "The erase could not clear the signature of a partition table at block 0: block 0 could not be written"},
      {"writes past block 512 dropped", [&](int64_t lba, const std::string& b) {
         if (lba < 512) medium.replace(static_cast<size_t>(lba) * kBlock, b.size(), b);
         return true;
       },
       "The erase could not clear the signature of a LUKS2 container at sector 2051 (block 512)"},
      {"every write kept", [&](int64_t lba, const std::string& b) {
         medium.replace(static_cast<size_t>(lba) * kBlock, b.size(), b);
         return true;
       },
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    medium = before;
    lines.clear();
    EXPECT_EQ(probe::ClearAll(read, r.write, end, partitions, -1, say), r.failed);
  }
  // Cleared: nothing named at block 0, at the partition's start, at the
  // FAT's, and no GPT header in the last sector.
  for (const int64_t at : {int64_t{0}, int64_t{2051 * 512}, int64_t{4099 * 512 + (1 << 20)}})
    EXPECT_TRUE(probe::Probe(read, at, end, true, {4 << 20, true, true}).signatures.empty()) << at;
  EXPECT_NE(medium.compare(medium.size() - 512, 8, "EFI PART"), 0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The erase cleared the signature of a FAT file system at sector 6147 (block 1536)"),
            lines.end());
}

// libblkid names NTFS only with its master file table's first record, which
// Windows puts 3 GiB into a large volume: it is given that record wherever
// the boot sector puts it. Here mkntfs' table moved 1.5 MiB in.
TEST(DiscLayout, NtfsIsNamedWhereverItsFileTableLies) {
  std::string said;
  std::string ntfs = fixture::MadeBy("mkfs.ntfs -F -Q %F", 2 << 20, &said);
  ASSERT_FALSE(ntfs.empty()) << said;
  ntfs.replace(1536 * 1024, 64 * 1024, ntfs, 16 * 1024, 64 * 1024);
  ntfs.replace(16 * 1024, 64 * 1024, 64 * 1024, '\0');
  Put32(ntfs, 0x30, 384, false);
  Put32(ntfs, 0x34, 0, false);
  const ReadBlocks read = BytesReader(ntfs);
  const std::vector<Named> named = NamedAt(read, 0, static_cast<int64_t>(ntfs.size()), false);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].what, "an NTFS file system");
  EXPECT_EQ(named[0].bytes, 2 << 20);
}

// libblkid asked where a kind's magic lies in random bytes names a few
// kinds whose fields no real one holds (an HFS+ header, an ext4 superblock
// or journal): they are plain data, and a walk over them finds nothing.
TEST(DiscLayout, RandomBytesNameNothing) {
  std::string medium(16u << 20, '\0');
  std::mt19937_64 random(1);
  for (size_t i = 0; i < medium.size(); i += 8) {
    const uint64_t v = random();
    for (int b = 0; b < 8; ++b) medium[i + size_t(b)] = static_cast<char>(v >> (8 * b));
  }
  const ReadBlocks read = BytesReader(medium);
  int raw = 0;
  for (const probe::Candidate& c : probe::Candidates(medium, 0)) {
    raw += static_cast<int>(probe::Probe(read, c.at, static_cast<int64_t>(medium.size()), false).signatures.size());
    EXPECT_TRUE(NamedAt(read, c.at, static_cast<int64_t>(medium.size()), false).empty()) << c.at;
  }
  EXPECT_GT(raw, 0) << "libblkid names nothing in these bytes: the row shows nothing";
  WalkInput in;
  in.read = read;
  in.from = in.start = 32;
  in.end = static_cast<int64_t>(medium.size()) / kBlock;
  in.toEnd = true;
  in.maxBytes = UINT64_MAX;
  const WalkOutput out = Walk(in);
  EXPECT_TRUE(out.fileSystems.empty()) << out.fileSystems.front().what << " " << out.fileSystems.front().at;
}

// The copies a kind keeps besides its first superblock or header, where
// its own tool writes them: each holds the magic the erase clears.
TEST(DiscLayout, CopiesLieWhereEachKindKeepsThem) {
  const struct {
    std::string make;
    int64_t bytes;
    const char* type;
    size_t copies;  // at least
  } kinds[] = {
      {"mkfs.ext4 -q -F %F", 16 << 20, "ext4", 1},
      {"mkfs.vfat -F 32 -s 1 %F", 32900 << 10, "vfat", 4},
      {"mkfs.ntfs -F -Q %F", 2 << 20, "ntfs", 1},
      {"mkfs.exfat -b 4096 %F", 1 << 20, "exfat", 1},
      {"mkfs.xfs -f -K %F", 300 << 20, "xfs", 3},
      {"mkfs.btrfs -f -K %F", 109 << 20, "btrfs", 1},
      {"mkfs.f2fs -f -t 0 %F", 56 << 20, "f2fs", 1},
      {"cryptsetup luksFormat --batch-mode --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --type luks2 "
       "--luks2-metadata-size 16k --luks2-keyslots-size 256k %F <<< pw",
       1 << 20, "crypto_LUKS", 1},
      {"printf \"label: gpt\\nstart=2048, size=100\\n\" | sfdisk --no-reread --no-tell-kernel %F", 4 << 20, "gpt", 1},
  };
  zen::testing::ScratchDir dir("copies-");
  const std::string file = dir.prefix() + "kind.img";
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.make);
    std::remove(file.c_str());
    std::string cmd = k.make;
    for (size_t p = cmd.find("%F"); p != std::string::npos; p = cmd.find("%F", p)) cmd.replace(p, 2, file);
    int status = 0;
    const std::string said =
        zen::testing::Shell("truncate -s " + std::to_string(k.bytes) + " " + file + " && bash -c '" + cmd + "'", &status);
    ASSERT_EQ(status, 0) << said;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int64_t size = ::lseek(fd, 0, SEEK_END);
    std::string head(1 << 20, '\0');
    ASSERT_GT(::pread(fd, head.data(), head.size(), 0), 0);
    const std::vector<Copy> copies = Copies(k.type, head, 0, size);
    size_t there = 0;
    for (const Copy& c : copies) {
      std::string magic(c.magic.size(), '\0');
      if (::pread(fd, magic.data(), magic.size(), c.at) == static_cast<ssize_t>(magic.size()) && magic == c.magic) ++there;
    }
    ::close(fd);
    EXPECT_GE(there, k.copies) << copies.size() << " named";
  }
}

}  // namespace
}  // namespace zen::burn::layout
