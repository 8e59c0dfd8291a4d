// Neighbourhood enhancement, morphology, convolution and the Bayer mosaic.
#include <algorithm>
#include <atomic>
#include <cmath>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "enhance_rows.h"
#include "zen/imaging/routines.h"

namespace zen {

namespace {
constexpr int kGain64[5] = {0, 64, 128, 256, 384};
}  // namespace

LumaTables BuildLumaTables() {
  LumaTables t;
  for (int i = 0; i < 256; ++i) {
    t.r[i] = 0.299f * i;
    t.g[i] = 0.587f * i;
    t.b[i] = 0.114f * i;
  }
  return t;
}

namespace {
// Rows are split into 16-pixel blocks in registers; the arithmetic is the
// scalar code's, operation for operation (no fused multiply-add, the same
// order of sums), so the vector and scalar parts give identical floats.
#if CV_SIMD128
void toFloat(const cv::v_uint8x16& v, cv::v_float32x4 f[4]) {
  cv::v_uint16x8 lo, hi;
  cv::v_expand(v, lo, hi);
  cv::v_uint32x4 a, b, c, d;
  cv::v_expand(lo, a, b);
  cv::v_expand(hi, c, d);
  f[0] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(a));
  f[1] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(b));
  f[2] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(c));
  f[3] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(d));
}
#endif

float edgeCore(float v) {
  if (v >= 4) v -= 4;
  if (v > -4 && v < 4) v = 0;
  if (v <= -4) v += 4;
  return v;
}
}  // namespace

namespace edge_rows {
bool HaveAvx2() {
#if defined(ZEN_EDGE_AVX2)
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return have;
#else
  return false;
#endif
}
#if !defined(ZEN_EDGE_AVX2)
int LumaRowAvx2(const uint8_t*, float*, int) { return 0; }
void FilterRowFma(const float* const*, float*, float*, int, int) {}
int EdgeRowFusedAvx2(const uint8_t*, const float* const*, uint8_t*, int x, int, float) { return x; }
#endif
}  // namespace edge_rows

namespace {
std::atomic<bool> gEdgeWide{true};
}  // namespace

void SetEdgeEnhanceWide(bool allowed) { gEdgeWide = allowed; }

void EdgeEnhance(cv::Mat& bmp, int32_t level) {
  need24(bmp);
  if (bmp.empty()) return;
  cv::Mat out;
  EdgeEnhance(bmp, out, level);
  bmp = out;
}

