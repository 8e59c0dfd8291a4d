// Where a session goes on a medium whose table libisoburn reads from its
// own head, from the medium's blocks alone: small media built block by
// block, surveyed and placed as the writer does before it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "disc_fixture.h"
#include "placement.h"

namespace zen::burn::placement {
namespace {

using layout::kBlock;
using namespace layout::fixture;

constexpr char kMark[] = "MARK";

// A medium of one listed session at 32 (40 blocks, its tree up to 65) and
// a head whose size, 72, ends there: libisoburn would start the next
// session at 96.
struct Disc {
  layout::fixture::Medium m;
  bool file = true;  // an image file, read to its end; else a device
  int64_t blocks = 50;  // the new session's
  // What the table lists besides session 1 (the head, listed as a session
  // at block 0 where the chain ends before its size).
  std::vector<Medium::Listed> listed;
  Disc() {
    m.size = 2000;
    Volume(m, 72, 60);
    Descriptor(m.At(48), 1, "CD001");
    Put32(m.At(48), 80, 40);
    Record(m.At(48), 156, 60, kBlock, true, std::string(1, '\0'));
    Descriptor(m.At(49), 255, "CD001");
    Folder(m, 60, 60, {{61, 5 * kBlock, false, "A.BIN"}});
    for (int64_t lba = 61; lba < 66; ++lba) m.At(lba)[1] = 7;
  }
  // A session at `start` whose descriptor gives `size` blocks, marked as
  // the writer marks its own (`ours`) or not, its blocks not zeros; with
  // `tag`, whole: a matching checksum tag in its last block.
  void Session(int64_t start, uint32_t size, bool ours, bool tag) {
    Descriptor(m.At(start + 16), 1, "CD001");
    Put32(m.At(start + 16), 80, size);
    if (ours) {
      const std::string mark = layout::SessionMark(kMark, start);
      m.At(start + 16).replace(574, mark.size(), mark);
    }
    for (int64_t lba = start + 20; lba < start + size - 1; ++lba) m.At(lba)[3] = 5;
    if (tag) Tag(m, start + size - 1, static_cast<uint32_t>(start + size - 1), static_cast<uint32_t>(start), size - 1);
  }
  // An MBR entry naming blocks [from, from + blocks).
  void Partition(uint32_t from, uint32_t blocks) {
    std::string& b = m.At(0);
    b[446 + 4] = static_cast<char>(0x83);
    Put32(b, 446 + 8, from * 4, false);
    Put32(b, 446 + 12, blocks * 4, false);
    b[510] = 0x55;
    b[511] = static_cast<char>(0xAA);
  }
  Placement Placed(int64_t start = 96) {
    Medium in;
    in.read = m.Reader();
    if (file) {
      in.fileEnd = m.size;
      in.fileBytes = m.size * kBlock;
    } else {
      in.capacity = m.size;
    }
    in.last = Medium::Listed{32, 40};
    if (!listed.empty()) {
      in.listed = listed;
      in.listed.push_back(*in.last);
    }
    in.mark = kMark;
    in.sessionBlocks = blocks;
    return Settled(in, start);
  }
  // A FAT file system of `blocks` blocks as mkfs.vfat makes it, from byte
  // `at` on (any sector); with `only`, its first `only` bytes.
  void Fat(int64_t at, uint32_t blocks, size_t only = 0) {
    const std::string fat = MadeBy("mkfs.vfat %F", size_t{blocks} * kBlock);
    ASSERT_FALSE(fat.empty()) << "mkfs.vfat";
    Put(m, at, only > 0 ? fat.substr(0, only) : fat);
  }
  // A UDF file system as mkudffs makes it, whose size the writer does not
  // read, at block `lba`.
  void Udf(int64_t lba) {
    const std::string udf = MadeBy("mkudffs %F", 256 * 1024);
    ASSERT_FALSE(udf.empty()) << "mkudffs";
    Put(m, lba * kBlock, udf);
  }
  // What the check of the sessions the table lists says of `listed`.
  std::string CutOf(const std::vector<Medium::Listed>& listed) {
    return CutListed(m.Reader(), file ? m.size : -1, file ? -1 : m.size, listed);
  }
};

// Each row: a medium, where the session goes, what is written over, and
// what is refused and why.
// The first 256 KiB of a btrfs of 16 MiB as mkfs.btrfs makes it: its
// superblock, 64 KiB in, gives its size.
const std::string& Btrfs() {
  static const std::string made = MadeBy("mkfs.btrfs -q -f --mixed %F", 16u << 20).substr(0, 256u << 10);
  return made;
}

TEST(Placement, TheSessionGoesWhereNothingIsLostOrIsRefused) {
  const struct {
    const char* what;
    std::function<void(Disc&)> make;
    int64_t start;         // where the session goes; -1: refused
    std::string said;      // the start of `what` or of the refusal; empty: nothing said
    int64_t remains = 0;   // the start of the rest written over or taken back; 0: none
    int64_t bound = 0;     // and its bound
    bool clear = false;    // the rest is taken back, not written over
  } rows[] = {
      {"nothing past the table", [](Disc&) {}, 96, ""},
      {"another program's session where the next would start", [](Disc& d) { d.Session(96, 100, false, false); },
       224, "The disc holds data past the end its table gives (block 96): a session the table does not list, at "
            "block 96, up to block 195"},
      {"a whole session of the writer's where the next would start",
       [](Disc& d) { d.Session(96, 100, true, true); }, 224,
       "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
       "96, up to block 195"},
      {"the rest of a killed write of the writer's where the next would start",
       [](Disc& d) { d.Session(96, 100, true, false); }, 96,
       "The disc holds data past the end its table gives (block 96): the rest of a write that did not reach its "
       "end, at block 96, up to block 195",
       96, 196},
      // Nothing bounds a rest that runs to the image file's end: the
      // session may be larger than it.
      {"the rest of a killed write at the image file's end, smaller than the session",
       [](Disc& d) {
         d.m.size = 130;
         d.Session(96, 300, true, false);
       },
       96, "", 96, 130},
      // What follows it does: the session goes after that.
      {"the rest of a killed write, smaller than the session, data past it",
       [](Disc& d) {
         d.blocks = 100;
         d.Session(96, 60, true, false);
         d.m.At(170)[0] = 1;
       },
       192, "The disc holds data past the end its table gives (block 96): data in the image file, up to block 170", 96,
       156, true},
      // What bounds the rest: another program's session appended inside
      // what the rest's descriptors claim, a partition, a file system.
      {"the rest of a killed write, another program's session appended inside it",
       [](Disc& d) {
         d.Session(96, 300, true, false);
         d.Session(200, 40, false, false);
       },
       96,
       "The disc holds data past the end its table gives (block 96): the rest of a write that did not reach its "
       "end, at block 96, up to block 199 (at block 200: a session the table does not list)",
       96, 200},
      {"the same, the session larger than what lies before it",
       [](Disc& d) {
         d.blocks = 105;
         d.Session(96, 300, true, false);
         d.Session(200, 40, false, false);
       },
       // Its blocks past the bound are not the writer's to take: data.
       416, "The disc holds data past the end its table gives (block 96): data in the image file, up to block 394", 96,
       200, true},
      // Another program's session past it that loaded the rest's tree
      // (the newest session then) names a file inside it: that file is
      // kept, and the session goes past both (found by the randomized
      // checker, seed 310023).
      {"the rest of a killed write, a file of it named by another program's session past it",
       [](Disc& d) {
         d.Session(96, 300, true, false);
         d.Session(400, 40, false, false);
         Record(d.m.At(416), 156, 420, kBlock, true, std::string(1, '\0'));
         Folder(d.m, 420, 420, {{150, 10 * kBlock, false, "S6.BIN"}});
       },
       448,
       "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
       "400, up to block 439"},
      {"the rest of a killed write, a partition inside it",
       [](Disc& d) {
         d.Session(96, 300, true, false);
         d.Partition(180, 20);
       },
       96, "", 96, 180},
      {"the rest of a killed write, a FAT file system inside it",
       [](Disc& d) {
         d.Session(96, 300, true, false);
         d.Fat(170 * kBlock, 50);
       },
       96, "", 96, 170},
      // Plain blocks that are not zeros are the rest's own: they cannot be
      // told from its data.
      {"the rest of a killed write whose own blocks hold data and an ext2 magic in random bytes",
       [](Disc& d) {
         d.Session(96, 300, true, false);
         d.m.At(170)[1024 + 56] = 0x53;
         d.m.At(170)[1024 + 57] = static_cast<char>(0xEF);
         d.m.At(170)[1024 + 24] = 77;
       },
       96, "", 96, 396},
      // Nothing bounds the rest, but a file system follows it: a session
      // larger than the room up to it goes past it (found by the randomized
      // checker: an NTFS past the rest of a killed first write, written over
      // by a session sized to the device's end).
      {"the rest of a killed write on a device, a file system past it, the session larger than the room",
       [](Disc& d) {
         d.file = false;
         d.blocks = 200;
         d.Session(96, 100, true, false);
         d.Fat(220 * kBlock, 40);
       },
       288, "The disc holds data past the end its table gives (block 96): a FAT file system at block 220, up to block 259",
       96, 196, true},
      {"the same, the session smaller than the room",
       [](Disc& d) {
         d.file = false;
         d.blocks = 120;
         d.Session(96, 100, true, false);
         d.Fat(220 * kBlock, 40);
       },
       96, "", 96, 196},
      // On a device only the blocks the session takes and 40 more are read.
      {"the rest of a killed write on a device, a block past what the session takes unreadable",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 300, true, false);
         d.m.bad = {96 + 50 + 41};
       },
       96, "", 96, 396},
      // Another program's session cut short where the chain of sessions
      // would reach it (a new head would list it): its size, counted from
      // block 0, passes the image file's end by more than a session's
      // padding, or its tree names blocks past that end.
      {"another program's session cut short",
       [](Disc& d) {
         d.m.size = 200;
         d.Session(96, 500, false, false);
       },
       -1,
       "The session is not written: the disc holds a session that was cut short, at block 96: it stops at block 199, "
       "where the image file ends, yet its descriptors say it ends at block 499; a new session would list it with "
       "files that read wrong: burn to another disc, or erase this one"},
      {"another program's session whose tree names blocks past the file's end",
       [](Disc& d) {
         d.m.size = 200;
         d.Session(96, 60, false, false);
         Record(d.m.At(112), 156, 120, kBlock, true, std::string(1, '\0'));
         Folder(d.m, 120, 120, {{190, 20 * kBlock, false, "C.BIN"}});
       },
       -1,
       "The session is not written: the disc holds a session that was cut short, at block 96: it stops at block 199, "
       "where the image file ends, yet its descriptors say it ends at block 155 and its tree names /C.BIN up to "
       "block 209; a new session would list it with files that read wrong: burn to another disc, or erase this one"},
      // On any medium: its checksum tags announce a session tag that is
      // not there (another program's, or this writer's before its mark).
      {"another program's session on a device whose tags announce a session tag that is missing",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, false, false);
         Descriptor(d.m.At(113), 255, "CD001");
         NextTag(d.m, 114, "sb", 96, 116);
         NextTag(d.m, 116, "tree", 96, 195);
       },
       -1,
       "The session is not written: the disc holds a session that was cut short, at block 96: its session tag, due "
       "at block 195, where its checksum tags say it ends, is missing or does not match the blocks it covers; a new "
       "session would list it with files that read wrong: burn to another disc, or erase this one"},
      {"the same, its session tag there",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, false, false);
         Descriptor(d.m.At(113), 255, "CD001");
         NextTag(d.m, 114, "sb", 96, 116);
         NextTag(d.m, 116, "tree", 96, 195);
         Tag(d.m, 195, 195, 96, 99);
       },
       224, "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
            "96, up to block 195"},
      {"another program's session whose size passes the file's end only by its padding",
       [](Disc& d) {
         d.m.size = 200;
         d.Session(96, 300, false, false);
       },
       224, "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
            "96, up to block 199"},
      // The guard: what lies before the rest is not written over.
      {"the rest of a killed write behind data of a partition that reaches into it",
       [](Disc& d) {
         d.Session(128, 100, true, false);
         d.Partition(80, 60);
         for (int64_t lba = 80; lba < 90; ++lba) d.m.At(lba)[0] = 1;
       },
       -2, "The disc holds data past the end its table gives (block 96): "},
      {"data in the image file past the table", [](Disc& d) { d.m.At(300)[0] = 1; }, 320,
       "The disc holds data past the end its table gives (block 96): data in the image file, up to block 300"},
      {"a head's tree past the table",
       [](Disc& d) { Folder(d.m, 60, 60, {{61, 5 * kBlock, false, "A.BIN"}, {150, kBlock, false, "B.BIN"}}); }, 160,
       "The disc holds data past the end its table gives (block 96): the head's tree (/B.BIN), up to block 150"},
      // A signature inside what a session's tree names is a file's data
      // (a FAT image on the disc), not a file system beside the sessions.
      {"a file of the head's tree past the table that starts with a FAT boot sector",
       [](Disc& d) {
         Folder(d.m, 60, 60, {{61, 5 * kBlock, false, "A.BIN"}, {150, kBlock, false, "FAT.IMG"}});
         d.Fat(150 * kBlock, 500, 512);
       },
       160, "The disc holds data past the end its table gives (block 96): the head's tree (/FAT.IMG), up to block 150"},
      // Signatures inside a file of a session's tree are that file's data;
      // between its files they are what they are.
      {"a file of the head's tree holding a FAT boot sector, another program's session inside what it names",
       [](Disc& d) {
         d.blocks = 150;
         Folder(d.m, 60, 60, {{61, 5 * kBlock, false, "A.BIN"}, {150, 512, false, "BOOTSECT.BAK"}});
         d.Fat(150 * kBlock, 500, 512);
         d.Session(256, 100, false, false);
       },
       384, "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
            "256, up to block 355"},
      {"a file system between the files of the head's tree",
       [](Disc& d) {
         Folder(d.m, 60, 60, {{61, 5 * kBlock, false, "A.BIN"}, {300, kBlock, false, "B.BIN"}});
         d.m.At(300)[0] = 1;
         d.Fat(150 * kBlock, 300);
       },
       480, "The disc holds data past the end its table gives (block 96): a FAT file system at block 150, up to block 449"},
      {"the rest of a killed write whose tree holds a file with a FAT boot sector",
       [](Disc& d) {
         d.Session(96, 300, true, false);
         Record(d.m.At(112), 156, 120, kBlock, true, std::string(1, '\0'));
         Folder(d.m, 120, 120, {{170, 512, false, "BOOTSECT.BAK"}});
         d.Fat(170 * kBlock, 500, 512);
       },
       96, "", 96, 396},
      // A session whose descriptors a take-back marked is data a device
      // counts as free; a FAT image among its files is that file's.
      {"a session a take-back marked, a FAT image among its files, on a device",
       [](Disc& d) {
         d.file = false;
         Descriptor(d.m.At(112), 1, "CDXX1");
         Put32(d.m.At(112), 80, 100);
         Record(d.m.At(112), 156, 120, kBlock, true, std::string(1, '\0'));
         Descriptor(d.m.At(113), 255, "CDXX1");
         Folder(d.m, 120, 120, {{150, 40 * kBlock, false, "FAT.IMG"}});
         d.Fat(150 * kBlock, 40);
       },
       96, ""},
      // The writer's erase signs the sessions it marked once it has cleared
      // every signature on the device: a FAT among their files was made
      // after it.
      {"a session the writer's erase marked and signed, a FAT image among its files, on a device",
       [](Disc& d) {
         d.file = false;
         Descriptor(d.m.At(112), 1, "CDXX1");
         Put32(d.m.At(112), 80, 100);
         const std::string signed_ = layout::EraseMark(kMark);
         d.m.At(112).replace(574, signed_.size(), signed_);
         Record(d.m.At(112), 156, 120, kBlock, true, std::string(1, '\0'));
         Descriptor(d.m.At(113), 255, "CDXX1");
         Folder(d.m, 120, 120, {{150, 40 * kBlock, false, "FAT.IMG"}});
         d.Fat(150 * kBlock, 40);
       },
       192, "The disc holds data past the end its table gives (block 96): a FAT file system at block 150, up to block 189"},
      // The head's size gives no session's blocks: what lies before it
      // past the last session is kept.
      {"a file system before the end of a head that overstates the disc's size",
       [](Disc& d) {
         Put32(d.m.At(16), 80, 300);
         d.listed = {{0, 300}};
         d.Fat(100 * kBlock, 40);
       },
       160, "The disc holds data past the end its table gives (block 96): a FAT file system at block 100, up to block 139"},
      {"the head's size inside a session the table does not list",
       [](Disc& d) {
         d.Session(64, 100, false, false);
         Put32(d.m.At(16), 80, 100);
       },
       -1, "The disc's table of sessions is damaged: its head gives the disc's size as 100 blocks"},
      // Both ends named as they are: the partition's and the medium's.
      {"a device whose MBR names a partition past its end",
       [](Disc& d) {
         d.file = false;
         d.Partition(1000, 1500);
       },
       -1,
       "The session is not written: the disc's MBR names a partition up to block 2499, and the medium ends at block "
       "1999, which leaves no room for it"},
      // On a device the blocks the session takes are read, not only the
      // 16 past where it would start: another program's session there (as
      // one appended behind the rest of a killed write) moves it past;
      // one past them does not.
      {"another program's session on a device, inside the blocks the session takes",
       [](Disc& d) {
         d.file = false;
         d.Session(136, 100, false, false);
       },
       256,
       "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
       "136, up to block 235"},
      {"another program's session on a device, past the blocks the session takes and the 40 read past them",
       [](Disc& d) {
         d.file = false;
         d.Session(96 + 50 + 40 - 16, 100, false, false);
       },
       96, ""},
      // What the session takes is read whatever its size: the writer's
      // 64 MiB bound holds for what lies before it.
      {"a session of 80 MiB on a device",
       [](Disc& d) {
         d.file = false;
         d.m.size = 41000;
         d.blocks = 40960;
       },
       96, ""},
      // Once moved, the session's blocks at its new start are read in
      // turn: what lies there moves it again.
      {"a partition on a device, another program's session in the blocks the session takes past it",
       [](Disc& d) {
         d.file = false;
         d.Partition(200, 100);
         d.Session(336, 100, false, false);
       },
       448,
       "The disc holds data past the end its table gives (block 96): a session the table does not list, at block "
       "336, up to block 435"},
      {"a partition on a device, a file system in the blocks the session takes past it",
       [](Disc& d) {
         d.file = false;
         d.Partition(200, 100);
         d.Fat(330 * kBlock, 60);
       },
       416, "The disc holds data past the end its table gives (block 96): a FAT file system at block 330, up to block 389"},
      // What lies in a partition is its own and is not read: past one of
      // 80 MiB, more than the writer reads before the session, the session
      // is placed.
      {"a partition of 80 MiB on a device",
       [](Disc& d) {
         d.file = false;
         d.m.size = 50000;
         d.Partition(200, 40960);
       },
       41184, "The disc holds data past the end its table gives (block 96): a partition the disc's MBR names, up to block 41159"},
      // A file system is kept whole: the session goes past its size, its
      // blocks of zeros included, on a device and on an image file.
      {"a file system on a device, in the blocks the session takes",
       [](Disc& d) {
         d.file = false;
         d.Fat(120 * kBlock, 100);
       },
       224, "The disc holds data past the end its table gives (block 96): a FAT file system at block 120, up to block 219"},
      {"a file system in an image file, its last blocks zeros",
       [](Disc& d) { d.Fat(120 * kBlock, 100); }, 224,
       "The disc holds data past the end its table gives (block 96): a FAT file system at block 120, up to block 219"},
      // Any 512-byte sector, not only a block's start.
      {"a file system a sector off a block's start, on a device",
       [](Disc& d) {
         d.file = false;
         d.Fat(120 * kBlock + 512, 100);
       },
       224,
       "The disc holds data past the end its table gives (block 96): a FAT file system at sector 481 (block 120), up "
       "to block 220"},
      // A kind whose size the writer does not read is refused, on every
      // medium.
      {"a file system on a device whose size cannot be read",
       [](Disc& d) {
         d.file = false;
         d.Udf(120);
       },
       -1,
       "The session is not written: the disc holds a UDF file system at block 120, whose size the writer cannot read, "
       "where the session would go; erase it first"},
      {"the same in an image file",
       [](Disc& d) { d.Udf(120); },
       -1,
       "The session is not written: the disc holds a UDF file system at block 120, whose size the writer cannot read, "
       "where the session would go; erase it first"},
      {"a device that cannot be read past the table",
       [](Disc& d) {
         d.file = false;
         d.m.bad = {100};
       },
       -1, "The session is not written: the disc cannot be read at block 100"},
      // A block that cannot be read says nothing of whether a session is
      // whole: it is not the rest of a killed write to be written over.
      {"a whole session of the writer's on a device, a block inside it past what the session takes unreadable",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, true, true);
         d.m.bad = {180};
       },
       -1, "The session is not written: the disc cannot be read at block 180"},
      {"the same, its tag unreadable",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, true, true);
         d.m.bad = {195};
       },
       -1, "The session is not written: the disc cannot be read at block 195"},
      // A btrfs keeps its first 64 KiB zeros, its magic past them: one
      // that starts in the blocks the session takes is found though its
      // magic lies past them and the 16 blocks read for a descriptor
      // (found by the randomized checker, seed 720148).
      {"a btrfs on a device starting in the blocks the session takes, its magic past them",
       [](Disc& d) {
         d.file = false;
         d.m.size = 10000;
         Put(d.m, 140 * kBlock, Btrfs());
       },
       8352,
       "The disc holds data past the end its table gives (block 96): a btrfs file system at block 140, up to block "
       "8331"},
      {"the rest of a killed write on a device, a btrfs starting in the blocks the session takes",
       [](Disc& d) {
         d.file = false;
         d.m.size = 10000;
         d.Session(96, 300, true, false);
         Put(d.m, 140 * kBlock, Btrfs());
       },
       8352,
       "The disc holds data past the end its table gives (block 96): a btrfs file system at block 140, up to block "
       "8331",
       96, 140, true},
      {"the rest of a killed write on a device, a block the session takes unreadable",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 300, true, false);
         d.m.bad = {96 + 40};
       },
       -1, "The session is not written: the disc cannot be read at block 136"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Disc d;
    r.make(d);
    const Placement p = d.Placed();
    if (r.start == -1) {
      EXPECT_EQ(p.refusal.substr(0, r.said.size()), r.said) << p.refusal;
      continue;
    }
    EXPECT_EQ(p.refusal, "");
    if (r.start >= 0) {
      EXPECT_EQ(p.start, r.start) << p.what;
    } else {
      EXPECT_NE(p.start, 128) << "written over what the partition holds";
      EXPECT_GE(p.start, 140) << p.what;
    }
    EXPECT_EQ(p.what.substr(0, r.said.size()), r.said);
    EXPECT_EQ(p.remains.start, r.remains);
    if (r.remains) {
      EXPECT_EQ(p.remains.bound, r.bound);
    }
    EXPECT_EQ(p.clearRest, r.clear);
  }
}

