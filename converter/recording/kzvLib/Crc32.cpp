#include "kzvLib/Crc32.h"

#include <array>

#include "zen/base/byteorder.h"

namespace {

constexpr uint32_t kPoly = 0x04C11DB7u;

// Slicing-by-8 tables: kTables[k][i] is the register after byte i followed by
// k zero bytes. Built at compile time, so there is nothing to race on.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ kPoly : (r << 1);
    t[0][i] = r;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][1] == kPoly);

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto& t = kTables;
  while (n >= 8) {
    uint32_t hi = crc ^ zen::load_be32(p);
    uint32_t lo = zen::load_be32(p + 4);
    crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
          t[3][lo >> 24] ^ t[2][(lo >> 16) & 0xFF] ^ t[1][(lo >> 8) & 0xFF] ^ t[0][lo & 0xFF];
    p += 8;
    n -= 8;
  }
  while (n--) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
  return crc;
}

uint32_t Crc32(size_t n, const void* data) {
  return zen::bswap32(Crc32Update(0xFFFFFFFFu, data, n));
}