void EdgeEnhance(const cv::Mat& bmp, cv::Mat& dst, int32_t level) {
  need24(bmp);
  if (bmp.empty()) {
    dst.create(bmp.size(), CV_8UC3);
    return;
  }
  CV_Assert(dst.data == nullptr || dst.data != bmp.data);
  const float gain = kGain64[std::clamp(level, 0, 4)] / 64.0f;
  const LumaTables t = BuildLumaTables();
  const int w = bmp.cols, h = bmp.rows;
  // Scratch planes kept between calls: a video runs this on every frame of
  // one size, and fresh pages cost more than the filter itself.
  thread_local cv::Mat Y, H, V;
#if CV_SIMD128
  const cv::v_float32x4 cr = cv::v_setall_f32(0.299f), cg = cv::v_setall_f32(0.587f), cb = cv::v_setall_f32(0.114f);
#endif
  // The wide loops filter in registers from a ring of the nine luma rows
  // around the current one, made just ahead of it: the picture is read once
  // more while still in cache, and no plane goes out to memory.
  const bool wide = gEdgeWide && edge_rows::HaveAvx2();
  auto lumaRow = [&](int y, float* d) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    int x = wide ? edge_rows::LumaRowAvx2(s, d, w) : 0;
#if CV_SIMD128
    for (; x + 16 <= w; x += 16) {
      cv::v_uint8x16 b8, g8, r8;
      cv::v_load_deinterleave(s + 3 * x, b8, g8, r8);
      cv::v_float32x4 bf[4], gf[4], rf[4];
      toFloat(b8, bf), toFloat(g8, gf), toFloat(r8, rf);
      for (int q = 0; q < 4; ++q) cv::v_store(d + x + 4 * q, (rf[q] * cr + gf[q] * cg) + bf[q] * cb);
    }
#endif
    for (; x < w; ++x) d[x] = t.r[s[3 * x + 2]] + t.g[s[3 * x + 1]] + t.b[s[3 * x]];
  };
  if (wide) {
    Y.create(9, w, CV_32F);
  } else {
    Y.create(h, w, CV_32F);
    for (int y = 0; y < h; ++y) lumaRow(y, Y.ptr<float>(y));
  }
  auto lumaOf = [&](int y) { return Y.ptr<float>(wide ? y % 9 : y); };
  static constexpr float tap[5] = {0.28125f, 0.0625f, -0.21875f, -0.03125f, 0.046875f};
  // Both one-dimensional passes at once over the luma plane; only pixels at
  // least 4 from every edge use them, so the border rule never matters.
  // The kernels are made once; they never change.
  static const cv::Mat kx = [] {
    cv::Mat k9(1, 9, CV_32F);
    for (int k = 0; k <= 4; ++k) k9.at<float>(0, 4 + k) = k9.at<float>(0, 4 - k) = tap[k];
    return k9;
  }();
  static const cv::Mat ky = kx.t();
  if (wide) {
    // Filtered in registers below; these rows hold only the few columns
    // left after the last whole block.
    H.create(1, w, CV_32F);
    V.create(1, w, CV_32F);
  } else {
    cv::filter2D(Y, H, CV_32F, kx, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(Y, V, CV_32F, ky, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  }
  dst.create(h, w, CV_8UC3);
  cv::Mat& out = dst;
  auto pixel = [&](const uint8_t* s, uint8_t* d, float Yc, float E) {
    const uint8_t r2 = cv::saturate_cast<uint8_t>(s[2] - Yc + E);
    const uint8_t b2 = cv::saturate_cast<uint8_t>(s[0] - Yc + E);
    d[2] = r2;
    d[0] = b2;
    d[1] = cv::saturate_cast<uint8_t>((E - t.r[r2] - t.b[b2]) * 1.704f);
  };
#if CV_SIMD128
  const cv::v_float32x4 vgain = cv::v_setall_f32(gain), four = cv::v_setall_f32(4.0f), mfour = cv::v_setall_f32(-4.0f),
                        zero = cv::v_setzero_f32(), kGreen = cv::v_setall_f32(1.704f);
  const cv::v_float32x4 eight = cv::v_setall_f32(8.0f), top = cv::v_setall_f32(255.0f);
  // The three coring steps in one: from 8 up v - 4 (which stays at 4 or
  // more), from -4 down v + 4, and 0 between (4..8 less 4 falls inside).
  // The luma and its filtered planes are finite, so no NaN takes part.
  auto vcore = [&](const cv::v_float32x4& v) {
    return ((v >= eight) & (v - four)) | ((v <= mfour) & (v + four));
  };
  // Clamping before rounding gives the rounded value clamped.
  auto clampRound = [&](const cv::v_float32x4& v) { return cv::v_round(cv::v_min(cv::v_max(v, zero), top)); };
#endif
  int ahead = 0;  // the next luma row the ring lacks
  for (int y = 0; y < h; ++y) {
    if (wide)
      for (; ahead < h && ahead <= y + 4; ++ahead) lumaRow(ahead, lumaOf(ahead));
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    const float* yr = lumaOf(y);
    const float* hr = H.ptr<float>(wide ? 0 : y);
    const float* vr = V.ptr<float>(wide ? 0 : y);
    uint8_t* d = out.ptr<uint8_t>(y);
    const bool rowInner = y >= 4 && y < h - 4;
    int x = 0;
    if (rowInner) {
      for (; x < 4 && x < w; ++x) pixel(s + 3 * x, d + 3 * x, yr[x], yr[x]);
      if (wide) {
        const float* rows[9];
        for (int k = 0; k < 9; ++k) rows[k] = lumaOf(y - 4 + k);
        x = edge_rows::EdgeRowFusedAvx2(s, rows, d, x, w - 4, gain);
        edge_rows::FilterRowFma(rows, H.ptr<float>(0), V.ptr<float>(0), x, w - 4);
      }
#if CV_SIMD128
      for (; x + 16 <= w - 4; x += 16) {
        cv::v_uint8x16 b8, g8, r8;
        cv::v_load_deinterleave(s + 3 * x, b8, g8, r8);
        cv::v_float32x4 bf[4], rf[4];
        toFloat(b8, bf), toFloat(r8, rf);
        cv::v_int32x4 ri[4], bi[4], gi[4];
        for (int q = 0; q < 4; ++q) {
          const int o = x + 4 * q;
          const cv::v_float32x4 Yc = cv::v_load(yr + o);
          const cv::v_float32x4 E = (Yc + vcore(vgain * cv::v_load(hr + o))) + vcore(vgain * cv::v_load(vr + o));
          ri[q] = clampRound((rf[q] - Yc) + E);
          bi[q] = clampRound((bf[q] - Yc) + E);
          const cv::v_float32x4 g = ((E - cr * cv::v_cvt_f32(ri[q])) - cb * cv::v_cvt_f32(bi[q])) * kGreen;
          gi[q] = cv::v_round(g);
        }
        auto pack = [](const cv::v_int32x4* v) {
          return cv::v_pack_u(cv::v_pack(v[0], v[1]), cv::v_pack(v[2], v[3]));
        };
        cv::v_store_interleave(d + 3 * x, pack(bi), pack(gi), pack(ri));
      }
#endif
      for (; x < w - 4; ++x)
        pixel(s + 3 * x, d + 3 * x, yr[x], yr[x] + edgeCore(gain * hr[x]) + edgeCore(gain * vr[x]));
    }
    for (; x < w; ++x) pixel(s + 3 * x, d + 3 * x, yr[x], yr[x]);
  }
}

// The same filter in 16.16 fixed point: lumas and taps scaled by 65536, each
// product shifted right by 16; the colours are divided back with truncation
// toward zero. Green's factor 1.704 is 111673 / 65536.
void EdgeEnhance2(cv::Mat& bmp, int32_t level) {
  need24(bmp);
  if (bmp.empty()) return;
  const int64_t gain = int64_t{kGain64[std::clamp(level, 0, 4)]} * 1024;  // x 65536 / 64
  int64_t R[256], G[256], B[256];
  for (int i = 0; i < 256; ++i) {
    R[i] = std::llround(0.299 * i * 65536);
    G[i] = std::llround(0.587 * i * 65536);
    B[i] = std::llround(0.114 * i * 65536);
  }
  const int64_t tap[5] = {18432, 4096, -14336, -2048, 3072};
  const int w = bmp.cols, h = bmp.rows;
  std::vector<int64_t> Y(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x) Y[static_cast<size_t>(y) * w + x] = R[s[3 * x + 2]] + G[s[3 * x + 1]] + B[s[3 * x]];
  }
  auto mul = [](int64_t a, int64_t b) { return (a * b) >> 16; };
  auto core = [](int64_t v) {
    constexpr int64_t th = 262144;
    if (v >= th) v -= th;
    if (v > -th && v < th) v = 0;
    if (v <= -th) v += th;
    return v;
  };
  auto clamp8 = [](int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); };
  cv::Mat out(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    const int64_t* yr = &Y[static_cast<size_t>(y) * w];
    uint8_t* d = out.ptr<uint8_t>(y);
    const bool rowInner = y >= 4 && y < h - 4;
    for (int x = 0; x < w; ++x) {
      const int64_t Yc = yr[x];
      int64_t E = Yc;
      if (rowInner && x >= 4 && x < w - 4) {
        int64_t hs = mul(tap[0], Yc), vs = mul(tap[0], Yc);
        for (int k = 1; k <= 4; ++k) {
          hs += mul(tap[k], yr[x - k] + yr[x + k]);
          vs += mul(tap[k], yr[x - static_cast<ptrdiff_t>(k) * w] + yr[x + static_cast<ptrdiff_t>(k) * w]);
        }
        E = Yc + core(mul(gain, hs)) + core(mul(gain, vs));
      }
      const uint8_t r2 = clamp8((int64_t{s[3 * x + 2]} * 65536 - Yc + E) / 65536);
      const uint8_t b2 = clamp8((int64_t{s[3 * x]} * 65536 - Yc + E) / 65536);
      d[3 * x + 2] = r2;
      d[3 * x] = b2;
      d[3 * x + 1] = clamp8((E - R[r2] - B[b2]) * 111673 / (int64_t{65536} * 65536));
    }
  }
  bmp = out;
}

