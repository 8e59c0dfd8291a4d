// Blending of four fixed-pattern-noise tables measured at different operating
// points into the table of the current one:
//   U = 256 x00 + a (x01 - x00),  V = 256 x10 + a (x11 - x10)
//   out = ((b (V - U) + c / 2) / c + U + 128) / 256
// with every division truncating toward zero. c = 0 copies t00. The
// arithmetic is exact for any weights (no intermediate overflow).
#pragma once

#include <cstdint>

// Unsigned 12-bit tables; results clamped to 0..4095. Returns 0, or -1 (and
// writes nothing) when a pointer is null.
int InterpolateFpn12(uint16_t* out, const uint16_t* t00, const uint16_t* t01, const uint16_t* t10,
                     const uint16_t* t11, int32_t count, int32_t a, int32_t b, int32_t c);

// Signed 11-bit tables (bit 10 is the sign); results clamped to -1024..1023
// and stored as 16-bit two's complement.
int InterpolateFpnSigned11(uint16_t* out, const uint16_t* t00, const uint16_t* t01,
                           const uint16_t* t10, const uint16_t* t11, int32_t count, int32_t a,
                           int32_t b, int32_t c);

// Tables of 2 * count values: the first count signed 11-bit, the next count
// unsigned 12-bit. Returns 0, or -1 when a pointer is null.
int InterpolateFpnTables(uint16_t* out, const uint16_t* t00, const uint16_t* t01,
                         const uint16_t* t10, const uint16_t* t11, int32_t count, int32_t a,
                         int32_t b, int32_t c);
