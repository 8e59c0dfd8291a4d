/*
 * Keeps a record of fixed size as bytes and reads or writes fields at byte offsets, big-endian
 * unless the method name ends in LE. Accesses that do not fit read as zero or are dropped, so
 * callers can handle short records without checks of their own. The common header is written
 * through the same setters.
 */
#include "sections/SectionRecord.h"

#include <algorithm>

#include "zen/base/byteorder.h"

// Short input leaves a zero tail and long input is cut to size, but payload_ keeps the full input
// length n.
SectionRecord::SectionRecord(std::size_t size, const uint8_t* p, std::size_t n)
    : bytes_(size, 0), payload_(p ? n : 0) {
  if (p && n) std::copy_n(p, std::min(size, n), bytes_.begin());
}

uint8_t SectionRecord::U8(std::size_t off) const { return Has(off, 1) ? bytes_[off] : 0; }
uint16_t SectionRecord::U16(std::size_t off) const {
  return Has(off, 2) ? zen::load_be16(bytes_.data() + off) : 0;
}
uint32_t SectionRecord::U32(std::size_t off) const {
  return Has(off, 4) ? zen::load_be32(bytes_.data() + off) : 0;
}
uint16_t SectionRecord::U16LE(std::size_t off) const {
  return Has(off, 2) ? zen::load_le16(bytes_.data() + off) : 0;
}
std::string SectionRecord::Chars4(std::size_t off) const {
  // Four NULs rather than an empty string, so the result has length 4 in both cases.
  if (!Has(off, 4)) return std::string(4, '\0');
  return std::string(reinterpret_cast<const char*>(bytes_.data() + off), 4);
}
void SectionRecord::SetU8(std::size_t off, uint8_t v) {
  if (Has(off, 1)) bytes_[off] = v;
}
void SectionRecord::SetU16(std::size_t off, uint16_t v) {
  if (Has(off, 2)) zen::store_be16(bytes_.data() + off, v);
}
void SectionRecord::SetU32(std::size_t off, uint32_t v) {
  if (Has(off, 4)) zen::store_be32(bytes_.data() + off, v);
}
void SectionRecord::SetChars4(std::size_t off, const char* four) {
  if (Has(off, 4)) std::copy_n(reinterpret_cast<const uint8_t*>(four), 4, bytes_.begin() + off);
}
void SectionRecord::CopyIn(std::size_t off, const uint8_t* p, std::size_t n) {
  // Testing off first keeps the subtraction below from wrapping; data past the end is cut off.
  if (!p || off >= bytes_.size()) return;
  std::copy_n(p, std::min(n, bytes_.size() - off), bytes_.begin() + off);
}

// The fields span 48 bytes. The length comes from the caller and is not measured from rec.
void WriteCommonHeader(SectionRecord& rec, const CommonHeaderValues& v) {
  rec.SetChars4(0, "CmnH");
  rec.SetU32(4, 0);
  rec.SetU32(8, v.length);
  rec.SetU16(12, v.version);
  rec.SetU8(14, 1);
  rec.SetU8(15, 0);
  rec.SetChars4(16, v.tag);
  rec.SetU16(20, v.w20);
  rec.SetU16(22, v.w22);
  rec.SetU32(24, v.d24);
  rec.SetU32(28, v.d28);
  rec.SetChars4(32, v.content);
  rec.SetU16(36, v.w36);
  rec.SetU16(38, v.w38);
  rec.SetChars4(40, v.format);
  rec.SetChars4(44, "BIN ");
}
