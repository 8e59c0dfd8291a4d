/*
 * Gives bounds-checked access to numbers, raw bytes and text at byte offsets inside a record. The
 * reader and the writer mirror each other: an access first passes check(), which throws
 * RecordError when the field does not lie wholly inside the record, so a rejected write leaves the
 * record as it was. Signed integers and floats go through the unsigned access of the same width,
 * which is where the byte order is applied. Text is either a zero-padded field or a short string
 * led by a length byte, and text that is too long is cut to fit.
 */
#include "zen/base/record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zen/base/byteorder.h"
#include "zen/base/extended.h"

namespace zen {

namespace {

std::string describe(std::size_t offset, std::size_t width, std::size_t size) {
  return "record access of " + std::to_string(width) + " bytes at offset " + std::to_string(offset) +
         " is outside the record of " + std::to_string(size) + " bytes";
}

// Subtracting only after off <= size keeps the test free of wrap-around, which off + width could
// suffer for huge values. With size 10, offset 8 and width 2 fit, width 3 does not, and offset 10
// passes with width 0.
bool fits(std::size_t off, std::size_t width, std::size_t size) {
  return off <= size && width <= size - off;
}

// Longest prefix of `bytes` of at most `limit` bytes that ends on a character
// boundary of cp (a double-byte character is kept whole or left out).
std::size_t cutLength(std::string_view bytes, std::size_t limit, CodePage cp) {
  if (bytes.size() <= limit) return bytes.size();
  if (cp != CodePage::CP932) return limit;
  std::size_t i = 0;
  // Walks from the start because a CP932 trail byte can have the value of a lead byte, so the
  // bytes near the limit alone do not show where a character begins. For one single-byte and then
  // two double-byte characters, limit 3 gives 3, while limit 2 gives 1 because the second
  // character would end at 3.
  while (i < limit) {
    const std::size_t step = IsLeadByte(static_cast<uint8_t>(bytes[i]), cp) && i + 1 < bytes.size() ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

// Characters a short-string field of `capacity` bytes holds: one byte goes to
// the length, which cannot say more than 255.
std::size_t shortStringRoom(std::size_t capacity) {
  if (capacity == 0) throw std::invalid_argument("a short-string field needs at least its length byte");
  // A capacity of 21 gives room for 20 characters; a capacity of 300 gives 255.
  return std::min<std::size_t>(capacity - 1, 255);
}

}  // namespace

// The numbers are kept beside the message so that a handler can use them without parsing text.
RecordError::RecordError(std::size_t offset, std::size_t width, std::size_t size)
    : std::out_of_range(describe(offset, width, size)), offset_(offset), width_(width), size_(size) {}

// ---- reader ----

void RecordReader::check(std::size_t off, std::size_t width) const {
  if (!fits(off, width, bytes_.size())) throw RecordError(off, width, bytes_.size());
}

uint8_t RecordReader::u8(std::size_t off) const {
  check(off, 1);
  return bytes_[off];
}
// The cast keeps the bit pattern, so the byte 0xFF reads as -1; the wider signed reads work the
// same way.
int8_t RecordReader::i8(std::size_t off) const { return static_cast<int8_t>(u8(off)); }

uint16_t RecordReader::u16(std::size_t off) const {
  check(off, 2);
  // The bytes 12 34 (hex) read as 0x3412 in little-endian order and 0x1234 in big-endian order.
  return order_ == Endian::Little ? load_le16(bytes_.data() + off) : load_be16(bytes_.data() + off);
}
int16_t RecordReader::i16(std::size_t off) const { return static_cast<int16_t>(u16(off)); }

uint32_t RecordReader::u32(std::size_t off) const {
  check(off, 4);
  return order_ == Endian::Little ? load_le32(bytes_.data() + off) : load_be32(bytes_.data() + off);
}
int32_t RecordReader::i32(std::size_t off) const { return static_cast<int32_t>(u32(off)); }

uint64_t RecordReader::u64(std::size_t off) const {
  check(off, 8);
  return order_ == Endian::Little ? load_le64(bytes_.data() + off) : load_be64(bytes_.data() + off);
}
int64_t RecordReader::i64(std::size_t off) const { return static_cast<int64_t>(u64(off)); }

// The integer read has already applied the byte order, so its bits are reinterpreted here, not
// converted by value.
float RecordReader::f32(std::size_t off) const { return std::bit_cast<float>(u32(off)); }
double RecordReader::f64(std::size_t off) const { return std::bit_cast<double>(u64(off)); }

// The record's byte order is not consulted here: the ten bytes go to the decoder as they stand.
double RecordReader::ext80(std::size_t off) const {
  check(off, 10);
  return DecodeExtended(bytes_.data() + off);
}

// The span points into the record's own bytes, so it must not be used after they are gone.
std::span<const uint8_t> RecordReader::raw(std::size_t off, std::size_t len) const {
  check(off, len);
  return bytes_.subspan(off, len);
}

std::string RecordReader::chars(std::size_t off, std::size_t len) const {
  check(off, len);
  const auto* p = bytes_.data() + off;
  // Text ends at the first zero byte, or at the end of the field when it is full and has no
  // terminator.
  const auto* end = std::find(p, p + len, uint8_t(0));
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

ShortString RecordReader::shortString(std::size_t off, std::size_t capacity) const {
  const std::size_t room = shortStringRoom(capacity);
  // The whole field must lie inside the record, even if the text in it is short. This also covers
  // the length byte read below.
  check(off, capacity);
  ShortString s;
  std::size_t len = bytes_[off];
  if (len > room) {
    // A damaged or foreign length byte: keep what the field holds and say so.
    s.overlong = true;
    // With capacity 21, a length byte of 30 is reduced to 20, so the copy stays inside the field.
    len = room;
  }
  s.bytes.assign(reinterpret_cast<const char*>(bytes_.data() + off + 1), len);
  return s;
}

std::string RecordReader::shortText(std::size_t off, std::size_t capacity, CodePage cp) const {
  return DecodeToUtf8(shortString(off, capacity).bytes, cp);
}

// ---- writer ----

void RecordWriter::check(std::size_t off, std::size_t width) const {
  if (!fits(off, width, bytes_.size())) throw RecordError(off, width, bytes_.size());
}

void RecordWriter::u8(std::size_t off, uint8_t v) {
  check(off, 1);
  bytes_[off] = v;
}
void RecordWriter::i8(std::size_t off, int8_t v) { u8(off, static_cast<uint8_t>(v)); }

void RecordWriter::u16(std::size_t off, uint16_t v) {
  check(off, 2);
  if (order_ == Endian::Little) store_le16(bytes_.data() + off, v);
  else store_be16(bytes_.data() + off, v);
}
void RecordWriter::i16(std::size_t off, int16_t v) { u16(off, static_cast<uint16_t>(v)); }

void RecordWriter::u32(std::size_t off, uint32_t v) {
  check(off, 4);
  if (order_ == Endian::Little) store_le32(bytes_.data() + off, v);
  else store_be32(bytes_.data() + off, v);
}
void RecordWriter::i32(std::size_t off, int32_t v) { u32(off, static_cast<uint32_t>(v)); }

void RecordWriter::u64(std::size_t off, uint64_t v) {
  check(off, 8);
  if (order_ == Endian::Little) store_le64(bytes_.data() + off, v);
  else store_be64(bytes_.data() + off, v);
}
void RecordWriter::i64(std::size_t off, int64_t v) { u64(off, static_cast<uint64_t>(v)); }

void RecordWriter::f32(std::size_t off, float v) { u32(off, std::bit_cast<uint32_t>(v)); }
void RecordWriter::f64(std::size_t off, double v) { u64(off, std::bit_cast<uint64_t>(v)); }

void RecordWriter::ext80(std::size_t off, double v) {
  check(off, 10);
  EncodeExtended(v, bytes_.data() + off);
}

void RecordWriter::raw(std::size_t off, std::span<const uint8_t> data) {
  check(off, data.size());
  // memmove permits `data` to overlap the record, and the test keeps a null pointer of an empty
  // span away from it.
  if (!data.empty()) std::memmove(bytes_.data() + off, data.data(), data.size());
}

void RecordWriter::chars(std::size_t off, std::size_t len, std::string_view text) {
  check(off, len);
  const std::size_t n = std::min(len, text.size());
  if (n > 0) std::memcpy(bytes_.data() + off, text.data(), n);
  // Clears the rest of the field so that no earlier text shows through: 3 characters in a field of
  // 8 leave 5 zeros. Text that fills the field gets no terminator.
  std::fill(bytes_.begin() + off + n, bytes_.begin() + off + len, uint8_t(0));
}

// Returns true when text was lost. A double-byte character that would straddle the end is dropped
// whole, and its place is zero-filled.
bool RecordWriter::chars(std::size_t off, std::size_t len, std::string_view text, CodePage cp) {
  const std::size_t n = cutLength(text, len, cp);
  chars(off, len, text.substr(0, n));
  return n < text.size();
}

bool RecordWriter::shortString(std::size_t off, std::size_t capacity, std::string_view bytes, CodePage cp) {
  const std::size_t room = shortStringRoom(capacity);
  check(off, capacity);
  const std::size_t n = cutLength(bytes, room, cp);
  // The cast loses nothing because n is at most 255. Bytes of the field beyond the text keep their
  // former values, unlike in chars().
  bytes_[off] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(bytes_.data() + off + 1, bytes.data(), n);
  return n < bytes.size();
}

bool RecordWriter::shortText(std::size_t off, std::size_t capacity, std::string_view utf8, CodePage cp) {
  // Encoding comes before cutting because the capacity counts bytes of the code page, not of
  // UTF-8.
  return shortString(off, capacity, EncodeFromUtf8(utf8, cp), cp);
}

}  // namespace zen
