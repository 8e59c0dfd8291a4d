// Packed-record codec: bounds-checked field access at byte offsets inside a
// fixed-layout record, in the byte order the record was stored in. Nothing is
// ever read or written outside the record; such an access throws RecordError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zen/base/codepage.h"

namespace zen {

enum class Endian { Little, Big };

class RecordError : public std::out_of_range {
 public:
  RecordError(std::size_t offset, std::size_t width, std::size_t size);
  std::size_t offset() const { return offset_; }
  std::size_t width() const { return width_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t offset_, width_, size_;
};

// Short string: a length byte followed by up to capacity-1 characters (at most
// 255), in a field of `capacity` bytes (Delphi's string[capacity-1]). A field
// of 0 bytes is a programming error (std::invalid_argument).
struct ShortString {
  std::string bytes;     // raw bytes in the record's code page
  bool overlong = false; // the length byte claimed more than the field holds
};

class RecordReader {
 public:
  RecordReader(std::span<const uint8_t> bytes, Endian order = Endian::Little)
      : bytes_(bytes), order_(order) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> bytes() const { return bytes_; }

  uint8_t u8(std::size_t off) const;
  int8_t i8(std::size_t off) const;
  uint16_t u16(std::size_t off) const;
  int16_t i16(std::size_t off) const;
  uint32_t u32(std::size_t off) const;
  int32_t i32(std::size_t off) const;
  uint64_t u64(std::size_t off) const;
  int64_t i64(std::size_t off) const;
  float f32(std::size_t off) const;
  double f64(std::size_t off) const;
  double ext80(std::size_t off) const;  // always stored little-endian, as the x87 does
  std::span<const uint8_t> raw(std::size_t off, std::size_t len) const;
  // Fixed character field: the bytes up to the first NUL (or the whole field).
  std::string chars(std::size_t off, std::size_t len) const;
  ShortString shortString(std::size_t off, std::size_t capacity) const;
  // Short string decoded to UTF-8 from cp.
  std::string shortText(std::size_t off, std::size_t capacity, CodePage cp) const;

 private:
  void check(std::size_t off, std::size_t width) const;
  std::span<const uint8_t> bytes_;
  Endian order_;
};

class RecordWriter {
 public:
  RecordWriter(std::span<uint8_t> bytes, Endian order = Endian::Little)
      : bytes_(bytes), order_(order) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<uint8_t> bytes() const { return bytes_; }

  void u8(std::size_t off, uint8_t v);
  void i8(std::size_t off, int8_t v);
  void u16(std::size_t off, uint16_t v);
  void i16(std::size_t off, int16_t v);
  void u32(std::size_t off, uint32_t v);
  void i32(std::size_t off, int32_t v);
  void u64(std::size_t off, uint64_t v);
  void i64(std::size_t off, int64_t v);
  void f32(std::size_t off, float v);
  void f64(std::size_t off, double v);
  void ext80(std::size_t off, double v);
  void raw(std::size_t off, std::span<const uint8_t> data);
  // Fixed character field: copies at most len bytes, pads with NULs.
  void chars(std::size_t off, std::size_t len, std::string_view text);
  // The same, cut without splitting a double-byte character of cp (the rest of
  // the field is NUL). Returns true when the text was cut.
  bool chars(std::size_t off, std::size_t len, std::string_view text, CodePage cp);
  // Writes the length byte and the bytes, cut to capacity-1 without splitting
  // a double-byte character of cp; bytes after the text are left as they are.
  // Returns true when the text was cut.
  bool shortString(std::size_t off, std::size_t capacity, std::string_view bytes, CodePage cp);
  // Encodes UTF-8 text into cp, then writes it as a short string.
  bool shortText(std::size_t off, std::size_t capacity, std::string_view utf8, CodePage cp);

 private:
  void check(std::size_t off, std::size_t width) const;
  std::span<uint8_t> bytes_;
  Endian order_;
};

}  // namespace zen
