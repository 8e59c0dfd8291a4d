// The row loops of EdgeEnhance in 256-bit registers, for processors with
// AVX2 and FMA. This file alone is built for them, with contraction off:
// the arithmetic is the 128-bit code's, operation for operation, so every
// lane gives the same float and the same byte. The only fused operations are
// the written-out ones of the 9-tap filters, which repeat filter2D's own
// sums (its vector loops fuse each product into the running sum, in kernel
// order), so the filtered planes need not be made at all. The
// universal intrinsics live in their own namespace here, as in OpenCV's own
// dispatched files, and nothing else is included.
#if defined(ZEN_EDGE_AVX2)
#define CV_CPU_DISPATCH_MODE AVX2
#include <opencv2/core/hal/intrin.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "enhance_rows.h"

#if !CV_SIMD256
#error "the AVX2 row loops need 256-bit universal intrinsics"
#endif

namespace zen::edge_rows {

namespace {
void toFloat(const cv::v_uint8x32& v, cv::v_float32x8 f[4]) {
  cv::v_uint16x16 lo, hi;
  cv::v_expand(v, lo, hi);
  cv::v_uint32x8 a, b, c, d;
  cv::v_expand(lo, a, b);
  cv::v_expand(hi, c, d);
  f[0] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(a));
  f[1] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(b));
  f[2] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(c));
  f[3] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(d));
}
}  // namespace

int LumaRowAvx2(const uint8_t* s, float* d, int w) {
  const cv::v_float32x8 cr = cv::v256_setall_f32(0.299f), cg = cv::v256_setall_f32(0.587f),
                        cb = cv::v256_setall_f32(0.114f);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    cv::v_uint8x32 b8, g8, r8;
    cv::v_load_deinterleave(s + 3 * x, b8, g8, r8);
    cv::v_float32x8 bf[4], gf[4], rf[4];
    toFloat(b8, bf), toFloat(g8, gf), toFloat(r8, rf);
    for (int q = 0; q < 4; ++q) cv::v_store(d + x + 8 * q, (rf[q] * cr + gf[q] * cg) + bf[q] * cb);
  }
  return x;
}

void FilterRowFma(const float* const rows[9], float* hr, float* vr, int x, int end) {
  // The taps in the order filter2D visits them (left to right, top to
  // bottom), each product fused into the running sum as its vector loops do.
  static constexpr float k9[9] = {0.046875f, -0.03125f, -0.21875f, 0.0625f, 0.28125f,
                                  0.0625f,   -0.21875f, -0.03125f, 0.046875f};
  const float* yr = rows[4];
  __m256 tap[9];
  for (int k = 0; k < 9; ++k) tap[k] = _mm256_set1_ps(k9[k]);
  for (; x + 8 <= end; x += 8) {
    __m256 h = _mm256_fmadd_ps(_mm256_loadu_ps(yr + x - 4), tap[0], _mm256_setzero_ps());
    __m256 v = _mm256_fmadd_ps(_mm256_loadu_ps(rows[0] + x), tap[0], _mm256_setzero_ps());
    for (int k = 1; k < 9; ++k) {
      h = _mm256_fmadd_ps(_mm256_loadu_ps(yr + x - 4 + k), tap[k], h);
      v = _mm256_fmadd_ps(_mm256_loadu_ps(rows[k] + x), tap[k], v);
    }
    _mm256_storeu_ps(hr + x, h);
    _mm256_storeu_ps(vr + x, v);
  }
  for (; x < end; ++x) {
    float h = std::fma(yr[x - 4], k9[0], 0.0f), v = std::fma(rows[0][x], k9[0], 0.0f);
    for (int k = 1; k < 9; ++k) {
      h = std::fma(yr[x - 4 + k], k9[k], h);
      v = std::fma(rows[k][x], k9[k], v);
    }
    hr[x] = h;
    vr[x] = v;
  }
}

int EdgeRowFusedAvx2(const uint8_t* s, const float* const rows[9], uint8_t* d, int x, int end, float gain) {
  static constexpr float k9[9] = {0.046875f, -0.03125f, -0.21875f, 0.0625f, 0.28125f,
                                  0.0625f,   -0.21875f, -0.03125f, 0.046875f};
  __m256 tap[9];
  for (int k = 0; k < 9; ++k) tap[k] = _mm256_set1_ps(k9[k]);
  const __m256 zf = _mm256_setzero_ps();
  const float* yr = rows[4];
  auto across = [&](int o) {
    __m256 acc = _mm256_fmadd_ps(_mm256_loadu_ps(yr + o - 4), tap[0], zf);
    for (int k = 1; k < 9; ++k) acc = _mm256_fmadd_ps(_mm256_loadu_ps(yr + o - 4 + k), tap[k], acc);
    return cv::v_float32x8(acc);
  };
  auto down = [&](int o) {
    __m256 acc = _mm256_fmadd_ps(_mm256_loadu_ps(rows[0] + o), tap[0], zf);
    for (int k = 1; k < 9; ++k) acc = _mm256_fmadd_ps(_mm256_loadu_ps(rows[k] + o), tap[k], acc);
    return cv::v_float32x8(acc);
  };
  const cv::v_float32x8 cr = cv::v256_setall_f32(0.299f), cb = cv::v256_setall_f32(0.114f);
  const cv::v_float32x8 vgain = cv::v256_setall_f32(gain), four = cv::v256_setall_f32(4.0f),
                        mfour = cv::v256_setall_f32(-4.0f), zero = cv::v256_setzero_f32(),
                        kGreen = cv::v256_setall_f32(1.704f), eight = cv::v256_setall_f32(8.0f),
                        top = cv::v256_setall_f32(255.0f);
  auto vcore = [&](const cv::v_float32x8& v) {
    return ((v >= eight) & (v - four)) | ((v <= mfour) & (v + four));
  };
  auto clampRound = [&](const cv::v_float32x8& v) { return cv::v_round(cv::v_min(cv::v_max(v, zero), top)); };
  auto pack = [](const cv::v_int32x8* v) { return cv::v_pack_u(cv::v_pack(v[0], v[1]), cv::v_pack(v[2], v[3])); };
  for (; x + 32 <= end; x += 32) {
    cv::v_uint8x32 b8, g8, r8;
    cv::v_load_deinterleave(s + 3 * x, b8, g8, r8);
    cv::v_float32x8 bf[4], rf[4];
    toFloat(b8, bf), toFloat(r8, rf);
    cv::v_int32x8 ri[4], bi[4], gi[4];
    for (int q = 0; q < 4; ++q) {
      const int o = x + 8 * q;
      const cv::v_float32x8 Yc = cv::v256_load(yr + o);
      const cv::v_float32x8 E = (Yc + vcore(vgain * across(o))) + vcore(vgain * down(o));
      ri[q] = clampRound((rf[q] - Yc) + E);
      bi[q] = clampRound((bf[q] - Yc) + E);
      const cv::v_float32x8 g = ((E - cr * cv::v_cvt_f32(ri[q])) - cb * cv::v_cvt_f32(bi[q])) * kGreen;
      gi[q] = cv::v_round(g);
    }
    cv::v_store_interleave(d + 3 * x, pack(bi), pack(gi), pack(ri));
  }
  return x;
}

}  // namespace zen::edge_rows
#endif
