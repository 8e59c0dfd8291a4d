// The per-sample rules of the raw frame, written once for the processor
// converters and the device kernels: the unpack of every packing, the FPN
// correction of every type and the limit to the recording's depth. Each rule
// works on values, never on memory: the plain loops, the vector loops' tails
// and the kernel bodies (whose loads the host backend checks) each load and
// store in their own way and call the same rule in between. The vector loops
// restate these rules in lanes and are tested against them.
#pragma once

#include <stdint.h>

#ifdef __CUDACC__
#define ZEN_HD __host__ __device__
#else
#define ZEN_HD
#endif

namespace pixel {

// ---- limit to the recording's depth ----------------------------------------

// 0..1023; 0..4095 for 12-bit samples (depth 12) when the caller has cleared
// the clamp because it develops the full 12 bits. With the clamp set, or at
// depth 10, the 10-bit limit holds whatever the other argument says.
ZEN_HD inline int16_t DepthTop(int32_t depth, bool clamp) { return clamp || depth != 12 ? 1023 : 4095; }
ZEN_HD inline uint16_t ClampToDepth(int32_t v, int32_t depth, bool clamp) {
  const int32_t top = DepthTop(depth, clamp);
  v = v > 0 ? v : 0;
  return uint16_t(v < top ? v : top);
}
// The same for a 16-bit sum: a word with its sign bit set is negative. (Kept
// in 16 bits, a maximum then a minimum, so that the processor loops
// vectorise it on eight words at a time.)
ZEN_HD inline uint16_t ClampWordToDepth(uint16_t v, int32_t depth, bool clamp) {
  const int16_t top = DepthTop(depth, clamp);
  int16_t w = int16_t(v);
  w = w > 0 ? w : int16_t(0);
  return uint16_t(w < top ? w : top);
}

// ---- unpack -----------------------------------------------------------------

// Four 10-bit samples from five bytes, most significant bits first. The Qx
// 40-byte groups hold eight such runs as byte columns (bytes k, 8 + k, ...,
// 32 + k give samples k, 8 + k, 16 + k, 24 + k); the Vq 10-bit streams hold
// them as consecutive bytes.
ZEN_HD inline void Unpack10(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4, uint16_t o[4]) {
  o[0] = uint16_t((b0 << 2) | (b1 >> 6));
  o[1] = uint16_t(((b1 & 0x3F) << 4) | (b2 >> 4));
  o[2] = uint16_t(((b2 & 0x0F) << 6) | (b3 >> 2));
  o[3] = uint16_t(((b3 & 0x03) << 8) | b4);
}

// Two 12-bit samples from three bytes, most significant bits first (Vq
// 12-bit streams).
ZEN_HD inline void Unpack12(uint32_t b0, uint32_t b1, uint32_t b2, uint16_t o[2]) {
  o[0] = uint16_t((b0 << 4) | (b1 >> 4));
  o[1] = uint16_t(((b1 & 0x0F) << 8) | b2);
}

// The 10-bit value of a Vq 8-bit code: linear below 128, then slopes of 2, 8
// and 16.
ZEN_HD inline uint16_t Vq8To10(uint32_t v) {
  return uint16_t(v < 128 ? v : v < 192 ? 2 * v - 128 : v < 224 ? 8 * v - 1280 : 16 * v - 3072);
}

// A T3 8-bit sample: the top eight bits of a 10-bit one.
ZEN_HD inline uint16_t Unpack8To10(uint32_t b) { return uint16_t(b * 4); }

// ---- FPN correction ----------------------------------------------------------

// Types 3, 4 and 7 (shading) and the pass-through (a table value of 0):
// sample + table value + level as a 16-bit word, limited to the depth.
ZEN_HD inline uint16_t FpnShading(uint32_t s, uint32_t table, uint32_t level, int32_t depth, bool clamp) {
  return ClampWordToDepth(uint16_t(s + table + level), depth, clamp);
}

// Type 1 (dark and bright references): low + (high - low) x (v - dark) /
// (bright - dark), low where the references are equal; a bright reference
// of 0 counts as 1. Negative results are 0 (a pixel darker than its
// reference would wrap to a huge value); the targets scale the result, so
// there is no upper limit. The product of two 16-bit differences can pass
// 31 bits, so it is taken in 64.
ZEN_HD inline uint16_t FpnDarkBright(int32_t v, int32_t dark, int32_t bright, int32_t low, int32_t high) {
  const int32_t g = bright == 0 ? 1 : bright;
  const int64_t o = g == dark ? low : low + int64_t(high - low) * (v - dark) / (g - dark);
  return uint16_t(o < 0 ? 0 : o);
}

// Type 6 (offset and gain): base + ((int16(sample + offset) x gain) >> 9),
// base being the black offset plus the FPN level; negative results are 0,
// and the gain scales the result, so there is no upper limit.
ZEN_HD inline uint16_t FpnOffsetGain(uint32_t s, uint32_t offset, uint32_t gain, int32_t base) {
  const int32_t sum = int16_t(uint16_t(offset + s));
  const int32_t v = base + ((sum * int32_t(gain)) >> 9);
  return uint16_t(v < 0 ? 0 : v);
}

// Type 9 (gain and offset per pixel): level + trunc(gain x (sample + pixel
// offset) / 512), before any limit (the caller applies its own).
ZEN_HD inline int32_t FpnGainOffset(uint32_t s, uint32_t gain, int32_t offset, int32_t level) {
  const int64_t v = int64_t(s) + offset;
  return int32_t(level + int64_t(gain) * v / 512);
}

}  // namespace pixel