void AdjustPixelChroma(int32_t percent, int16_t& red, int16_t& green, int16_t& blue) {
  if (percent == 100) return;
  const float Y = 0.299f * red + 0.587f * green + 0.114f * blue;
  float dr = red - Y, db = blue - Y;
  switch (percent) {
    case 0: case 25: case 50: case 75: case 125: case 150: case 175: case 200:
      dr *= percent / 100.0f;
      db *= percent / 100.0f;
      break;
    default: break;
  }
  const float r2 = Y + dr, b2 = Y + db;
  const float g2 = (Y - (0.299f * r2 + 0.114f * b2)) / 0.587f;
  auto fix = [](float v) -> int16_t { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int16_t>(v); };
  red = fix(r2);
  green = fix(g2);
  blue = fix(b2);
}

namespace {
cv::Mat element(int32_t shape, int32_t size) {
  const int s = std::clamp(size % 2 == 0 ? size + 1 : size, 1, 99);
  switch (shape) {
    case 0: return cv::Mat::ones(s, s, CV_8U);
    case 1: return cv::Mat::ones(1, s, CV_8U);
    case 2: return cv::Mat::ones(s, 1, CV_8U);
    default: return {};
  }
}
}  // namespace

void MorphErodeDilate(cv::Mat& bmp, int32_t shape, int32_t size, bool erode) {
  need24(bmp);
  const cv::Mat k = element(shape, size);
  if (k.empty() || bmp.empty()) return;
  cv::Mat out;
  // A replicated border repeats pixels that already lie in the element, so
  // the result is the extremum over the element's pixels inside the picture.
  if (erode)
    cv::erode(bmp, out, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  else
    cv::dilate(bmp, out, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  bmp = out;
}

void MorphOpenClose(cv::Mat& bmp, int32_t shape, int32_t size, int32_t iterations, bool open) {
  need24(bmp);
  const cv::Mat k = element(shape, size);
  if (k.empty() || bmp.empty()) return;
  const int n = std::clamp(iterations, 1, 100);
  cv::Mat out;
  cv::morphologyEx(bmp, out, open ? cv::MORPH_OPEN : cv::MORPH_CLOSE, k, cv::Point(-1, -1), n, cv::BORDER_REPLICATE);
  bmp = out;
}

void EdgeInsideOutside(cv::Mat& bmp, bool inside) {
  need24(bmp);
  if (bmp.empty()) return;
  cv::Mat copy = bmp.clone(), out;
  MorphErodeDilate(copy, 0, 5, inside);
  cv::absdiff(bmp, copy, out);
  bmp = out;
}

namespace {
void neighbourCount(cv::Mat& bmp, int32_t count, bool erode) {
  need24(bmp);
  cv::Mat out = bmp.clone();
  for (int y = 1; y + 1 < bmp.rows; ++y) {
    for (int x = 1; x + 1 < bmp.cols; ++x) {
      const uint8_t* p = bmp.ptr<uint8_t>(y) + 3 * x;
      const bool candidate = erode ? (p[0] > 128 && p[1] > 128 && p[2] > 128)
                                   : (p[0] <= 128 && p[1] <= 128 && p[2] <= 128);
      if (!candidate) continue;
      uint8_t* d = out.ptr<uint8_t>(y) + 3 * x;
      for (int c = 0; c < 3; ++c) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const uint8_t v = bmp.ptr<uint8_t>(y + dy)[3 * (x + dx) + c];
            n += erode ? (v < 128) : (v >= 128);
          }
        if (erode)
          d[c] = n < count ? 255 : 0;
        else
          d[c] = n < count ? 0 : 255;
      }
    }
  }
  bmp = out;
}
}  // namespace

