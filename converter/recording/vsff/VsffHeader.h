// The 48-byte VSFF header and the header block built around it. Fields are
// held in host order; Parse and Serialise convert them field by field in the
// file's byte order ("MMMM": big-endian, any other mark: little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kVsffHeaderSize = 48;
constexpr uint32_t kVsffVersion = 0x00010000;

struct VsffHeader {
  char fccTag[4] = {'V', 'S', 'F', 'F'};
  uint32_t crc = 0;
  uint64_t length = 0;
  uint32_t headLength = 0;
  char fccByteOrder[4] = {'M', 'M', 'M', 'M'};
  uint32_t version = kVsffVersion;
  uint8_t reserved28[4] = {};
  uint8_t word32[2] = {};      // carried as stored
  uint8_t word34[2] = {};      // packing code, carried as stored (big-endian)
  uint16_t timeStampFlags = 0;       // word 36
  uint16_t timeStampInterleave = 0;  // word 38
  uint16_t converterParam = 0;       // word 40
  uint8_t reserved42[2] = {};
  uint32_t nSections = 0;

  bool IsBigEndian() const;
  uint16_t PackingCode() const;
  void SetPackingCode(uint16_t v);
  static VsffHeader Parse(const uint8_t* p);
  void Serialise(uint8_t* p) const;
};

// One directory record as the writers lay it out.
struct VsffEntry {
  uint32_t tag;   // memory bytes spell the tag
  uint32_t gap;
  uint32_t length;
  uint32_t crc;
  uint32_t attribute;
};

// Smallest multiple of 256 that holds the header block of n sections.
uint32_t VsffHeaderLength(uint64_t nSections);

// Builds a header block of headLength bytes: header (total length, header
// length and section count recomputed), directory, trailer entry, "VERS",
// attribute words and the sixteen 0x55 bytes; with withCrc the CRC over bytes
// 8 to the end is stored. The header's own crc field is not used.
std::vector<uint8_t> BuildVsffHeaderBlock(const VsffHeader& header, uint32_t headLength,
                                          const std::vector<VsffEntry>& entries, bool withCrc);