// Checksum tags as libisofs writes them in a session at `start`: its
// descriptor set ends at start + 17, the superblock tag follows, naming the
// tree tag at start + 20, which names the session tag at `tag`; with
// `whole`, the session tag is there, matching the blocks before it.
void Tags(Disc& d, int64_t start, int64_t tag, bool whole) {
  Descriptor(d.m.At(start + 17), 255, "CD001");
  NextTag(d.m, start + 18, "sb", static_cast<uint32_t>(start), static_cast<uint32_t>(start + 20));
  NextTag(d.m, start + 20, "tree", static_cast<uint32_t>(start), static_cast<uint32_t>(tag));
  if (whole) Tag(d.m, tag, static_cast<uint32_t>(tag), static_cast<uint32_t>(start), static_cast<uint32_t>(tag - start));
}

std::string Cut(int64_t at, const std::string& why) {
  return "The session is not written: the disc holds a session that was cut short, at block " + std::to_string(at) +
         ": " + why + "; a new session would list it with files that read wrong: burn to another disc, or erase this one";
}

// A medium that reads blank is written from block 32 only when it holds
// nothing the session would overwrite or hide; one an erase marked, when it
// holds nothing made since the erase. The same checks on a device and an
// image file.
TEST(Placement, ABlankOrErasedMediumIsWrittenWhenItHoldsNothingToKeep) {
  // An erased head ("CDXX1") giving `size` blocks, an erased session at 32
  // of 20 blocks behind it.
  auto erased = [](layout::fixture::Medium& m, uint32_t size) {
    Descriptor(m.At(16), 1, "CDXX1");
    Put32(m.At(16), 80, size);
    Descriptor(m.At(48), 1, "CDXX1");
    Put32(m.At(48), 80, 20);
    for (int64_t lba = 50; lba < 52; ++lba) m.At(lba)[9] = 3;
  };
  // A FAT file system of 40 blocks, as mkfs.vfat makes it, at `lba`.
  const std::string fat40 = MadeBy("mkfs.vfat %F", 40 * kBlock);
  ASSERT_FALSE(fat40.empty()) << "mkfs.vfat";
  auto fat = [&](layout::fixture::Medium& m, int64_t lba) { Put(m, lba * kBlock, fat40); };
  const std::string swap = MadeBy("mkswap %F", 40 * 1024);
  ASSERT_FALSE(swap.empty()) << "mkswap";
  const std::string luks = MadeBy(
      "cryptsetup luksFormat --batch-mode --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --type luks1 %F <<< pw", 1 << 20);
  ASSERT_FALSE(luks.empty()) << "cryptsetup";
  // The head as this writer's erase signs it once it has cleared every
  // table and signature on a device.
  auto cleared = [&](layout::fixture::Medium& m) {
    erased(m, 1000);
    const std::string id = layout::EraseMark(kMark);
    m.At(16).replace(574, 128, id + std::string(128 - id.size(), ' '));
  };
  // Tables as sgdisk and sfdisk make them on a medium of 1000 blocks: a GPT
  // naming sectors 160-175 (blocks 40-43), an MBR's logical partition from
  // sector 162 (an extended one from sector 160).
  const std::string gpt = MadeBy("sgdisk -a 1 -n 1:160:175 -t 1:8300 %F", 1000 * kBlock);
  ASSERT_FALSE(gpt.empty()) << "sgdisk";
  const std::string logical =
      MadeBy("printf \"label: dos\\nstart=160, size=40, type=5\\nstart=162, size=30, type=83\\n\" | sfdisk -q %F",
             1000 * kBlock);
  ASSERT_FALSE(logical.empty()) << "sfdisk";
  auto table = [](layout::fixture::Medium& m, const std::string& made) {
    Put(m, 0, made.substr(0, 9 * kBlock));
    Put(m, 160 * 512, made.substr(160 * 512, 512));  // the extended partition's boot record
  };
  // A GPT naming sectors 400-1599 (blocks 100-399).
  const std::string gptPast = MadeBy("sgdisk -a 1 -n 1:400:1599 -t 1:8300 %F", 1000 * kBlock);
  ASSERT_FALSE(gptPast.empty()) << "sgdisk";
  const std::string foreign = "The disc holds data that is not an ISO 9660 disc: ";
  const std::string after = "The disc holds data written after its erase: ";
  const struct {
    const char* what;
    std::function<void(layout::fixture::Medium&)> make;
    bool file;
    std::string refusal;
    int64_t erasedEnd = -1;  // what the erase left, when written
  } rows[] = {
      {"a new device", [](layout::fixture::Medium&) {}, false, ""},
      {"a device with stray bytes where the session goes", [](layout::fixture::Medium& m) { m.At(48)[7] = 1; }, false,
       foreign + "data at block 48, erase it first"},
      {"a device with a file system where the session goes", [&](layout::fixture::Medium& m) { fat(m, 60); }, false,
       foreign + "a FAT file system at block 60, erase it first"},
      {"a device with a volume descriptor 16 blocks past the session",
       [](layout::fixture::Medium& m) { Descriptor(m.At(90), 1, "CD001"); }, false, foreign + "data at block 90, erase it first"},
      {"a device with a file system past the session", [&](layout::fixture::Medium& m) { fat(m, 200); }, false, ""},
      {"an image file with data anywhere", [](layout::fixture::Medium& m) { m.At(900)[0] = 1; }, true,
       foreign + "data at block 900, erase it first"},
      {"an erased device, stray bytes inside what the erase left",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         m.At(70)[0] = 1;
       },
       false, "", 500},
      {"an erased device, data past what the erase left in the blocks the session takes",
       [&](layout::fixture::Medium& m) {
         erased(m, 60);
         m.At(70)[0] = 1;
       },
       false, after + "data at block 70, erase it first"},
      // Found by the randomized checker (seed 760082): the write finishes
      // another program's erase by marking the erased sessions'
      // descriptors, which a partition made since may hold.
      {"an erased device, a GPT partition made since past the session, reaching past what the erase left, holding "
       "an erased session's descriptors",
       [&](layout::fixture::Medium& m) {
         erased(m, 300);
         Put32(m.At(48), 80, 64);
         Descriptor(m.At(112), 1, "CDXX1");
         Put32(m.At(112), 80, 20);
         table(m, gptPast);
       },
       false,
       after + "a partition the disc's GPT names (blocks 100 to 399) holds the descriptors of the erased session at "
               "block 96, which the write marks, erase it first"},
      {"an erased device, a file system made since in the blocks the session takes",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         fat(m, 40);
       },
       false, after + "a FAT file system at block 40, erase it first"},
      {"an erased device, a partition made since holding data",
       [&](layout::fixture::Medium& m) {
         erased(m, 60);
         std::string& b = m.At(0);
         b[446 + 4] = static_cast<char>(0x83);
         Put32(b, 446 + 8, 40 * 4, false);
         Put32(b, 446 + 12, 30 * 4, false);
         b[510] = 0x55;
         b[511] = static_cast<char>(0xAA);
         m.At(65)[0] = 1;
       },
       false, after + "a partition the disc's MBR names (blocks 40 to 69) holds data at block 65, erase it first"},
      // What libblkid names at block 0, at a partition's start (a logical
      // one too), at any sector of the blocks the session takes.
      // Found by the randomized checker (a btrfs whose magic lies 64 KiB
      // past its start): a kind that starts in the blocks the session takes
      // is kept though its signature lies past them.
      {"an erased device, a swap area made since from the session's last block, its signature past it",
       [&](layout::fixture::Medium& m) {
         erased(m, 1000);
         Put(m, 81 * kBlock, swap);
       },
       false, after + "a swap area at block 81, erase it first"},
      {"an erased device, a swap area made since at block 0",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         Put(m, 0, swap.substr(0, 4096));
       },
       false, after + "a swap area at block 0, erase it first"},
      // libblkid names a FAT by its jump and boot signature alone, where no
      // magic the writer looks for lies: asked at block 0 all the same.
      {"an erased device, a FAT without its magic string made since at block 0",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         std::string bare = MadeBy("mkfs.vfat -F 12 %F", 64 * 1024).substr(0, 16 * kBlock);
         bare.replace(54, 8, 8, '\0');
         Put(m, 0, bare);
       },
       false, after + "a FAT file system at block 0, erase it first"},
      {"an erased device, a LUKS1 container made since in a logical partition from an odd sector",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         // An extended partition from sector 160; its boot record names a
         // logical one 3 sectors on.
         std::string& b = m.At(0);
         b[446 + 4] = 0x05;
         Put32(b, 446 + 8, 160, false);
         Put32(b, 446 + 12, 2000, false);
         b[510] = 0x55;
         b[511] = static_cast<char>(0xAA);
         std::string ebr(512, '\0');
         ebr[446 + 4] = static_cast<char>(0x83);
         Put32(ebr, 446 + 8, 3, false);
         Put32(ebr, 446 + 12, 1900, false);
         ebr[510] = 0x55;
         ebr[511] = static_cast<char>(0xAA);
         Put(m, 160 * 512, ebr);
         Put(m, 163 * 512, luks.substr(0, 64 * 1024));
       },
       false, after + "a LUKS1 container at sector 163 (block 40), in a partition the disc's MBR names, erase it first"},
      {"an erased device, a file system made since a sector off a block's start",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         Put(m, 40 * kBlock + 512, fat40);
       },
       false, after + "a FAT file system at sector 161 (block 40), erase it first"},
      // The program's erase clears what libblkid names inside the erased
      // sessions' files too: one there was made after it (or left by
      // another program's erase, which this one would have cleared).
      {"an erased device, a FAT image in a file of an erased session",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         Put32(m.At(48), 80, 120);
         Record(m.At(48), 156, 52, kBlock, true, std::string(1, '\0'));
         Folder(m, 52, 52, {{60, 40 * kBlock, false, "FAT.IMG"}});
         fat(m, 60);
       },
       false, after + "a FAT file system at block 60, erase it first"},
      // This writer's erase clears every table on a device and then signs
      // its head: a table found there later was made after it, and a
      // partition it names where the session goes is kept, its zeros too
      // (found by the randomized checker: a GPT partition of zeros at
      // sector 2048 after a complete erase, an MBR logical one at sector
      // 2050, each written over by the next burn).
      {"a device the writer's erase cleared, a GPT partition of zeros made since where the session goes",
       [&](layout::fixture::Medium& m) {
         cleared(m);
         table(m, gpt);
       },
       false, after + "a partition the disc's GPT names (blocks 40 to 43) lies where the session would go, erase it first"},
      {"the same, an MBR's logical partition from an odd sector",
       [&](layout::fixture::Medium& m) {
         cleared(m);
         table(m, logical);
       },
       false, after + "a partition the disc's MBR names (blocks 40 to 47) lies where the session would go, erase it first"},
      {"a device the writer's erase cleared, a partition made since past the session",
       [&](layout::fixture::Medium& m) {
         cleared(m);
         std::string& b = m.At(0);
         b[446 + 4] = static_cast<char>(0x83);
         Put32(b, 446 + 8, 400 * 4, false);
         Put32(b, 446 + 12, 100 * 4, false);
         b[510] = 0x55;
         b[511] = static_cast<char>(0xAA);
       },
       false, "", 1000},
      // Another program's erase leaves the tables it found: one naming
      // only blocks that erase left is kept, and those blocks are free; one
      // reaching past them is not that erase's.
      {"a device another program's erase marked, a partition inside what it left",
       [&](layout::fixture::Medium& m) {
         erased(m, 500);
         table(m, gpt);
       },
       false, "", 500},
      {"a device another program's erase marked, a partition of zeros reaching past what it left",
       [&](layout::fixture::Medium& m) {
         erased(m, 42);
         table(m, gpt);
       },
       false, after + "a partition the disc's GPT names (blocks 40 to 43) lies where the session would go, erase it first"},
      // An image file's system area, which the erase keeps, may hold a
      // table from before it: one naming erased blocks is kept.
      {"an image file signed as a device the writer's erase cleared, a table in its system area",
       [&](layout::fixture::Medium& m) {
         cleared(m);
         table(m, gpt);
       },
       true, "", 1000},
      {"an image file the program's erase emptied, data past its head",
       [&](layout::fixture::Medium& m) {
         Descriptor(m.At(16), 1, "CDXX1");
         Put32(m.At(16), 80, 1000);
         m.At(900)[0] = 1;
       },
       true, after + "data at block 900, erase it first"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    layout::fixture::Medium m;
    m.size = 1000;
    r.make(m);
    Medium in;
    in.read = m.Reader();
    if (r.file) {
      in.fileEnd = m.size;
    } else {
      in.capacity = m.size;
    }
    in.sessionBlocks = 50;
    in.mark = kMark;
    const BlankPlacement p = PlaceOnBlank(in);
    EXPECT_EQ(p.refusal, r.refusal);
    if (r.refusal.empty()) {
      EXPECT_EQ(p.erased.marked, r.erasedEnd >= 0);
      if (r.erasedEnd >= 0) {
        EXPECT_EQ(p.erased.end, r.erasedEnd);
        EXPECT_EQ(p.erased.sessions, std::vector<int64_t>{32});
      }
    }
  }
}

