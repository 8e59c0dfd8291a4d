// Byte order of the recording formats: their fields are big-endian and the
// host is little-endian, so a field is reversed on every get and set.
#pragma once

#include <cstdint>
#include <cstring>

#include "zen/base/byteorder.h"

// Reverse 2, 4 or 8 bytes in place at any address (no alignment needed).
inline void Swap2(void* p) {
  auto* b = static_cast<uint8_t*>(p);
  zen::store_le16(b, zen::load_be16(b));
}
inline void Swap4(void* p) {
  auto* b = static_cast<uint8_t*>(p);
  zen::store_le32(b, zen::load_be32(b));
}
inline void Swap8(void* p) {
  auto* b = static_cast<uint8_t*>(p);
  zen::store_le64(b, zen::load_be64(b));
}

// The value with its bytes reversed.
inline uint16_t Swap16(uint16_t v) { return zen::bswap16(v); }
inline uint32_t Swap32(uint32_t v) { return zen::bswap32(v); }
inline uint64_t Swap64(uint64_t v) { return zen::bswap64(v); }
