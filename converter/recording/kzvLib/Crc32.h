// The checksum of the VSFF header block and sections: CRC-32/MPEG-2
// (polynomial 0x04C11DB7 most-significant bit first, initial register
// 0xFFFFFFFF, no final XOR), returned with the register's four bytes reversed.
// "123456789" gives 0xE7E67603 (register 0x0376E6E7); no bytes 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(size_t n, const void* data);

// The plain register over data, continuing from register crc (start with
// 0xFFFFFFFF). Crc32 is the byte-reversed result of one such run.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t n);