void ErodeByNeighbourCount(cv::Mat& bmp, int32_t count) { neighbourCount(bmp, count, true); }
void DilateByNeighbourCount(cv::Mat& bmp, int32_t count) { neighbourCount(bmp, count, false); }

void NeighbourFilterPair(cv::Mat& bmp, int32_t count, int32_t passes, bool erodeFirst) {
  need24(bmp);
  const int n = std::clamp(passes, 0, 100);
  cv::Mat work = bmp;
  for (int i = 0; i < n; ++i) neighbourCount(work, count, erodeFirst);
  for (int i = 0; i < n; ++i) neighbourCount(work, count, !erodeFirst);
  bmp = work;
}

void ConvolveKernel(cv::Mat& bmp, const Kernel& kernel) {
  need24(bmp);
  if (kernel.a < 1 || kernel.b < 1 || kernel.values.size() != static_cast<size_t>(kernel.a) * kernel.b)
    throw AdjustRefused("kernel invalid");
  if (bmp.empty()) return;
  const int half = (kernel.a - 1) / 2;
  // Rows more than three above or below the pixel never take part.
  cv::Mat k = cv::Mat::zeros(7, kernel.a, CV_64F);
  double absSum = 0;
  for (int i = 0; i < kernel.a; ++i)
    for (int kk = 0; kk < kernel.b; ++kk) {
      const int r = kk - half + 3;
      if (r < 0 || r > 6) continue;
      const float v = kernel.at(i, kk);
      if (!std::isfinite(v) || std::abs(v) > 1e9f) throw AdjustRefused("kernel invalid");
      const double wgt = std::nearbyint(static_cast<double>(v));
      k.at<double>(r, i) = wgt;
      absSum += std::abs(wgt);
    }
  // Float sums are exact while every partial sum stays below 2^24; in any
  // order, so filter2D's vector path gives the same sums as a plain loop.
  const bool useFloat = absSum * 255 < 16777216.0;
  const int depth = useFloat ? CV_32F : CV_64F;
  cv::Mat kd;
  k.convertTo(kd, depth);
  const cv::Point anchor(half, 3);
  const int w = bmp.cols, h = bmp.rows;
  thread_local cv::Mat src32, sum;
  if (useFloat) {
    // filter2D has no vector path from 8-bit to float, but one from float.
    bmp.convertTo(src32, CV_32F);
    cv::filter2D(src32, sum, CV_32F, kd, anchor, 0, cv::BORDER_CONSTANT);
  } else {
    cv::filter2D(bmp, sum, CV_64F, kd, anchor, 0, cv::BORDER_CONSTANT);
  }
  // The divisor of a pixel is the sum of the weights whose taps fall inside
  // the picture (the border is absent, not zero-valued). It depends only on
  // which kernel rows and columns are inside, so each distinct set of rows
  // is worked out once.
  std::vector<double> colSum(static_cast<size_t>(kernel.a)), total(static_cast<size_t>(w));
  int haveLo = -1, haveHi = -1;
  auto totalsFor = [&](int y) {
    const int lo = std::max(0, 3 - y), hi = std::min(6, h - 1 - y + 3);
    if (lo == haveLo && hi == haveHi) return false;
    haveLo = lo, haveHi = hi;
    for (int i = 0; i < kernel.a; ++i) {
      double c = 0;
      for (int r = lo; r <= hi; ++r) c += k.at<double>(r, i);
      colSum[static_cast<size_t>(i)] = c;
    }
    for (int x = 0; x < w; ++x) {
      double t = 0;
      for (int i = std::max(0, half - x); i < kernel.a && x + i - half < w; ++i) t += colSum[static_cast<size_t>(i)];
      total[static_cast<size_t>(x)] = t;
    }
    return true;
  };
  cv::Mat out(bmp.size(), CV_8UC3);
  if (useFloat) {
    // Whole-number sums and divisors below 2^25: the quotient from a float
    // reciprocal is within one of the truncated one, and the remainder
    // check puts it right. Opposite signs truncate to 0 or below, clamped
    // to 0; the quotient is clamped to 255 before dividing.
    std::vector<float> sign(static_cast<size_t>(3) * w), divisor(sign.size()), inverse(sign.size());
    for (int y = 0; y < h; ++y) {
      if (totalsFor(y))
        for (int x = 0; x < w; ++x) {
          const double t = total[static_cast<size_t>(x)];
          const float tv = static_cast<float>(t == 0 ? 1.0 : std::abs(t));
          for (int c = 0; c < 3; ++c) {
            const size_t j = static_cast<size_t>(3) * x + c;
            sign[j] = t < 0 ? -1.0f : 1.0f;
            divisor[j] = tv;
            inverse[j] = 1.0f / tv;
          }
        }
      const float* srow = sum.ptr<float>(y);
      uint8_t* d = out.ptr<uint8_t>(y);
      const float* sg = sign.data();
      const float* dv = divisor.data();
      const float* inv = inverse.data();
      for (int j = 0; j < 3 * w; ++j) {
        const float sv = std::min(std::max(srow[j] * sg[j], 0.0f), 256.0f * dv[j]);
        const int si = static_cast<int>(sv), ti = static_cast<int>(dv[j]);
        int q = static_cast<int>(sv * inv[j]);
        const int r = si - q * ti;
        q -= r < 0;
        q += r >= ti;
        d[j] = static_cast<uint8_t>(std::min(q, 255));
      }
    }
  } else {
    // The sums are whole numbers held exactly, so a division in double,
    // truncated, is the integer division toward zero.
    for (int y = 0; y < h; ++y) {
      totalsFor(y);
      const double* srow = sum.ptr<double>(y);
      uint8_t* d = out.ptr<uint8_t>(y);
      for (int x = 0; x < w; ++x) {
        const double t = total[static_cast<size_t>(x)];
        const double dv = t == 0 ? 1.0 : t;
        for (int c = 0; c < 3; ++c) {
          const double q = std::trunc(srow[3 * x + c] / dv);
          d[3 * x + c] = static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
        }
      }
    }
  }
  bmp = out;
}

