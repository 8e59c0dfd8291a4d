// Byte-order helpers: every multi-byte value read from or written to a file or
// record goes through these (memcpy-based, never a cast over the bytes).
#pragma once

#include <cstdint>
#include <cstring>

namespace zen {

// Reads byte by byte, so p needs no alignment and the result does not depend on the host's byte
// order. Two bytes must be readable at p.
inline uint16_t load_le16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
inline uint32_t load_le32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
// The low half comes first in memory, the reverse of load_be64.
inline uint64_t load_le64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint64_t(load_le32(b)) | (uint64_t(load_le32(b + 4)) << 32);
}
// Bytes 12 34 (hex) give 0x1234 here and 0x3412 from load_le16.
inline uint16_t load_be16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t load_be32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline uint64_t load_be64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint64_t(load_be32(b)) << 32) | uint64_t(load_be32(b + 4));
}

inline void store_le16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
// The narrowing cast keeps the low eight bits of each shift, so the lowest byte is written first.
inline void store_le32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void store_le64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void store_be16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v >> 8);
  b[1] = uint8_t(v);
}
// The shifts run 24, 16, 8, 0, which puts the highest byte first.
inline void store_be32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
}
inline void store_be64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (56 - 8 * i));
}

// These swap on every host, whatever its own byte order.
inline uint16_t bswap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

}  // namespace zen
