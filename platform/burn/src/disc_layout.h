// What a disc holds, read from its blocks without libisofs: the size a
// volume descriptor gives, a UDF file system beside or instead of ISO 9660,
// the blocks an ISO 9660 tree's folders and files use, the partitions an
// MBR or a GPT names, and the size of what libblkid names (probe.h) as its
// own superblock gives it. Everything here is outside data: every length
// and offset is checked, and a walk of a tree is bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zen::burn::layout {

constexpr int kBlock = 2048;
// How far past a kind's start its magic may lie, in blocks: btrfs keeps it
// 64 KiB in (32 blocks); the rest is margin. A kind that starts in a range
// is looked for this far past the range's end.
constexpr int64_t kMagicReach = 40;

// Reads `count` 2048-byte blocks from `lba` into `out`; false when they
// cannot be read.
using ReadBlocks = std::function<bool(int64_t lba, int count, std::string& out)>;

// The volume-space size (bytes 80-83, little-endian) of a primary volume
// descriptor (type 1, "CD001", version 1); nullopt for any other block.
std::optional<uint32_t> PrimarySize(const std::string& block);

// True when the volume recognition sequence that starts at block 16 (after
// or instead of the ISO 9660 descriptors) names a UDF file system: "BEA01",
// then "NSR02" or "NSR03".
bool HoldsUdf(const ReadBlocks& read);

// Blocks [first, end) of the medium.
struct Extent {
  int64_t first = 0, end = 0;
};

// The end of what an ISO 9660 tree uses: one past the last block of every
// folder and file its directory records name, walked from the roots of the
// primary and the supplementary (Joliet) descriptors at `descriptors`
// (usually 16); with `marked`, descriptors an erase or a take-back marked
// ("CDXX1") are read too. `path` names the entry that ends last; `files`
// holds the blocks of its folders and files, in order, neighbours merged.
// A walk that stops at its bounds (folders, bytes read, depth) is not
// `complete`: entries past what it read are not counted.
struct TreeEnd {
  int64_t end = 0;
  std::string path;
  bool complete = true;
  std::vector<Extent> files;
};
TreeEnd TreeExtent(const ReadBlocks& read, int64_t descriptors, bool marked = false);

// True when block `lba` lies in one of `extents` (sorted, as TreeEnd keeps
// them).
bool Inside(const std::vector<Extent>& extents, int64_t lba);

// One past the last 2048-byte block any partition of a DOS (MBR) partition
// table names in `block0` (the medium's first 512 bytes or more); 0 when
// there is no such table.
int64_t PartitionsEnd(const std::string& block0);

// The partitions that table names, each as [first, end) in 2048-byte blocks
// (a partition starting inside a block starts at that block), and in bytes
// from `byte` on.
struct Partition {
  int64_t first = 0, end = 0;
  int64_t byte = 0, bytes = 0;
};
std::vector<Partition> Partitions(const std::string& block0);

// The partitions a DOS (MBR) partition table names with data of their own:
// the primary ones and the logical ones its extended partitions chain
// (each extended boot record naming the next), the extended ones left out,
// and without `protective` a GPT's protective entry (type 0xEE).
std::vector<Partition> MbrPartitions(const ReadBlocks& read, bool protective);

// The partitions a GUID partition table names, its header at byte 512 of
// the medium (a 512-byte sector size), each as [first, end) in 2048-byte
// blocks. `present` is false when block 0 holds no such header or one
// whose fields are out of range; `failedAt` is the block whose read
// failed (the entries then not known), else -1.
struct GptTable {
  bool present = false;
  int64_t failedAt = -1;
  std::vector<Partition> partitions;
};
GptTable GptPartitions(const ReadBlocks& read);

// The fields of a primary volume descriptor the writer goes by.
struct Primary {
  uint32_t size = 0;        // volume-space size, bytes 80-83
  uint32_t root = 0;        // the root folder's extent, bytes 158-161
  std::string application;  // the application identifier, bytes 574-701, trailing blanks cut
};
std::optional<Primary> ReadPrimary(const std::string& block);

// The application identifier of a session of the writer's (`mark`) that
// starts at `start`. Programs that grow a disc keep the identifier of the
// session they load; with its start in it, their sessions do not pass for
// the writer's.
std::string SessionMark(const std::string& mark, int64_t start);

// The application identifier the writer's erase gives a block device's head
// once it has cleared every partition table and signature on the device: a
// table or file system found there later was made after that erase. Another
// program's erase, or one of the writer's that could not clear them, leaves
// other identifiers.
std::string EraseMark(const std::string& mark);

// The application identifier (bytes 574-701, trailing blanks cut) of a
// primary volume descriptor, marked erased ("CDXX1") or not; empty for any
// other block.
std::string ApplicationOf(const std::string& block);

