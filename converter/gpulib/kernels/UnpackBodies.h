// Bodies of the per-model unpack kernels: packed raw frame to the 16-bit
// Bayer frame, the readout reorders and the FPN stages. The per-sample rules
// (bit order of every packing, FPN formulas, depth limit) are the processor
// converters' own, from pipeline/PixelRules.h; the quarter layouts are those
// the processor converters read (J8 and D7T2 placement). Included by
// KernelBodies.h.
#pragma once

namespace zen::gpu {

// The GPU converters keep a 12-bit frame's full range at depth 12, as the
// processor filters do when their caller clears the clamp; at depth 10 the
// limit is 10 bits either way.
constexpr bool kGpuClamp = false;

// ---- Qx 10-bit groups: 40 bytes give 32 samples, eight byte columns of five
// slices, most significant bits first.
ZEN_HD inline void UnpackGroupSlice(const uint8_t* packed, uint16_t* out, int64_t group, int32_t k, int32_t byteCount) {
  const int64_t base = group * 40;
  if (base + 40 > byteCount || k < 0 || k > 7) return;
  const uint8_t* b = packed + base;
  uint16_t s[4];
  pixel::Unpack10(Ld(b, k), Ld(b, 8 + k), Ld(b, 16 + k), Ld(b, 24 + k), Ld(b, 32 + k), s);
  uint16_t* o = out + group * 32;
  for (int32_t j = 0; j < 4; ++j) St(o, 8 * j + k, s[j]);
}

ZEN_HD inline void Body_cuda_qxJ7_blockBA_10bit_(const Args_cuda_qxJ7_blockBA_10bit_& a, const ThreadPos& p) {
  if (int32_t(p.block.y) >= a.rows || int32_t(p.block.x) >= a.blocksPerRow) return;
  UnpackGroupSlice(a.packed, a.out, int64_t(p.block.y) * a.blocksPerRow + p.block.x, int32_t(p.thread.x), a.byteCount);
}

ZEN_HD inline void Body_cuda_qxJ8_blockBA_10bit_(const Args_cuda_qxJ8_blockBA_10bit_& a, const ThreadPos& p) {
  if (int32_t(p.block.y) >= a.rows || int32_t(p.block.x) >= a.blocksPerRow) return;
  UnpackGroupSlice(a.packed, a.out, int64_t(p.block.y) * a.blocksPerRow + p.block.x, int32_t(p.thread.x), a.byteCount);
}

// Shading FPN (types 3, 4 and 7): sample + table value + offset as a 16-bit
// word, limited. Two samples a thread.
template <class A>
ZEN_HD inline void ShadingPair(const A& a, const ThreadPos& p) {
  const int64_t i = GlobalX(p);
  if (i >= a.pairCount) return;
  for (int64_t j = 2 * i; j < 2 * i + 2; ++j)
    St(a.plane, j, pixel::FpnShading(Ld(a.plane, j), uint16_t(Ld(a.fpn, j)), uint16_t(a.offset), a.depth, kGpuClamp));
}
ZEN_HD inline void Body_cuda_qxJ7_blockBB_(const Args_cuda_qxJ7_blockBB_& a, const ThreadPos& p) { ShadingPair(a, p); }
ZEN_HD inline void Body_cuda_qxLT3QD9_blockBB_(const Args_cuda_qxLT3QD9_blockBB_& a, const ThreadPos& p) {
  ShadingPair(a, p);
}

// LT3QD9 rows: the first column repeats the third (the sensor's first
// columns are blind). One thread per row.
ZEN_HD inline void Body_cuda_qxLT3QD9_blockBC1_(const Args_cuda_qxLT3QD9_blockBC1_& a, const ThreadPos& p) {
  const int32_t y = GlobalX(p);
  if (y >= a.h || a.w < 3) return;
  const int64_t row = int64_t(y) * a.w;
  St(a.plane, row, Ld(a.plane, row + 2));
}

// J8 quarters: group t = 4q + f of every run of 16 groups holds 16 column
// pairs of rows 4r + f from the centre outwards, q naming the quarter
// (0 upper left, 1 upper right, 2 lower left, 3 lower right).
ZEN_HD inline void J8Place(const uint16_t* in, uint16_t* out, int32_t halfWidth, int32_t halfHeight, int32_t q,
                           const ThreadPos& p) {
  const int32_t W = 2 * halfWidth, H = 2 * halfHeight, c = H / 8;
  if (c <= 0) return;
  const int64_t run = p.block.x;
  if (run >= int64_t(W) * H / 512) return;
  const int32_t idx = int32_t(p.thread.y * p.blockDim.x + p.thread.x);
  const int32_t f = idx / 32, m = (idx / 2) % 16, half = idx % 2;
  const int64_t j = 16 * run + m;
  const int32_t k = int32_t(j / c), r = int32_t(j % c);
  const int32_t row = q < 2 ? H / 2 - 4 * r - 4 + f : H / 2 + 4 * r + f;
  const int32_t col = (q == 0 || q == 2) ? W / 2 - 2 * k - 2 : W / 2 + 2 * k;
  if (row < 0 || row >= H || col < 0 || col + 1 >= W) return;
  const int64_t group = 16 * run + 4 * q + f;
  St(out, int64_t(row) * W + col + half, Ld(in, group * 32 + 16 * half + m));
}
ZEN_HD inline void Body_cuda_qxJ8_blockBA2_LU_(const Args_cuda_qxJ8_blockBA2_LU_& a, const ThreadPos& p) {
  J8Place(a.in, a.out, a.halfWidth, a.halfHeight, 0, p);
}
ZEN_HD inline void Body_cuda_qxJ8_blockBA2_RU_(const Args_cuda_qxJ8_blockBA2_RU_& a, const ThreadPos& p) {
  J8Place(a.in, a.out, a.halfWidth, a.halfHeight, 1, p);
}
ZEN_HD inline void Body_cuda_qxJ8_blockBA2_LD_(const Args_cuda_qxJ8_blockBA2_LD_& a, const ThreadPos& p) {
  J8Place(a.in, a.out, a.halfWidth, a.halfHeight, 2, p);
}
ZEN_HD inline void Body_cuda_qxJ8_blockBA2_RD_(const Args_cuda_qxJ8_blockBA2_RD_& a, const ThreadPos& p) {
  J8Place(a.in, a.out, a.halfWidth, a.halfHeight, 3, p);
}

// Offset-gain FPN of J8 (type 6): level + ((int16(sample + offset) x gain) >> 9),
// negative results 0.
ZEN_HD inline void Body_cuda_qxJ8_blockBB_(const Args_cuda_qxJ8_blockBB_& a, const ThreadPos& p) {
  const int64_t i = GlobalX(p);
  if (i >= a.pairCount) return;
  const int32_t base = int32_t(a.offset) + a.level;
  for (int64_t j = 2 * i; j < 2 * i + 2; ++j)
    St(a.plane, j, pixel::FpnOffsetGain(Ld(a.plane, j), uint16_t(Ld(a.offsets, j)), Ld(a.gains, j), base));
}

// ---- Vq streams: 8-bit codes through the 8-to-10 table, 10-bit in groups of
// five bytes, 12-bit in groups of three, most significant bits first.
ZEN_HD inline void Body_cuda_vq4_blockBA_8bit_(const Args_cuda_vq4_blockBA_8bit_& a, const ThreadPos& p) {
  const int64_t t = GlobalX(p);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(a.packed);
  uint16_t* o = reinterpret_cast<uint16_t*>(a.out);
  for (int64_t k = 4 * t; k < 4 * t + 4 && k < a.byteCount; ++k) St(o, k, Fetch<uint16_t>(a.tex_vq4_8to10, Ld(b, k)));
}

ZEN_HD inline void Body_cuda_vq4_blockBA_10bit_(const Args_cuda_vq4_blockBA_10bit_& a, const ThreadPos& p) {
  const int64_t t = GlobalX(p);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(a.packed);
  uint16_t* o = reinterpret_cast<uint16_t*>(a.out);
  for (int64_t g = 2 * t; g < 2 * t + 2; ++g) {
    const int64_t at = 5 * g;
    if (at + 5 > a.byteCount) return;
    uint16_t s[4];
    pixel::Unpack10(Ld(b, at), Ld(b, at + 1), Ld(b, at + 2), Ld(b, at + 3), Ld(b, at + 4), s);
    for (int64_t j = 0; j < 4; ++j) St(o, 4 * g + j, s[j]);
  }
}

ZEN_HD inline void Body_cuda_vq4_blockBA_12bit_(const Args_cuda_vq4_blockBA_12bit_& a, const ThreadPos& p) {
  const int64_t t = GlobalX(p);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(a.packed);
  uint16_t* o = reinterpret_cast<uint16_t*>(a.out);
  for (int64_t g = 2 * t; g < 2 * t + 2; ++g) {
    const int64_t at = 3 * g;
    if (at + 3 > a.byteCount) return;
    uint16_t s[2];
    pixel::Unpack12(Ld(b, at), Ld(b, at + 1), Ld(b, at + 2), s);
    St(o, 2 * g, s[0]);
    St(o, 2 * g + 1, s[1]);
  }
}

// Vq4 quadrants: each 64-sample unit (pair i, group e) holds four runs of 16
// samples, 2 x 8 blocks from the centre row outwards: run 0 right half down,
// 1 right half up, 2 left half down, 3 left half up; the left half's column
// pair is swapped. One thread per column pair and row of its half.
ZEN_HD inline void Vq4Place(const uint16_t* in, uint16_t* out, int32_t quarterWidth, int32_t H, bool right,
                            const ThreadPos& p) {
  const int32_t i = GlobalX(p), y = GlobalY(p);
  const int32_t W = 4 * quarterWidth;
  if (i >= quarterWidth || y >= H || H % 16 != 0) return;
  const bool lower = y >= H / 2;
  const int32_t yy = lower ? y - H / 2 : H / 2 - 1 - y;
  const int64_t e = yy / 8, r = yy % 8, n = H / 16;
  const int64_t q = (right ? 0 : 2) + (lower ? 0 : 1);
  const int64_t k = (n * i + e) * 64 + q * 16 + 2 * r;
  const int64_t row = int64_t(y) * W;
  if (right) {
    const int64_t c = W / 2 + 2 * i;
    St(out, row + c, Ld(in, k));
    St(out, row + c + 1, Ld(in, k + 1));
  } else {
    const int64_t c = W / 2 - 2 - 2 * i;
    St(out, row + c + 1, Ld(in, k));
    St(out, row + c, Ld(in, k + 1));
  }
}
ZEN_HD inline void Body_cuda_vq4_blockBA2_R_(const Args_cuda_vq4_blockBA2_R_& a, const ThreadPos& p) {
  Vq4Place(a.in, a.out, a.quarterWidth, a.h, true, p);
}
ZEN_HD inline void Body_cuda_vq4_blockBA2_L_(const Args_cuda_vq4_blockBA2_L_& a, const ThreadPos& p) {
  Vq4Place(a.in, a.out, a.quarterWidth, a.h, false, p);
}

// Offset-gain FPN of Vq (type 9): offset + trunc(gain x (sample + offset) / 512),
// limited to the processing depth.
ZEN_HD inline void Body_cuda_vq4_blockBB_(const Args_cuda_vq4_blockBB_& a, const ThreadPos& p) {
  const int64_t i = GlobalX(p);
  if (i >= a.pairCount) return;
  for (int64_t j = 2 * i; j < 2 * i + 2; ++j) {
    const int32_t v = pixel::FpnGainOffset(Ld(a.plane, j), Ld(a.gains, j), Ld(a.offsets, j), a.blackOffset);
    St(a.plane, j, pixel::ClampToDepth(v, a.depth, kGpuClamp));
  }
}

// D7T2 quarters: sub-plane of one quarter, read out in column pairs from the
// centre outwards, 16 samples per group of 8 rows: cells of 2 x 2, the near
// column first. One thread per column pair and row of the half height.
ZEN_HD inline void D7T2Place(const uint16_t* sub, uint16_t* out, int32_t halfWidth, int32_t H, int32_t dir,
                             const ThreadPos& p) {
  const int32_t W = 2 * halfWidth;
  const int32_t pair = GlobalX(p), o = GlobalY(p);
  if (W % 4 != 0 || H % 16 != 0 || pair >= W / 4 || o >= H / 2) return;
  const int64_t groups = H / 16;
  const int64_t g = o / 8, cell = (o % 8) / 2, k = o % 2;
  const bool right = dir == 1 || dir == 3, lower = dir == 2 || dir == 3;
  const int32_t nearCol = right ? W / 2 + 2 * pair : W / 2 - 1 - 2 * pair;
  const int32_t farCol = right ? nearCol + 1 : nearCol - 1;
  const int32_t row = lower ? H / 2 + o : H / 2 - 1 - o;
  const int64_t r = int64_t(pair) * groups * 16 + g * 16 + cell * 4 + 2 * k;
  St(out, int64_t(row) * W + nearCol, Ld(sub, r));
  St(out, int64_t(row) * W + farCol, Ld(sub, r + 1));
}
ZEN_HD inline void Body_cuda_vq2D7T2_blockBA2_LU_(const Args_cuda_vq2D7T2_blockBA2_LU_& a, const ThreadPos& p) {
  D7T2Place(a.subPlane, a.out, a.halfWidth, a.h, 0, p);
}
ZEN_HD inline void Body_cuda_vq2D7T2_blockBA2_RU_(const Args_cuda_vq2D7T2_blockBA2_RU_& a, const ThreadPos& p) {
  D7T2Place(a.subPlane, a.out, a.halfWidth, a.h, 1, p);
}
ZEN_HD inline void Body_cuda_vq2D7T2_blockBA2_LD_(const Args_cuda_vq2D7T2_blockBA2_LD_& a, const ThreadPos& p) {
  D7T2Place(a.subPlane, a.out, a.halfWidth, a.h, 2, p);
}
ZEN_HD inline void Body_cuda_vq2D7T2_blockBA2_RD_(const Args_cuda_vq2D7T2_blockBA2_RD_& a, const ThreadPos& p) {
  D7T2Place(a.subPlane, a.out, a.halfWidth, a.h, 3, p);
}

}  // namespace zen::gpu
