/*
 * Converts the 48-byte VSFF header between file bytes and fields, and builds the whole block of
 * header, directory and closing entries. The order mark inside the header decides how its numbers
 * are stored, in both directions. Tags, reserved bytes and the two raw words are copied unchanged,
 * so they survive a parse and a rewrite.
 */
#include "vsff/VsffHeader.h"

#include <cstring>

#include "kzvLib/Crc32.h"
#include "zen/base/byteorder.h"

namespace {
struct Order {
  bool big;
  uint16_t Load16(const uint8_t* p) const { return big ? zen::load_be16(p) : zen::load_le16(p); }
  uint32_t Load32(const uint8_t* p) const { return big ? zen::load_be32(p) : zen::load_le32(p); }
  uint64_t Load64(const uint8_t* p) const { return big ? zen::load_be64(p) : zen::load_le64(p); }
  void Store16(uint8_t* p, uint16_t v) const { big ? zen::store_be16(p, v) : zen::store_le16(p, v); }
  void Store32(uint8_t* p, uint32_t v) const { big ? zen::store_be32(p, v) : zen::store_le32(p, v); }
  void Store64(uint8_t* p, uint64_t v) const { big ? zen::store_be64(p, v) : zen::store_le64(p, v); }
};
}  // namespace

// Any mark other than MMMM, such as IIII, counts as little-endian.
bool VsffHeader::IsBigEndian() const { return std::memcmp(fccByteOrder, "MMMM", 4) == 0; }
// The packing code is big-endian whatever the order mark says, which is why word34 stays raw.
uint16_t VsffHeader::PackingCode() const { return zen::load_be16(word34); }
void VsffHeader::SetPackingCode(uint16_t v) { zen::store_be16(word34, v); }

// Needs 48 readable bytes and checks nothing. The order mark is fetched ahead of its position
// because every number depends on it.
VsffHeader VsffHeader::Parse(const uint8_t* p) {
  VsffHeader h;
  std::memcpy(h.fccTag, p, 4);
  std::memcpy(h.fccByteOrder, p + 20, 4);
  const Order o{h.IsBigEndian()};
  h.crc = o.Load32(p + 4);
  h.length = o.Load64(p + 8);
  h.headLength = o.Load32(p + 16);
  h.version = o.Load32(p + 24);
  std::memcpy(h.reserved28, p + 28, 4);
  std::memcpy(h.word32, p + 32, 2);
  std::memcpy(h.word34, p + 34, 2);
  h.timeStampFlags = o.Load16(p + 36);
  h.timeStampInterleave = o.Load16(p + 38);
  h.converterParam = o.Load16(p + 40);
  std::memcpy(h.reserved42, p + 42, 2);
  h.nSections = o.Load32(p + 44);
  return h;
}

void VsffHeader::Serialise(uint8_t* p) const {
  const Order o{IsBigEndian()};
  std::memcpy(p, fccTag, 4);
  o.Store32(p + 4, crc);
  o.Store64(p + 8, length);
  o.Store32(p + 16, headLength);
  std::memcpy(p + 20, fccByteOrder, 4);
  o.Store32(p + 24, version);
  std::memcpy(p + 28, reserved28, 4);
  std::memcpy(p + 32, word32, 2);
  std::memcpy(p + 34, word34, 2);
  o.Store16(p + 36, timeStampFlags);
  o.Store16(p + 38, timeStampInterleave);
  o.Store16(p + 40, converterParam);
  std::memcpy(p + 42, reserved42, 2);
  o.Store32(p + 44, nSections);
}

// Rounds 84 + 20 bytes per section up to a multiple of 256: 8 sections need 244 and get 256, 9
// need 264 and get 512.
uint32_t VsffHeaderLength(uint64_t nSections) {
  return uint32_t((84 + 20 * nSections + 255) / 256 * 256);
}

// headLength must be at least VsffHeaderLength(n), or the writes leave the block. For two entries
// the directory starts at 48, TRIL at 80, VERS at 96 and the attributes at 100.
std::vector<uint8_t> BuildVsffHeaderBlock(const VsffHeader& header, uint32_t headLength,
                                          const std::vector<VsffEntry>& entries, bool withCrc) {
  std::vector<uint8_t> blk(headLength, 0);
  const std::size_t n = entries.size();
  const Order o{header.IsBigEndian()};
  // Counts the block twice, for the front and the trailer.
  uint64_t total = 2 * uint64_t(headLength);
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t* e = blk.data() + 48 + 16 * i;
    // Tags keep their character order in either byte order.
    zen::store_le32(e, entries[i].tag);
    o.Store32(e + 4, entries[i].gap);
    o.Store32(e + 8, entries[i].length);
    o.Store32(e + 12, entries[i].crc);
    o.Store32(blk.data() + 68 + 16 * n + 4 * i, entries[i].attribute);
    total += uint64_t(entries[i].gap) + entries[i].length;
  }
  const uint64_t rounded = (total + 255) / 256 * 256;
  uint8_t* t = blk.data() + 48 + 16 * n;
  std::memcpy(t, "TRIL", 4);
  // The gap of TRIL is the padding before the trailer: a total of 516 rounds to 768 and gives 252.
  o.Store32(t + 4, uint32_t(rounded - total));
  o.Store32(t + 8, headLength);
  o.Store32(t + 12, 0);
  std::memcpy(blk.data() + 64 + 16 * n, "VERS", 4);
  std::memset(blk.data() + headLength - 16, 0x55, 16);

  VsffHeader h = header;
  h.crc = 0;
  h.length = rounded;
  h.headLength = headLength;
  h.nSections = uint32_t(n);
  h.Serialise(blk.data());
  // Must come last, since the checksum covers everything from byte 8 on.
  if (withCrc) o.Store32(blk.data() + 4, Crc32(headLength - 8, blk.data() + 8));
  return blk;
}