// A session the table lists (the medium's head copied with a session that
// stopped part way lists it) is refused as one past the table is; the head
// at block 0, sessions whose size counts from block 0 and sessions that
// lack only their padding are kept.
TEST(Placement, ACutSessionTheTableListsIsRefused) {
  const std::string tagMissing = "its session tag, due at block 195, where its checksum tags say it ends, is missing "
                                 "or does not match the blocks it covers";
  const struct {
    const char* what;
    std::function<void(Disc&)> make;
    std::vector<Medium::Listed> listed;
    std::string refusal;  // empty: none
  } rows[] = {
      {"another program's session on a device, its session tag missing",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, false, false);
         Tags(d, 96, 195, false);
       },
       {{32, 40}, {96, 100}}, Cut(96, tagMissing)},
      {"the same, its session tag there",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, false, false);
         Tags(d, 96, 195, true);
       },
       {{32, 40}, {96, 100}}, ""},
      {"the same, a block changed after the tag was written",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, false, false);
         Tags(d, 96, 195, true);
         d.m.At(150)[9] = 1;
       },
       {{32, 40}, {96, 100}}, Cut(96, tagMissing)},
      {"a session of the writer's on a device, its session tag missing",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, true, false);
         Tags(d, 96, 195, false);
       },
       {{32, 40}, {96, 100}}, Cut(96, tagMissing)},
      // The device ends before the session tag is due: it is not there.
      {"a session on a device that ends before its session tag",
       [](Disc& d) {
         d.file = false;
         d.m.size = 150;
         d.Session(96, 100, false, false);
         Tags(d, 96, 195, false);
       },
       {{32, 40}, {96, 100}}, Cut(96, tagMissing)},
      // A block that cannot be read says nothing of whether it is whole.
      {"a session on a device, a block its session tag covers unreadable",
       [](Disc& d) {
         d.file = false;
         d.Session(96, 100, false, false);
         Tags(d, 96, 195, true);
         d.m.bad = {150};
       },
       {{32, 40}, {96, 100}}, ""},
      {"an image file, a session whose tree names blocks past the file's end",
       [](Disc& d) {
         d.m.size = 200;
         d.Session(96, 60, false, false);
         Record(d.m.At(112), 156, 120, kBlock, true, std::string(1, '\0'));
         Folder(d.m, 120, 120, {{190, 20 * kBlock, false, "C.BIN"}});
       },
       {{32, 40}, {96, 60}},
       Cut(96, "it stops at block 199, where the image file ends, yet its descriptors say it ends at block 155 and "
               "its tree names /C.BIN up to block 209")},
      {"an image file, a session whose size passes the file's end by more than its padding",
       [](Disc& d) {
         d.m.size = 200;
         d.Session(96, 500, false, false);
       },
       {{32, 40}, {96, 200}},
       Cut(96, "it stops at block 199, where the image file ends, yet its descriptors say it ends at block 499")},
      // Kept: the head, a size counted from block 0 (genisoimage -C), a
      // session that lacks only its padding.
      {"the head at block 0, its tags announcing a session tag that is missing",
       [](Disc& d) {
         d.file = false;
         Tags(d, 0, 71, false);
       },
       {{0, 72}, {32, 40}}, ""},
      {"an image file, a session whose size counts from block 0",
       [](Disc& d) {
         d.m.size = 300;
         d.Session(192, 295, false, false);
         Record(d.m.At(208), 156, 220, kBlock, true, std::string(1, '\0'));
         Folder(d.m, 220, 220, {{221, 70 * kBlock, false, "G.BIN"}});
       },
       {{32, 40}, {192, 108}}, ""},
      {"an image file, a session that lacks only its padding",
       [](Disc& d) {
         d.m.size = 200;
         d.Session(96, 250, false, false);
       },
       {{32, 40}, {96, 104}}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Disc d;
    r.make(d);
    EXPECT_EQ(d.CutOf(r.listed), r.refusal);
  }
}

