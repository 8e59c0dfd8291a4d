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

}  // namespace zen::burn::layout
