// 80-bit x87 extended floats as stored in records (10 bytes, little-endian).
#pragma once

#include <cstdint>

namespace zen {

// Exact: every double is representable as an extended.
void EncodeExtended(double value, uint8_t out[10]);
// As the x87 converts to double: round to nearest even, overflow to infinity,
// unnormals and pseudo-denormal oddities to NaN.
double DecodeExtended(const uint8_t in[10]);

}  // namespace zen
