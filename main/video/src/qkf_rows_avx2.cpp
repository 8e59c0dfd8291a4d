// The QKF development's row loops in 256-bit registers. The universal
// intrinsics live in their own namespace here, as in OpenCV's dispatched
// files, and nothing else that could be shared with other files is included.
#if defined(ZEN_QKF_AVX2)
#define CV_CPU_DISPATCH_MODE AVX2
#include <opencv2/core/hal/intrin.hpp>

#include <cstdint>

#include "qkf_rows.h"

#if !CV_SIMD256
#error "the AVX2 row loops need 256-bit universal intrinsics"
#endif

namespace zen::video::qkf_rows {

namespace {
// Widens 32 bytes to two signed halves, lo with the first 16 columns and hi with the rest. Bytes
// fit in 16 signed bits, and callers can then subtract them and get negative results.
void Load16(const uint8_t* p, cv::v_int16x16& lo, cv::v_int16x16& hi) {
  cv::v_uint16x16 a, b;
  cv::v_expand(cv::v256_load(p), a, b);
  lo = cv::v_reinterpret_as_s16(a);
  hi = cv::v_reinterpret_as_s16(b);
}
// Division truncating toward zero, as the scalar code's.
cv::v_int16x16 Div4(const cv::v_int16x16& v) {
  // An arithmetic shift alone rounds down, so negative lanes first gain 3: -5 becomes -2, then -1,
  // where a bare shift gives -2.
  return cv::v_shr<2>(v + (cv::v_shr<15>(v) & cv::v256_setall_s16(3)));
}
// The sign shift yields -1 for negative lanes, so subtracting it adds 1 to them: -3 becomes -2,
// then -1.
cv::v_int16x16 Div2(const cv::v_int16x16& v) { return cv::v_shr<1>(v - cv::v_shr<15>(v)); }

// Widens bytes to 32-bit integers, since the product with k is taken in float, eight lanes at a
// time.
cv::v_uint8x32 ScaleBytes(const cv::v_uint8x32& v, const cv::v_float32x8& k) {
  cv::v_uint16x16 a, b;
  cv::v_expand(v, a, b);
  cv::v_uint32x8 a0, a1, b0, b1;
  cv::v_expand(a, a0, a1);
  cv::v_expand(b, b0, b1);
  auto s = [&](const cv::v_uint32x8& x) { return cv::v_round(cv::v_cvt_f32(cv::v_reinterpret_as_s32(x)) * k); };
  // Both packs saturate, so a product outside a byte is clamped: 200 x 1.5 = 300 is stored as 255.
  return cv::v_pack_u(cv::v_pack(s(a0), s(a1)), cv::v_pack(s(b0), s(b1)));
}
}  // namespace

// Reads one column to the left and right of those it writes, so c must be at least 1 and the row
// must still be readable at column end.
int GreenRowAvx2(const uint8_t* row, const uint8_t* up, const uint8_t* down, const uint8_t* phase, uint8_t flip,
                 int c, int end, uint8_t* green) {
  const cv::v_uint8x32 vflip = cv::v256_setall_u8(flip);
  for (; c + 32 <= end; c += 32) {
    cv::v_uint16x16 l0, l1, r0, r1, u0, u1, d0, d1;
    cv::v_expand(cv::v256_load(row + c - 1), l0, l1);
    cv::v_expand(cv::v256_load(row + c + 1), r0, r1);
    cv::v_expand(cv::v256_load(up + c), u0, u1);
    cv::v_expand(cv::v256_load(down + c), d0, d1);
    // Four bytes sum to at most 1020, well inside 16 bits. The shift drops the fraction: 10 + 11 +
    // 11 + 11 = 43 gives 10.
    const cv::v_uint8x32 avg = cv::v_pack(cv::v_shr<2>(l0 + r0 + u0 + d0), cv::v_shr<2>(l1 + r1 + u1 + d1));
    // The mask needs whole bytes of 0 or 0xFF, so flip must be one of these too; 0xFF swaps which
    // columns keep their own value.
    cv::v_store(green + c, cv::v_select(cv::v256_load(phase + c) ^ vflip, cv::v256_load(row + c), avg));
  }
  return c;
}

int ColumnSumAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c3, int c, int end, uint16_t* sum) {
  for (; c + 32 <= end; c += 32) {
    cv::v_uint16x16 a0, a1, b0, b1, c0, c1;
    cv::v_expand(cv::v256_load(a + c), a0, a1);
    cv::v_expand(cv::v256_load(b + c), b0, b1);
    cv::v_expand(cv::v256_load(c3 + c), c0, c1);
    // A column sum is at most 3 x 255 = 765. Sums stay at their own column index, as
    // BoxMeanRowAvx2 expects.
    cv::v_store(sum + c, a0 + b0 + c0);
    cv::v_store(sum + c + 16, a1 + b1 + c1);
  }
  return c;
}