void BinariseMeanLuma(cv::Mat& bmp) {
  need24(bmp);
  if (bmp.empty()) return;
  double total = 0;
  for (int y = 0; y < bmp.rows; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    for (int x = 0; x < bmp.cols; ++x) total += 0.299 * s[3 * x + 2] + 0.587 * s[3 * x + 1] + 0.114 * s[3 * x];
  }
  const double mean = total / (static_cast<double>(bmp.cols) * bmp.rows);
  cv::Mat out(bmp.size(), CV_8UC3);
  for (int y = 0; y < bmp.rows; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < bmp.cols; ++x) {
      const double l = 0.299 * s[3 * x + 2] + 0.587 * s[3 * x + 1] + 0.114 * s[3 * x];
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = l > mean ? 255 : 0;
    }
  }
  bmp = out;
}

void GreenMean3x3(cv::Mat& bmp) {
  need24(bmp);
  cv::Mat out = bmp.clone();
  const int w = bmp.cols;
  for (int y = 1; y + 1 < bmp.rows; ++y) {
    const uint8_t* rows[3] = {bmp.ptr<uint8_t>(y - 1), bmp.ptr<uint8_t>(y), bmp.ptr<uint8_t>(y + 1)};
    uint8_t* d = out.ptr<uint8_t>(y);
    // Column sums of the three greens, slid along the row.
    auto column = [&](int x) { return rows[0][3 * x + 1] + rows[1][3 * x + 1] + rows[2][3 * x + 1]; };
    int left = w > 2 ? column(0) : 0, mid = w > 2 ? column(1) : 0;
    for (int x = 1; x + 1 < w; ++x) {
      const int right = column(x + 1);
      d[3 * x] = 0;
      d[3 * x + 1] = static_cast<uint8_t>((left + mid + right) / 9);
      d[3 * x + 2] = 0;
      left = mid;
      mid = right;
    }
  }
  bmp = out;
}