// What libblkid names at a place, as the writer says it and with its size.
struct Named {
  int64_t at = 0;      // the byte it starts at
  int64_t bytes = -1;  // the bytes it takes, as its own superblock gives them; -1: not read
  std::string type;    // libblkid's
  std::string what;    // "a FAT file system", "a LUKS2 container", "a partition table"
};

// The bytes the thing named by `s` at byte `at` takes, read from its own
// superblock in `head` (the medium's bytes from `at` on): FAT, NTFS, exFAT,
// ext2/3/4, xfs, btrfs, f2fs, swap, squashfs, minix, HFS+; a LUKS container
// reaches `end` (its partition's or the medium's end). -1: a kind whose size
// is not read here (then, with `end` not known, a LUKS container too).
// nullopt: its fields are not those of a real one (a block size that is no
// power of two, a size of 0 or past `end`): plain data that happens to
// hold its magic, as random bytes do for libblkid now and then.
std::optional<int64_t> SizeOf(const std::string& type, const std::string& head, int64_t at, int64_t end);

// The copies a kind keeps of its superblock or header that libblkid does
// not name from where the thing starts, and that the kind's own tools fall
// back to when the first is gone: a GPT's backup header, a FAT32's backup
// boot sector, NTFS's and exFAT's boot sector copies, ext2/3/4's backup
// superblocks, xfs' secondary superblocks, btrfs' mirrors, f2fs' second
// superblock, HFS+'s alternate volume header, LUKS2's second header; and
// FAT's sector size, without which neither fsck.fat nor the kernel takes a
// boot sector whose magic is gone. Each
// as the magic that lies at a byte of the medium, read from `head` (the
// medium's bytes from `at` on) and inside [at, end) (end -1: not known).
struct Copy {
  int64_t at = 0;
  std::string magic;
};
std::vector<Copy> Copies(const std::string& type, const std::string& head, int64_t at, int64_t end);

// What a kind is called in the writer's messages.
std::string KindText(const std::string& type, const std::string& version, bool table);

// Where a byte of the medium lies, as the messages say it: "at block 512",
// or "at sector 2049 (block 512)" off a block's start.
std::string Where(int64_t byte);

// What libblkid names at byte `at` (over the range up to byte `end`; -1:
// not known) that counts: sane (SizeOf), neither an ISO 9660 volume (the
// writer finds sessions by their descriptors) nor, without `tables`, a
// partition table. With `tail`, the range's last bytes are given to
// libblkid too (a RAID member's header at its end).
// `head`: the bytes from `at` libblkid is given (0: a megabyte, which every
// kind this writer names needs at most, and with `tail` the range's end).
std::vector<Named> NamedAt(const ReadBlocks& read, int64_t at, int64_t end, bool tables, bool tail = false,
                           int64_t head = 0);

// The first of them at one of the places in the blocks [from, to) where a
// kind's magic lies (probe::Candidates), starting in [notBefore, before)
// (bytes) outside `owned`; nullopt when none. `end` as NamedAt's;
// `nextData`, when set, skips an image file's holes.
struct Looked {
  std::optional<Named> named;
  int64_t unreadable = -1;  // the first block that could not be read; -1: none
};
Looked NamedIn(const ReadBlocks& read, int64_t from, int64_t to, int64_t notBefore, int64_t before, int64_t end,
               const std::vector<Extent>& owned = {}, const std::function<int64_t(int64_t)>& nextData = {});

// True when the session at `start`, whose own descriptor gives `size`
// blocks, ends in a session checksum tag (libisofs' "libisofs_checksum_tag_v1"
// at start + size - 1, covering the session from `start`) whose MD5 matches
// the blocks it covers. A write that did not reach its end has none: the tag
// is the last block a session is written with.
bool SessionTagHolds(const ReadBlocks& read, int64_t start, uint32_t size);

// The same, telling a block that cannot be read from a tag that is not
// there: a read error says nothing of whether the session is whole.
struct TagCheck {
  bool holds = false;
  int64_t unreadable = -1;  // the first block that could not be read; -1: none
};
TagCheck SessionTag(const ReadBlocks& read, int64_t start, uint32_t size);

// What a session's own checksum tags say of it: libisofs writes a
// superblock tag right after the volume descriptor set terminator, naming
// where the tree tag follows, which names where the session tag follows.
// `announced`: the superblock tag is there; `holds`: the tags it
// announces are there and the session tag matches the blocks it covers.
// A session tag that covers more than `hashBlocks` blocks is not matched
// (its MD5 reads them all): `holds` then says only that it is there, at
// the block the tree tag names, covering the session up to itself.
struct AnnouncedTags {
  bool announced = false;
  bool holds = false;
  bool hashed = false;      // the session tag's MD5 was matched against its blocks
  int64_t sessionTag = -1;  // where the session tag is due; -1: not known
  int64_t unreadable = -1;  // a block that could not be read; -1: none
};
AnnouncedTags TagsOf(const ReadBlocks& read, int64_t start, int64_t end, int64_t hashBlocks = INT64_MAX);

