// Fixed-size copy of a section payload, kept in the byte order it was stored
// in (big-endian) and converted on every access. A payload shorter than the
// record fills what it has and leaves the rest zero; the original length is
// remembered so that callers can tell a short section from a zero field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class SectionRecord {
 public:
  SectionRecord() = default;
  // Copies min(n, size) bytes of p into a zeroed record of `size` bytes.
  SectionRecord(std::size_t size, const uint8_t* p, std::size_t n);

  std::size_t Size() const { return bytes_.size(); }
  std::size_t PayloadLength() const { return payload_; }
  bool IsShort() const { return payload_ < bytes_.size(); }
  std::span<const uint8_t> Bytes() const { return bytes_; }

  // Reads outside the record answer 0 and writes outside it are dropped:
  // offsets are fixed by the layouts, but indexed fields take them from callers.
  uint8_t U8(std::size_t off) const;
  uint16_t U16(std::size_t off) const;
  int16_t S16(std::size_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(std::size_t off) const;
  uint16_t U16LE(std::size_t off) const;
  // Four bytes at off as they lie, zero bytes included.
  std::string Chars4(std::size_t off) const;
  bool Has(std::size_t off, std::size_t width) const {
    return off <= bytes_.size() && width <= bytes_.size() - off;
  }

  void SetU8(std::size_t off, uint8_t v);
  void SetU16(std::size_t off, uint16_t v);
  void SetU32(std::size_t off, uint32_t v);
  void SetChars4(std::size_t off, const char* four);
  void SetPayloadLength(std::size_t n) { payload_ = n; }
  void CopyIn(std::size_t off, const uint8_t* p, std::size_t n);

 private:
  std::vector<uint8_t> bytes_;
  std::size_t payload_ = 0;
};

// Section tags as 32-bit values whose memory bytes spell the tag.
constexpr uint32_t SectionTag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) |
         (uint32_t(uint8_t(t[2])) << 16) | (uint32_t(uint8_t(t[3])) << 24);
}

// Values of the 48-byte common record header that the system writes when it
// builds a record itself.
struct CommonHeaderValues {
  uint32_t length;
  const char* tag;       // section tag at 16
  uint16_t w20, w22;
  uint32_t d24, d28;
  const char* content;   // at 32
  uint16_t w36, w38;
  const char* format;    // at 40
  uint16_t version = 1;
};
void WriteCommonHeader(SectionRecord& rec, const CommonHeaderValues& v);

// Series attribute words of the section directory.
constexpr uint32_t kAttrJo = 0x00003200;
constexpr uint32_t kAttrT3 = 0x00020000;
constexpr uint32_t kAttrVq1 = 0x00030000;
constexpr uint32_t kAttrVq = 0x00030001;
constexpr uint32_t kAttrZ8 = 0x00040000;