void BayerMosaic(cv::Mat& bmp) {
  need24(bmp);
  cv::Mat out = cv::Mat::zeros(bmp.size(), CV_8UC3);
  for (int y = 0; y < bmp.rows; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < bmp.cols; ++x) {
      const int c = ((x + y) % 2 == 0) ? 1 : (y % 2 == 0 ? 2 : 0);  // green, red on even rows, blue
      d[3 * x + c] = s[3 * x + c];
    }
  }
  bmp = out;
}

// ---- 3x3 averages ------------------------------------------------------------

namespace {
// Mean of the listed neighbours present; 0 when none is.
int16_t meanOf(const Nbhd& n, std::initializer_list<int> idx) {
  int s = 0, c = 0;
  for (int i : idx)
    if (n[i] >= 0) s += n[i], ++c;
  return static_cast<int16_t>(c ? s / c : 0);
}

int16_t crossEdgeDirected(const Nbhd& n) {
  if (n[3] >= 0 && n[5] >= 0 && n[1] >= 0 && n[7] >= 0) {
    const int dh = std::abs(n[3] - n[5]), dv = std::abs(n[1] - n[7]);
    if (dh != dv) return static_cast<int16_t>(dh < dv ? (n[3] + n[5]) / 2 : (n[1] + n[7]) / 2);
  }
  return meanOf(n, {1, 3, 5, 7});
}

int16_t diffOf(const Nbhd& p, const Nbhd& q, std::initializer_list<int> idx) {
  int s = 0, c = 0;
  for (int i : idx)
    if (p[i] >= 0) s += q[i] - p[i], ++c;
  const int v = q[4] - (c ? s / c : 0);
  return static_cast<int16_t>(std::clamp(v, 0, 255));
}
}  // namespace

void BayerAvgVertHorz(const Nbhd& n, int16_t& first, int16_t& second) {
  first = meanOf(n, {1, 7});
  second = meanOf(n, {3, 5});
}
void BayerAvgHorzVert(const Nbhd& n, int16_t& first, int16_t& second) {
  first = meanOf(n, {3, 5});
  second = meanOf(n, {1, 7});
}
void BayerAvgCrossDiag(const Nbhd& n, int16_t& first, int16_t& second) {
  first = crossEdgeDirected(n);
  second = meanOf(n, {0, 2, 6, 8});
}
void BayerAvgDiagCross(const Nbhd& n, int16_t& first, int16_t& second) {
  first = meanOf(n, {0, 2, 6, 8});
  second = crossEdgeDirected(n);
}
int16_t BayerAvgCross(const Nbhd& n) { return std::min<int16_t>(meanOf(n, {1, 3, 5, 7}), 255); }
void BayerDiffVertHorz(const Nbhd& p, const Nbhd& q, int16_t& first, int16_t& second) {
  first = diffOf(p, q, {1, 7});
  second = diffOf(p, q, {3, 5});
}
void BayerDiffHorzVert(const Nbhd& p, const Nbhd& q, int16_t& first, int16_t& second) {
  first = diffOf(p, q, {3, 5});
  second = diffOf(p, q, {1, 7});
}
int16_t BayerDiffDiag(const Nbhd& p, const Nbhd& q) { return diffOf(p, q, {0, 2, 6, 8}); }
int16_t BayerDiffDiag2(const Nbhd& p, const Nbhd& q) { return BayerDiffDiag(p, q); }