// A session found on the medium by its own volume descriptors, at start + 16.
struct FoundSession {
  int64_t start = 0;
  int64_t end = 0;  // one past its last block: its descriptor's size, its tree
  uint32_t root = 0;
  uint32_t size = 0;     // its descriptor's volume-space size
  TreeEnd tree;          // where its tree ends, whatever the medium's end
  AnnouncedTags tags;    // not ours only
  bool ours = false;      // its application identifier is the writer's mark
  bool complete = false;  // ours only: SessionTagHolds
  // A block its tag check could not read; -1: none. Such a session is
  // neither whole nor the rest of a write: the walk stops there.
  int64_t unreadable = -1;
  // The rest of a write of the writer's only (ours, not complete): where
  // what is not its own begins inside what its descriptors claim, and
  // what lies there; `end` when nothing bounds it.
  int64_t bound = 0;
  std::string boundBy;
};

// A walk over the blocks past what a medium's table of sessions lists.
struct WalkInput {
  ReadBlocks read;
  // Blocks that are the listed sessions' own or files of their trees: a
  // signature there is their data (a FAT image on the disc), never a file
  // system beside the sessions. Sorted.
  std::vector<Extent> owned;
  // The first block at or after `lba` that may hold a byte other than zero
  // (an image file's holes are skipped); unset: every block is read.
  std::function<int64_t(int64_t lba)> nextData;
  int64_t from = 0;   // the first block read
  int64_t start = 0;  // where the next session would start
  // Blocks at or past it hold nothing (an image file's end, a device's
  // capacity); -1: not known.
  int64_t end = -1;
  // Read on up to `end` (an image file), not only up to where the next
  // session would start, the blocks it takes and kMagicReach more.
  bool toEnd = false;
  // Blocks of this range that hold data are told (gapHoldsData).
  int64_t gapFrom = 0, gapTo = 0;
  std::string mark;  // the writer's mark (SessionMark)
  uint64_t maxBytes = 64u * 1024 * 1024;
  // The partitions an MBR names: each one's start bounds the rest of a
  // write of the writer's, and unless the walk reads to `end` their blocks
  // are not read (what lies in a partition is its own; the session goes
  // past it).
  std::vector<Partition> partitions;
  // The blocks the new session takes. Unless read to `end`, the walk
  // reads these (and kMagicReach more) from where the next session would
  // start, beside maxBytes, and only these (and kMagicReach more) of the
  // rest of a write of the writer's for what bounds it; 0: one block, and
  // all a rest claims.
  int64_t sessionBlocks = 0;
};
// A file system, container or other thing libblkid names outside the
// sessions found.
struct FoundFileSystem {
  int64_t start = 0;  // the block it starts in
  int64_t at = 0;     // the byte it starts at
  int64_t end = -1;   // one past its last block, as its own fields give it; -1: not given
  std::string what;   // "a FAT file system", ...
};
struct WalkOutput {
  std::vector<FoundSession> sessions;  // in the order found
  // In the order found; the walk goes on from the end of each whose size
  // it reads, as past a session.
  std::vector<FoundFileSystem> fileSystems;
  // The last block outside the sessions found holding a byte other than
  // zero; -1: none.
  int64_t lastData = -1;
  bool gapHoldsData = false;
  // The walk stopped at its bound or at a block it could not read: what
  // lies further is not known.
  bool bounded = false;
  int64_t stoppedAt = -1;
  bool unreadable = false;  // bounded: a block could not be read, at stoppedAt
  // lastData as it was where the first rest of a write of the writer's
  // starts; -1: none before it.
  int64_t lastDataBeforeRest = -1;
  // The first block past that rest's bound outside the sessions found
  // holding a byte other than zero; -1: none read.
  int64_t firstDataAfterRest = -1;
};
// Reads every block from `from` on. A primary volume descriptor at block b
// is a session starting at b - 16; the walk goes on from its end, and the
// next session would then start after it (on a 32-block boundary). A
// session of this writer's that is not complete is the rest of a write
// that did not reach its end: what lies past its start, up to its bound,
// is its own. Its bound is the first of another session's primary volume
// descriptor (that session starts 16 blocks before it), a partition's
// start, or what libblkid names outside the files of the rest's own tree;
// plain blocks that are not zeros do not bound it (they cannot be told from
// its own data). The walk goes on from the bound. What libblkid names at
// any 512-byte sector the walk reads where a kind's magic lies, outside
// the sessions found, the `owned` blocks and the files of the trees of the
// rests and of sessions a take-back marked, is a file system found: like a
// session, it moves where the next session would start past its end, and
// the walk goes on from there; where its size is not read, the walk reads
// on and the placement refuses.
WalkOutput Walk(const WalkInput& in);

// A path of a directory record's name as text: Joliet names (UCS-2, big
// endian) as UTF-8, ISO 9660 names as they are.
std::string NameText(const std::string& name, bool joliet);

}  // namespace zen::burn::layout
