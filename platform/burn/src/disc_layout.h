// What a disc holds, read from its blocks without libisofs: the size a
// volume descriptor gives, a UDF file system beside or instead of ISO 9660,
// the blocks an ISO 9660 tree's folders and files use, and the partitions
// an MBR names. Everything here is outside data: every length and offset is
// checked, and a walk of a tree is bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zen::burn::layout {

constexpr int kBlock = 2048;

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

// The end of what an ISO 9660 tree uses: one past the last block of every
// folder and file its directory records name, walked from the roots of the
// primary and the supplementary (Joliet) descriptors at `descriptors`
// (usually 16). `path` names the entry that ends last. A walk that stops at
// its bounds (folders, bytes read, depth) is not `complete`: entries past
// what it read are not counted.
struct TreeEnd {
  int64_t end = 0;
  std::string path;
  bool complete = true;
};
TreeEnd TreeExtent(const ReadBlocks& read, int64_t descriptors);

// One past the last 2048-byte block any partition of a DOS (MBR) partition
// table names in `block0` (the medium's first 512 bytes or more); 0 when
// there is no such table.
int64_t PartitionsEnd(const std::string& block0);

// The partitions that table names, each as [first, end) in 2048-byte blocks
// (a partition starting inside a block starts at that block).
struct Partition {
  int64_t first = 0, end = 0;
};
std::vector<Partition> Partitions(const std::string& block0);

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

// What a block that starts a file system other than ISO 9660 says it is
// ("a FAT file system", ...); empty when it names none.
std::string FileSystemAt(const std::string& block);

// The same where the block's fields hold what a real file system holds:
// inside other data a signature of two bytes (ext2's magic, the boot
// sector's 0x55AA) is no file system. A partition table counts only with
// `tables`.
std::string FileSystemStart(const std::string& block, bool tables);

// The 2048-byte blocks the file system that starts in `block` takes, as its
// own boot sector or superblock gives them; -1 when it gives none that can
// be read (UDF, a partition table, fields out of range).
int64_t FileSystemBlocks(const std::string& block);

// Clears the signatures FileSystemAt reads in `block` (their magic bytes
// only, the rest of the block as it was); true when the block changed.
bool WipeSignature(std::string& block);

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
  // The first block at or after `lba` that may hold a byte other than zero
  // (an image file's holes are skipped); unset: every block is read.
  std::function<int64_t(int64_t lba)> nextData;
  int64_t from = 0;   // the first block read
  int64_t start = 0;  // where the next session would start
  // Blocks at or past it hold nothing (an image file's end, a device's
  // capacity); -1: not known.
  int64_t end = -1;
  // Read on up to `end` (an image file), not only up to where the next
  // session would start, the blocks it takes and 16 more.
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
  // reads these (and 16 more) from where the next session would start,
  // beside maxBytes, and only these (and 16 more) of the rest of a write
  // of the writer's for what bounds it; 0: one block, and all a rest
  // claims.
  int64_t sessionBlocks = 0;
};
// A file system found by its signature outside the sessions found.
struct FoundFileSystem {
  int64_t start = 0;
  int64_t end = -1;  // one past its last block, as its own fields give it; -1: not given
  std::string what;  // "a FAT file system", ...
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
// start, a file system's signature on a block; plain blocks that are not
// zeros do not bound it (they cannot be told from its own data). The walk
// goes on from the bound. A block outside the sessions found that starts a
// file system (FileSystemStart, partition tables aside) is a file system
// found: like a session, it moves where the next session would start past
// its end.
WalkOutput Walk(const WalkInput& in);

// A path of a directory record's name as text: Joliet names (UCS-2, big
// endian) as UTF-8, ISO 9660 names as they are.
std::string NameText(const std::string& name, bool joliet);

}  // namespace zen::burn::layout