namespace {
// Interior pixels have every neighbour, so the averages reduce to fixed sums;
// this gives exactly what the general neighbourhood path gives.
void demosaicInterior(const cv::Mat& plane, cv::Mat& out, int y, int from) {
  const int w = plane.cols;
  const uint8_t* up = plane.ptr<uint8_t>(y - 1);
  const uint8_t* mid = plane.ptr<uint8_t>(y);
  const uint8_t* dn = plane.ptr<uint8_t>(y + 1);
  uint8_t* d = out.ptr<uint8_t>(y);
  auto edgeDirected = [](int l, int r, int u, int dd) {
    const int dh = std::abs(l - r), dv = std::abs(u - dd);
    if (dh < dv) return (l + r) / 2;
    if (dv < dh) return (u + dd) / 2;
    return (l + r + u + dd) / 4;
  };
  for (int x = from; x + 1 < w; ++x) {
    uint8_t* p = d + 3 * x;
    const int hAvg = (mid[x - 1] + mid[x + 1]) / 2, vAvg = (up[x] + dn[x]) / 2;
    if ((x + y) % 2 == 0) {  // green site
      p[1] = mid[x];
      p[2] = static_cast<uint8_t>(y % 2 == 0 ? hAvg : vAvg);  // reds beside on even rows
      p[0] = static_cast<uint8_t>(y % 2 == 0 ? vAvg : hAvg);
    } else {
      const int own = y % 2 == 0 ? 2 : 0;  // red site on even rows, blue on odd
      p[own] = mid[x];
      p[2 - own] = static_cast<uint8_t>((up[x - 1] + up[x + 1] + dn[x - 1] + dn[x + 1]) / 4);
      p[1] = static_cast<uint8_t>(edgeDirected(mid[x - 1], mid[x + 1], up[x], dn[x]));
    }
  }
}
}  // namespace

#if CV_SIMD128
namespace {
// floor((a + b) / 2) without widening: the common bits plus half the
// differing ones (a byte shift made from a 16-bit one and a mask).
inline cv::v_uint8x16 half2(const cv::v_uint8x16& a, const cv::v_uint8x16& b) {
  const cv::v_uint8x16 low7 = cv::v_setall_u8(0x7F);
  const cv::v_uint8x16 shifted = cv::v_reinterpret_as_u8(cv::v_reinterpret_as_u16(a ^ b) >> 1) & low7;
  return cv::v_add_wrap(a & b, shifted);
}
// floor((a + b + c + d) / 4) from the two pair halves and their dropped
// bits: both bits set carry one into the first half, which cannot overflow.
inline cv::v_uint8x16 half4(const cv::v_uint8x16& ab, const cv::v_uint8x16& lab, const cv::v_uint8x16& cd,
                            const cv::v_uint8x16& lcd) {
  return half2(cv::v_add_wrap(ab, lab & lcd), cd);
}

// One interior row from the one-byte-per-pixel mosaic rows; returns the
// first column left for the scalar code.
int demosaicRowSimd(const uint8_t* u, const uint8_t* m, const uint8_t* dn, uint8_t* d, int y, int w) {
  const cv::v_uint8x16 one = cv::v_setall_u8(1);
  // Lanes at even offsets from x = 1 have odd x.
  uint8_t pattern[16];
  for (int i = 0; i < 16; ++i) pattern[i] = ((1 + i + y) % 2 == 0) ? 0xFF : 0;
  const cv::v_uint8x16 green = cv::v_load(pattern);
  const bool evenRow = y % 2 == 0;
  int x = 1;
  for (; x + 16 <= w - 1; x += 16) {
    const cv::v_uint8x16 ml = cv::v_load(m + x - 1), mc = cv::v_load(m + x), mr = cv::v_load(m + x + 1);
    const cv::v_uint8x16 ul = cv::v_load(u + x - 1), uc = cv::v_load(u + x), ur = cv::v_load(u + x + 1);
    const cv::v_uint8x16 dl = cv::v_load(dn + x - 1), dc = cv::v_load(dn + x), dr = cv::v_load(dn + x + 1);
    const cv::v_uint8x16 hAvg = half2(ml, mr), hBit = (ml ^ mr) & one;
    const cv::v_uint8x16 vAvg = half2(uc, dc), vBit = (uc ^ dc) & one;
    const cv::v_uint8x16 uAvg = half2(ul, ur), uBit = (ul ^ ur) & one;
    const cv::v_uint8x16 dAvg = half2(dl, dr), dBit = (dl ^ dr) & one;
    const cv::v_uint8x16 diag = half4(uAvg, uBit, dAvg, dBit);
    // Green at a red or blue site follows the flatter direction.
    const cv::v_uint8x16 dh = cv::v_absdiff(ml, mr), dv = cv::v_absdiff(uc, dc);
    const cv::v_uint8x16 cross = half4(hAvg, hBit, vAvg, vBit);
    const cv::v_uint8x16 ed = cv::v_select(dh < dv, hAvg, cv::v_select(dv < dh, vAvg, cross));
    const cv::v_uint8x16 G = cv::v_select(green, mc, ed);
    const cv::v_uint8x16 nearH = cv::v_select(green, hAvg, mc);   // own colour at the other site
    const cv::v_uint8x16 nearV = cv::v_select(green, vAvg, diag);
    if (evenRow)
      cv::v_store_interleave(d + 3 * x, nearV, G, nearH);
    else
      cv::v_store_interleave(d + 3 * x, nearH, G, nearV);
  }
  return x;
}
}  // namespace
#endif