// Matching a session tag reads the whole session: the listed sessions are
// matched up to 64 MiB, and past that their session tags are only looked
// at, a few blocks a session.
TEST(Placement, TheListedSessionsAreMatchedUpTo64MiB) {
  for (const bool tagThere : {true, false}) {
    SCOPED_TRACE(tagThere ? "its session tag there" : "its session tag missing");
    Disc d;
    d.file = false;
    d.m.size = 50000;
    d.Session(96, 100, false, false);
    Tags(d, 96, 195, true);
    // 80 MiB from block 1024, its session tag made of its last block only:
    // were it matched, it would not match.
    Descriptor(d.m.At(1040), 1, "CD001");
    Put32(d.m.At(1040), 80, 40960);
    Tags(d, 1024, 1024 + 40959, false);
    if (tagThere) Tag(d.m, 1024 + 40959, 1024 + 40959, 1024, 40959, 1024 + 40958);
    int64_t blocksRead = 0;
    const layout::ReadBlocks read = d.m.Reader();
    const layout::ReadBlocks counted = [&](int64_t lba, int count, std::string& out) {
      blocksRead += count;
      return read(lba, count, out);
    };
    const std::string refusal = CutListed(counted, -1, d.m.size, {{32, 40}, {96, 100}, {1024, 40960}});
    EXPECT_EQ(refusal, tagThere ? "" : Cut(1024, "its session tag, due at block 41983, where its checksum tags say it "
                                                 "ends, is missing or does not match the blocks it covers"));
    // The large one's tags are looked at; then (when they are there) the
    // small one is matched, its 99 blocks read.
    EXPECT_LT(blocksRead, 200);
    if (tagThere) {
      EXPECT_GE(blocksRead, 99);
    }
  }
  // Two sessions of 40 MiB whose session tags are there but do not match:
  // the newest, which a copy cut short leaves last, is the one matched.
  Disc d;
  d.file = false;
  d.m.size = 42000;
  for (const int64_t start : {1024, 21504}) {
    Descriptor(d.m.At(start + 16), 1, "CD001");
    Put32(d.m.At(start + 16), 80, 20480);
    Tags(d, start, start + 20479, false);
    Tag(d.m, start + 20479, static_cast<uint32_t>(start + 20479), static_cast<uint32_t>(start), 20479, start + 20478);
  }
  EXPECT_EQ(d.CutOf({{32, 40}, {1024, 20480}, {21504, 20480}}),
            Cut(21504, "its session tag, due at block 41983, where its checksum tags say it ends, is missing or does "
                       "not match the blocks it covers"));
}


