// What the disc writer reads of a disc's blocks on its own is outside data:
// the input is the medium from block 16 on (the blocks before it read as
// zeros; its first 512 bytes also stand for an MBR, and the input from its
// start for a GPT), and the writer's walk of the ISO 9660 tree, its look
// for UDF, its reading of descriptors and partitions (MBR, its logical
// ones, GPT), its walk past the table of sessions (libblkid asked where a
// kind's magic lies, and the size read from what it names), the copies of
// a kind's superblock, and its check of a session's checksum tag run over
// it. A checksum tag in the input is made
// whole first (its MD5 of the blocks it covers and of its own text), so
// that what lies behind both checksums is reached.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include <libisofs/libisofs.h>

#include "disc_layout.h"
#include "iso_md5_hex.h"
#include "probe.h"

namespace {

constexpr char kTag[] = "libisofs_checksum_tag_v1";

using zen::testing::IsoMd5Hex;

// Rewrites every tag of the medium (block b of `medium` is lba b + 16)
// with the MD5 of the blocks it names, where the medium holds them, and
// the MD5 of its own text.
void MakeTagsWhole(std::string& medium) {
  namespace l = zen::burn::layout;
  const size_t blocks = medium.size() / l::kBlock;
  for (size_t b = 0; b < blocks; ++b) {
    char* blk = medium.data() + b * l::kBlock;
    if (medium.compare(b * l::kBlock, sizeof kTag - 1, kTag) != 0) continue;
    unsigned pos = 0, start = 0, size = 0;
    if (std::sscanf(blk, "libisofs_checksum_tag_v1 pos=%u range_start=%u range_size=%u", &pos, &start, &size) != 3)
      continue;
    std::string covered;
    for (uint64_t lba = start; lba < uint64_t{start} + size && lba < uint64_t{blocks} + 16; ++lba)
      covered += lba < 16 ? std::string(l::kBlock, '\0') : medium.substr((lba - 16) * l::kBlock, l::kBlock);
    char text[256];
    int n = std::snprintf(text, sizeof text, "%s pos=%u range_start=%u range_size=%u md5=%s", kTag, pos, start, size,
                          IsoMd5Hex(covered.data(), covered.size()).c_str());
    if (n <= 0 || n > 180) continue;
    const std::string self = IsoMd5Hex(text, static_cast<size_t>(n));
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " self=%s\n", self.c_str());
    medium.replace(b * l::kBlock, static_cast<size_t>(n), text, static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace l = zen::burn::layout;
  std::string medium(reinterpret_cast<const char*>(data), size);
  MakeTagsWhole(medium);
  const int64_t blocks = 16 + static_cast<int64_t>(medium.size() / l::kBlock);
  const l::ReadBlocks read = [&](int64_t lba, int count, std::string& out) {
    if (lba < 0 || count <= 0 || lba + count > blocks) return false;
    out.assign(static_cast<size_t>(count) * l::kBlock, '\0');
    for (int64_t b = std::max<int64_t>(lba, 16); b < lba + count; ++b)
      out.replace(static_cast<size_t>(b - lba) * l::kBlock, l::kBlock, medium, static_cast<size_t>(b - 16) * l::kBlock,
                  l::kBlock);
    return true;
  };
  const l::TreeEnd tree = l::TreeExtent(read, 16);
  if (tree.end < 0) __builtin_trap();
  l::HoldsUdf(read);
  std::string block;
  if (read(16, 1, block)) {
    l::PrimarySize(block);
    if (const auto p = l::ReadPrimary(block)) l::SessionTagHolds(read, 0, p->size);
  }
  // What libblkid names where a kind's magic lies (at most a few places,
  // each asked over a memory file), its size within the medium, and the
  // copies of what it names inside it.
  const int64_t endBytes = blocks * l::kBlock;
  int asked = 0;
  for (const zen::burn::probe::Candidate& c : zen::burn::probe::Candidates(medium, 16 * l::kBlock, true)) {
    if (++asked > 8) break;
    const int64_t at = c.at;
    for (const l::Named& n : l::NamedAt(read, at, endBytes, true, false, c.head)) {
      if (n.bytes == 0 || n.bytes < -1 || (n.bytes > 0 && at + n.bytes > endBytes) || n.what.empty()) __builtin_trap();
      std::string head;
      const size_t off = static_cast<size_t>(at % l::kBlock);
      head = read(at / l::kBlock, 32, head) && head.size() > off ? head.substr(off) : std::string();
      for (const l::Copy& c : l::Copies(n.type, head, at, endBytes))
        if (c.at <= at || c.at + static_cast<int64_t>(c.magic.size()) > endBytes) __builtin_trap();
    }
  }
  // Every kind's size and copies read from the block at 16, whatever it holds.
  if (read(16, 1, block))
    for (const char* type : {"vfat", "ntfs", "exfat", "ext4", "jbd", "xfs", "btrfs", "f2fs", "swap", "squashfs", "minix",
                             "hfsplus", "cramfs", "crypto_LUKS", "gpt"}) {
      const std::optional<int64_t> size = l::SizeOf(type, block, 16 * l::kBlock, endBytes);
      if (size && (*size == 0 || *size < -1 || (*size > 0 && 16 * l::kBlock + *size > endBytes))) __builtin_trap();
      for (const l::Copy& c : l::Copies(type, block, 16 * l::kBlock, endBytes))
        if (c.at <= 16 * l::kBlock || c.at + static_cast<int64_t>(c.magic.size()) > endBytes) __builtin_trap();
    }
  l::PartitionsEnd(medium.substr(0, 512));
  for (const l::Partition& p : l::MbrPartitions(
           [&](int64_t lba, int count, std::string& out) {
             if (lba < 0 || count <= 0 || lba + count > static_cast<int64_t>(medium.size() / l::kBlock)) return false;
             out = medium.substr(static_cast<size_t>(lba) * l::kBlock, static_cast<size_t>(count) * l::kBlock);
             return true;
           },
           true))
    if (p.end < p.first || p.bytes < 0) __builtin_trap();
  // A GPT: the input from block 0 on, its header at byte 512 and its
  // entries where the header says.
  const int64_t fromZeroBlocks = static_cast<int64_t>(medium.size() / l::kBlock);
  const l::GptTable gpt = l::GptPartitions([&](int64_t lba, int count, std::string& out) {
    if (lba < 0 || count <= 0 || lba + count > fromZeroBlocks) return false;
    out = medium.substr(static_cast<size_t>(lba) * l::kBlock, static_cast<size_t>(count) * l::kBlock);
    return true;
  });
  for (const l::Partition& p : gpt.partitions)
    if (p.end < p.first) __builtin_trap();
  // The walk past a table that ends at block 32, as an image file (read to
  // its end) and as a device (up to 16 blocks past the next start), with
  // the sessions found at their starts taken for the writer's own.
  for (const bool toEnd : {true, false}) {
    l::WalkInput in;
    in.read = read;
    in.from = 17;
    in.start = 32;
    in.end = blocks;
    in.toEnd = toEnd;
    in.gapFrom = 17;
    in.gapTo = 32;
    in.mark = "ZENTARO DISC WRITER";
    in.maxBytes = 4u * 1024 * 1024;
    const l::WalkOutput out = l::Walk(in);
    for (const l::FoundSession& f : out.sessions) {
      // Nothing is counted past the medium's end.
      if (f.start < 0 || f.end < f.start + 17 || f.end > std::max(blocks, f.start + 17)) __builtin_trap();
      // The rest of a write is bounded inside what it claims.
      if (f.ours && !f.complete && f.unreadable < 0 && (f.bound <= f.start || f.bound > f.end)) __builtin_trap();
      std::string own;
      if (read(f.start + 16, 1, own))
        if (const auto p = l::ReadPrimary(own)) l::SessionTagHolds(read, f.start, p->size);
    }
    if (out.lastData >= blocks) __builtin_trap();
  }
  return 0;
}