void BayerDemosaicPlane(const cv::Mat& plane, cv::Mat& out) {
  if (plane.type() != CV_8UC1) throw AdjustRefused("mosaic is not 8-bit");
  const int w = plane.cols, h = plane.rows;
  out.create(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = out.ptr<uint8_t>(y);
    const bool innerRow = y >= 1 && y + 1 < h && w >= 3;
    if (innerRow) {
      int from = 1;
#if CV_SIMD128
      if (w >= 18)
        from = demosaicRowSimd(plane.ptr<uint8_t>(y - 1), plane.ptr<uint8_t>(y), plane.ptr<uint8_t>(y + 1), d, y, w);
#endif
      demosaicInterior(plane, out, y, from);
    }
    // Interior rows leave only their first and last column to this loop.
    const int step = innerRow ? std::max(1, w - 1) : 1;
    for (int x = 0; x < w; x += step) {
      // Each routine reads only the neighbours of the colour it averages,
      // so one neighbourhood of site values serves every call.
      const bool greenSite = (x + y) % 2 == 0;
      const int own = greenSite ? 1 : (y % 2 == 0 ? 2 : 0);
      Nbhd n;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          n[(dy + 1) * 3 + dx + 1] = (xx < 0 || yy < 0 || xx >= w || yy >= h) ? -1 : plane.ptr<uint8_t>(yy)[xx];
        }
      uint8_t* p = d + 3 * x;
      p[own] = plane.ptr<uint8_t>(y)[x];
      int16_t a, b;
      if (greenSite && y % 2 == 0) {
        BayerAvgHorzVert(n, a, b);  // reds left and right, blues up and down
        p[2] = static_cast<uint8_t>(a);
        p[0] = static_cast<uint8_t>(b);
      } else if (greenSite) {
        BayerAvgVertHorz(n, a, b);  // reds up and down, blues left and right
        p[2] = static_cast<uint8_t>(a);
        p[0] = static_cast<uint8_t>(b);
      } else if (own == 2) {
        BayerAvgCrossDiag(n, a, b);  // greens around, blues on the diagonals
        p[1] = static_cast<uint8_t>(a);
        p[0] = static_cast<uint8_t>(b);
      } else {
        BayerAvgDiagCross(n, a, b);  // reds on the diagonals, greens around
        p[2] = static_cast<uint8_t>(a);
        p[1] = static_cast<uint8_t>(b);
      }
    }
  }
}

void BayerDemosaic(cv::Mat& bmp) {
  need24(bmp);
  const int w = bmp.cols, h = bmp.rows;
  // Every value the formulas read is a site's own colour, so the work is
  // done on the mosaic as one byte per pixel.
  thread_local cv::Mat mosaic;
  mosaic.create(h, w, CV_8U);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bmp.ptr<uint8_t>(y);
    uint8_t* o = mosaic.ptr<uint8_t>(y);
    const int other = y % 2 == 0 ? 2 : 0;  // red on even rows, blue on odd
    int x = 0;
#if CV_SIMD128
    uint8_t pattern[16];
    for (int i = 0; i < 16; ++i) pattern[i] = ((i + y) % 2 == 0) ? 0xFF : 0;
    const cv::v_uint8x16 green = cv::v_load(pattern);
    for (; x + 16 <= w; x += 16) {
      cv::v_uint8x16 c[3];
      cv::v_load_deinterleave(s + 3 * x, c[0], c[1], c[2]);
      cv::v_store(o + x, cv::v_select(green, c[1], c[other]));
    }
#endif
    for (; x < w; ++x) o[x] = s[3 * x + ((x + y) % 2 == 0 ? 1 : other)];
  }
  cv::Mat out;
  BayerDemosaicPlane(mosaic, out);
  bmp = out;
}

}  // namespace zen