// A session a write not told written made at `start` (`size` blocks, as the
// writer writes one: its descriptors at +16 and +17, its superblock tag at
// +18 naming its tree tag at +19, its folder at +24, its data, and with
// `whole` its session tag in its last block); with `ours`, marked as the
// writer marks its own; with `presented`, the head made to present it as
// the session's activation leaves it.
void Written(Disc& d, int64_t start, uint32_t size, bool presented, bool whole = true, bool ours = true) {
  const int64_t last = start + size - 1;
  std::string& pvd = d.m.At(start + 16);
  pvd.assign(kBlock, '\0');
  Descriptor(pvd, 1, "CD001");
  Put32(pvd, 80, size);
  Record(pvd, 156, static_cast<uint32_t>(start + 24), kBlock, true, std::string(1, '\0'));
  const std::string mark = ours ? layout::SessionMark(kMark, start) : std::string("ANOTHER PROGRAM");
  pvd.replace(574, mark.size(), mark);
  d.m.At(start + 17).assign(kBlock, '\0');
  Descriptor(d.m.At(start + 17), 255, "CD001");
  Folder(d.m, start + 24, static_cast<uint32_t>(start + 24),
         {{static_cast<uint32_t>(start + 25), static_cast<uint32_t>(size - 26) * kBlock, false, "N.BIN"}});
  for (int64_t lba = start + 25; lba < last; ++lba) d.m.At(lba).assign(kBlock, '\0')[3] = 9;
  NextTag(d.m, start + 18, "sb", static_cast<uint32_t>(start), static_cast<uint32_t>(start + 19));
  NextTag(d.m, start + 19, "tree", static_cast<uint32_t>(start), static_cast<uint32_t>(last));
  if (whole) Tag(d.m, last, static_cast<uint32_t>(last), static_cast<uint32_t>(start), size - 1);
  if (presented) {
    d.m.At(16) = pvd;
    Put32(d.m.At(16), 80, static_cast<uint32_t>(start + size));
  }
}