// Adds the column sums at c-1, c and c+1, so sum must already be filled one column beyond both
// ends of the range. v_mul_hi keeps the upper 16 bits of the product, which is the division by
// 65536: 2294 gives 254 and 2295 gives 255.
int BoxMeanRowAvx2(const uint16_t* cs, int c, int end, uint8_t* out) {
  // Sums up to 9 x 255: floor(s x 7282 / 65536) is s / 9 exactly there.
  const cv::v_uint16x16 ninth = cv::v256_setall_u16(7282);
  for (; c + 32 <= end; c += 32) {
    const cv::v_uint16x16 s0 = cv::v256_load(cs + c - 1) + cv::v256_load(cs + c) + cv::v256_load(cs + c + 1);
    const cv::v_uint16x16 s1 = cv::v256_load(cs + c + 15) + cv::v256_load(cs + c + 16) + cv::v256_load(cs + c + 17);
    cv::v_store(out + c, cv::v_pack(cv::v_mul_hi(s0, ninth), cv::v_mul_hi(s1, ninth)));
  }
  return c;
}

// Works on green minus mosaic instead of raw colour: a missing value is the pixel's green less the
// mean difference at the neighbours that carry that colour. All six input rows are read from c-1
// to one column past the last one written.
int EstimateRowAvx2(const uint8_t* pu, const uint8_t* pm, const uint8_t* pd, const uint8_t* gu, const uint8_t* gm,
                    const uint8_t* gd, const uint8_t* phase, bool oddRow, int c, int end, uint8_t* red,
                    uint8_t* blue) {
  using cv::v_int16x16;
  const uint8_t* pr[3] = {pu, pm, pd};
  const uint8_t* gr[3] = {gu, gm, gd};
  for (; c + 32 <= end; c += 32) {
    v_int16x16 e[2][3][3];  // green less mosaic: half, row (up, mid, down), column (c-1, c, c+1)
    v_int16x16 g[2], own[2];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        v_int16x16 p0, p1, g0, g1;
        Load16(pr[i] + c + j - 1, p0, p1);
        Load16(gr[i] + c + j - 1, g0, g1);
        e[0][i][j] = g0 - p0;
        e[1][i][j] = g1 - p1;
        if (i == 1 && j == 1) {
          // The middle cell is the pixel itself; its green is the base of the estimates and its
          // mosaic value is kept for the colour it measured.
          g[0] = g0, g[1] = g1, own[0] = p0, own[1] = p1;
        }
      }
    v_int16x16 dg[2], hz[2], vt[2];
    for (int q = 0; q < 2; ++q) {
      // Differences are summed before the division, so truncation happens once. With green 100 and
      // side differences 10 and -13, hz is 100 - (-1) = 101.
      dg[q] = g[q] - Div4(((e[q][0][0] + e[q][0][2]) + e[q][2][0]) + e[q][2][2]);
      hz[q] = g[q] - Div2(e[q][1][0] + e[q][1][2]);
      vt[q] = g[q] - Div2(e[q][0][1] + e[q][2][1]);
    }
    // Estimates can leave 0 to 255, and v_pack_u clamps them; own values pass unchanged.
    const cv::v_uint8x32 diag = cv::v_pack_u(dg[0], dg[1]), horz = cv::v_pack_u(hz[0], hz[1]),
                         vert = cv::v_pack_u(vt[0], vt[1]), mine = cv::v_pack_u(own[0], own[1]);
    const cv::v_uint8x32 even = cv::v256_load(phase + c);
    // Even rows hold green at even columns and red at odd ones, so red lies beside a green pixel
    // and blue above and below it. Odd rows hold blue, then green, which swaps the two directions.
    if (!oddRow) {
      cv::v_store(red + c, cv::v_select(even, horz, mine));
      cv::v_store(blue + c, cv::v_select(even, vert, diag));
    } else {
      cv::v_store(red + c, cv::v_select(even, diag, vert));
      cv::v_store(blue + c, cv::v_select(even, mine, horz));
    }
  }
  return c;
}

// scale and identity are indexed red, green, blue, the reverse of the order in which the pixels
// are stored.
int OutputRowAvx2(const uint8_t* blue, const uint8_t* green, const uint8_t* red, const float scale[3],
                  const bool identity[3], int c, int end, uint8_t* out) {
  const cv::v_float32x8 kr = cv::v256_setall_f32(scale[0]), kg = cv::v256_setall_f32(scale[1]),
                        kb = cv::v256_setall_f32(scale[2]);
  // An identity channel skips the float path and its bytes are stored as they were loaded.
  auto at = [&](const uint8_t* p, const cv::v_float32x8& k, int ch) {
    return identity[ch] ? cv::v256_load(p) : ScaleBytes(cv::v256_load(p), k);
  };
  for (; c + 32 <= end; c += 32)
    cv::v_store_interleave(out + 3 * c, at(blue + c, kb, 2), at(green + c, kg, 1), at(red + c, kr, 0));
  return c;
}

}  // namespace zen::video::qkf_rows
#endif