// The steps that take a write back, in their order, for each way the
// writer puts back what a write changed: its own tags first (only where
// they are its own), then the head where the write changed it, then its
// blocks.
TEST(Placement, AWriteNotToldWrittenIsTakenBackStepByStep) {
  using S = TakeBackStep;
  const S tags[] = {{S::kClearTag, 114, 115}, {S::kClearTag, 145, 146}};
  const S head{S::kHead, 0, 32};
  const struct {
    const char* what;
    bool file;
    PutBack putBack;
    bool headChanged;
    std::function<void(Disc&)> make;  // the medium after the write
    std::vector<S> steps;
    off_t imageBefore = -1;
    bool restToTheEnd = false;
  } rows[] = {
      {"a device, the session made the newest", false, PutBack::kZeros, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {tags[0], tags[1], head, {S::kZeros, 96, 146}}},
      {"a device, the write failed before its head", false, PutBack::kZeros, false,
       [](Disc& d) { Written(d, 96, 50, false); }, {tags[0], tags[1], {S::kZeros, 96, 146}}},
      {"a device, the write stopped before its session tag", false, PutBack::kZeros, false,
       [](Disc& d) { Written(d, 96, 50, false, false); }, {tags[0], {S::kZeros, 96, 146}}},
      {"a device, another program wrote where the session went", false, PutBack::kZeros, true,
       [](Disc& d) { Written(d, 96, 50, true, true, false); }, {head, {S::kZeros, 96, 146}}},
      {"an image file that ended where the session began", true, PutBack::kImageHoles, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {tags[0], tags[1], head, {S::kLength, 96, 96, 96 * kBlock}},
       96 * kBlock},
      {"an image file the write began", true, PutBack::kImageHoles, true, [](Disc& d) { Written(d, 96, 50, true); },
       {tags[0], tags[1], {S::kLength, 96, 96, 0}}, 0},
      {"an image file of zeros past where the session began", true, PutBack::kImageHoles, false,
       [](Disc& d) { Written(d, 96, 50, false); },
       {tags[0], tags[1], {S::kLength, 96, 96, 2000 * kBlock}, {S::kHoles, 96, 2000}}, 2000 * kBlock},
      {"an image file, over the rest of a killed write", true, PutBack::kRestHoles, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {tags[0], tags[1], head, {S::kHoles, 96, 196}}},
      {"an image file, over the rest of a killed write that ran to its end", true, PutBack::kRestHoles, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {tags[0], tags[1], head, {S::kLength, 96, 96, 96 * kBlock}}, -1,
       true},
      {"a device, over the rest of a killed write", false, PutBack::kRestHead, true,
       [](Disc& d) { Written(d, 96, 150, true); },
       {tags[0], {S::kClearTag, 245, 246}, head, {S::kRestHead, 96, 160}, {S::kZeros, 196, 246}}},
      {"an image file that held what an erase left up to block 119", true, PutBack::kImageBytes, true,
       [](Disc& d) { Written(d, 96, 50, true); },
       {tags[0], tags[1], head, {S::kLength, 96, 96, 120 * kBlock}, {S::kBytes, 96, 120}}, 120 * kBlock},
      {"an image file that held what an erase left past the session", true, PutBack::kImageBytes, false,
       [](Disc& d) { Written(d, 96, 50, false); },
       {tags[0], tags[1], {S::kLength, 96, 96, 3000 * kBlock - 100}, {S::kBytes, 96, 3000}}, 3000 * kBlock - 100},
      {"an image file that ended before the session", true, PutBack::kImageBytes, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {tags[0], tags[1], head, {S::kLength, 96, 96, 90 * kBlock}},
       90 * kBlock},
      {"an image file whose session cannot be taken back", true, PutBack::kNothing, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {tags[0], tags[1], head, {S::kMark, 96, 97}}},
      {"a medium not written through emulation", false, PutBack::kNothing, true,
       [](Disc& d) { Written(d, 96, 50, true); }, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Disc d;
    d.file = r.file;
    r.make(d);
    TakeBackOf t;
    t.putBack = r.putBack;
    t.file = r.file;
    t.start = 96;
    t.blocks = r.putBack == PutBack::kRestHead ? 150 : 50;
    t.headChanged = r.headChanged;
    t.rest.start = 96;
    t.rest.end = t.rest.bound = 196;
    t.restRoom = 2000;
    t.restToTheEnd = r.restToTheEnd;
    t.restHeadBlocks = 64;
    t.imageBefore = r.imageBefore;
    t.mark = kMark;
    t.end = d.m.size;
    EXPECT_EQ(TakeBackSteps(d.m.Reader(), t), r.steps);
  }
}

// What each step of a take-back leaves, cut there: while the head presents
// the session, the writer does not refuse it as cut short (it is written
// after, or imported); once the head is back, the session is the rest of a
// write of the writer's that the next one writes over from its start,
// never a whole session that the next one goes after and lists. At the
// end the medium is as it was. The order that puts the head back before
// the tags are gone fails here.
TEST(Placement, EveryStepOfATakeBackLeavesAMediumTheNextWriteWrites) {
  const struct {
    const char* what;
    bool file;
    PutBack putBack;
    uint32_t blocks;
    bool overRest = false;
  } rows[] = {
      {"a device", false, PutBack::kZeros, 50},
      {"an image file", true, PutBack::kImageHoles, 50},
      {"a device, over the rest of a killed write", false, PutBack::kRestHead, 150, true},
      {"an image file, over the rest of a killed write", true, PutBack::kRestHoles, 50, true},
  };
  auto zerosFree = [](std::map<int64_t, std::string> blocks) {
    std::erase_if(blocks, [](const auto& b) { return b.second.find_first_not_of('\0') == std::string::npos; });
    return blocks;
  };
  for (const auto& r : rows) {
    for (const bool headFirst : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (headFirst ? ", the head put back first" : ""));
      Disc d;
      d.file = r.file;
      if (r.overRest) d.Session(96, 100, true, false);
      const Disc before = d;
      Written(d, 96, r.blocks, true);
      TakeBackOf t;
      t.putBack = r.putBack;
      t.file = r.file;
      t.start = 96;
      t.blocks = r.blocks;
      t.headChanged = true;
      t.rest.start = r.overRest ? 96 : 0;
      t.rest.end = t.rest.bound = r.overRest ? 196 : 0;
      t.restRoom = 2000;
      t.restHeadBlocks = 64;
      t.imageBefore = r.file && !r.overRest ? 2000 * kBlock : -1;
      t.mark = kMark;
      t.end = d.m.size;
      std::vector<TakeBackStep> steps = TakeBackSteps(d.m.Reader(), t);
      ASSERT_GE(steps.size(), 4u);
      // The order this test must catch: the head back before the tags.
      if (headFirst) std::stable_partition(steps.begin(), steps.end(), [](const TakeBackStep& s) {
          return s.kind == TakeBackStep::kHead;
        });
      bool presented = true, nextWriteKeeps = true;
      for (size_t k = 0; k <= steps.size(); ++k) {
        SCOPED_TRACE("cut after " + std::to_string(k) + " steps");
        if (presented) {
          // The head lists the session, at its own start, as the newest.
          EXPECT_EQ(d.CutOf({{32, 40}, {96, r.blocks}}), "");
        } else {
          const Placement p = d.Placed();
          EXPECT_EQ(p.refusal, "");
          nextWriteKeeps = nextWriteKeeps && p.start == 96 &&
                           p.what.find("a session the table does not list") == std::string::npos;
        }
        if (k == steps.size()) break;
        const TakeBackStep& s = steps[k];
        switch (s.kind) {
          case TakeBackStep::kClearTag:
          case TakeBackStep::kHoles:
          case TakeBackStep::kZeros:
            for (int64_t lba = s.from; lba < s.to; ++lba) d.m.blocks.erase(lba);
            break;
          case TakeBackStep::kHead:
          case TakeBackStep::kRestHead:
            for (int64_t lba = s.from; lba < s.to; ++lba) {
              const auto it = before.m.blocks.find(lba);
              if (it == before.m.blocks.end())
                d.m.blocks.erase(lba);
              else
                d.m.blocks[lba] = it->second;
            }
            presented = presented && s.kind != TakeBackStep::kHead;
            break;
          case TakeBackStep::kLength:
            std::erase_if(d.m.blocks, [&](const auto& b) { return b.first * kBlock >= s.bytes; });
            break;
          case TakeBackStep::kMark:
          case TakeBackStep::kBytes:
            ADD_FAILURE() << "a step the plan does not take here";
            break;
        }
      }
      EXPECT_EQ(nextWriteKeeps, !headFirst) << "the next write went after the session the take-back left whole";
      // Over the rest of a killed write, that rest is not kept whole: on a
      // device its first blocks come back, in an image file it goes.
      std::map<int64_t, std::string> now = zerosFree(d.m.blocks), was = zerosFree(before.m.blocks);
      if (r.overRest)
        for (auto* blocks : {&now, &was})
          std::erase_if(*blocks, [&](const auto& b) { return b.first >= (r.file ? 96 : 160) && b.first < 196; });
      EXPECT_TRUE(now == was) << "the medium is not as it was";
    }
  }
}

}  // namespace
}  // namespace zen::burn::placement
