#include "FastKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "pipeline/BayerFC.h"
#include "pipeline/C5281Fc.h"
#include "pipeline/FpnFilter.h"
#include "pipeline/PixelRules.h"

// Only the functions marked FK_AVX2 or FK_AVX512 use those instruction sets;
// they run only when Level() has seen the processor report them.
#define FK_AVX2 __attribute__((target("avx2")))
#define FK_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
// Loops the compiler vectorises itself use the full 512-bit width.
#if defined(__clang__)
#define FK_AVX512_WIDE FK_AVX512
#else
#define FK_AVX512_WIDE __attribute__((target("avx2,avx512f,avx512bw,avx512vl,prefer-vector-width=512")))
#endif

namespace fastk {
namespace {

// 0 none, 2 AVX2, 3 AVX2 and the AVX-512 F, BW and VL sets.
int CpuLevel() {
  static const int level = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return 0;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
      return 3;
    return 2;
  }();
  return level;
}

std::atomic<int> g_maxLevel{3};

int Level() { return std::min(CpuLevel(), g_maxLevel.load(std::memory_order_relaxed)); }

// ---- helpers ------------------------------------------------------------------

FK_AVX2 inline __m256i Load8u(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
FK_AVX2 inline __m256i Load8s(const int16_t* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// Low 16 bits of each lane, sign-extended (the value as a signed 16-bit word).
FK_AVX2 inline __m256i Sext16(__m256i v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
// Low 16 bits of the lanes of a then b, in order.
FK_AVX2 inline __m256i Narrow16(__m256i a, __m256i b) {
  const __m256i m = _mm256_set1_epi32(0xFFFF);
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_and_si256(a, m), _mm256_and_si256(b, m)),
                                  0xD8);
}
FK_AVX2 inline void Store16(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Two 16-bit words as the pair a (low) and b of every 32-bit lane.
inline int32_t WordPair(int a, int b) { return int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)); }

struct GainVec {
  __m256i T, M, cap;
  __m128i S;
  bool zero;
};

FK_AVX2 inline GainVec MakeGainVec(const GainOp& op) {
  GainVec g;
  g.T = _mm256_set1_epi32(int32_t(op.T));
  g.M = _mm256_set1_epi32(int32_t(op.M));
  g.cap = _mm256_set1_epi32(2047);
  g.S = _mm_cvtsi32_si128(op.S);
  g.zero = op.zero;
  return g;
}

// d holds 16-bit samples in 32-bit lanes.
FK_AVX2 inline __m256i ApplyGain(const GainVec& g, __m256i d) {
  if (g.zero) return _mm256_setzero_si256();
  const __m256i p = _mm256_mullo_epi32(_mm256_min_epu32(d, g.T), g.M);
  return _mm256_min_epu32(_mm256_srl_epi32(p, g.S), g.cap);
}

// ---- demosaic -----------------------------------------------------------------

// Taps (bit c * 9 + 3 * i + j) with a weight in either phase of a row of the
// default class-1 kernels, and the centre taps alone; any superset of the
// taps in use gives the same sums.
constexpr uint32_t Bit(int c, int i, int j) { return 1u << (c * 9 + 3 * i + j); }
constexpr uint32_t kMaskEvenRows = Bit(0, 1, 0) | Bit(0, 1, 1) | Bit(0, 1, 2) | Bit(1, 0, 1) |
                                   Bit(1, 1, 0) | Bit(1, 1, 1) | Bit(1, 1, 2) | Bit(1, 2, 1) |
                                   Bit(2, 0, 0) | Bit(2, 0, 2) | Bit(2, 2, 0) | Bit(2, 2, 2) |
                                   Bit(2, 0, 1) | Bit(2, 2, 1);
constexpr uint32_t kMaskOddRows = Bit(0, 0, 1) | Bit(0, 2, 1) | Bit(0, 0, 0) | Bit(0, 0, 2) |
                                  Bit(0, 2, 0) | Bit(0, 2, 2) | Bit(1, 0, 1) | Bit(1, 1, 0) |
                                  Bit(1, 1, 1) | Bit(1, 1, 2) | Bit(1, 2, 1) | Bit(2, 1, 0) |
                                  Bit(2, 1, 2) | Bit(2, 1, 1);
constexpr uint32_t kMaskCentre = Bit(0, 1, 1) | Bit(1, 1, 1) | Bit(2, 1, 1);
constexpr uint32_t kMaskAll = (1u << 27) - 1;

// Wrap: the sums may fall outside 0 ... 64 x 65535 (a negative weight or
// weights above 64 in total), so the result is cut to 16 bits.
// Gain: 0 none, 1 all three gains equal to their denominator (only the clamp
// to 2047 remains), 2 the gains of gv.
template <uint32_t Mask, int Gain, bool Wrap>
FK_AVX2 void DemosaicRowVec(const uint16_t* centre, ptrdiff_t stride, const __m256i* wv, uint16_t* const out[3],
                            int n, const GainVec* gv) {
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  for (int xx = 0; xx + 16 <= n; xx += 16) {
    __m256i res[3][2];
    for (int half = 0; half < 2; ++half) {
      __m256i p[9];
      for (int t = 0; t < 9; ++t) {
        const bool used = ((Mask >> t) | (Mask >> (9 + t)) | (Mask >> (18 + t))) & 1u;
        p[t] = used ? Load8u(centre + (t / 3 - 1) * stride + xx + 8 * half + (t % 3) - 1)
                    : _mm256_setzero_si256();
      }
      for (int c = 0; c < 3; ++c) {
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0; t < 9; ++t)
          if ((Mask >> (9 * c + t)) & 1u) acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(p[t], wv[9 * c + t]));
        __m256i d = _mm256_srai_epi32(acc, 6);
        if constexpr (Wrap) d = _mm256_and_si256(d, low16);
        if constexpr (Gain == 1) d = _mm256_min_epu32(d, _mm256_set1_epi32(2047));
        if constexpr (Gain == 2) d = ApplyGain(gv[c], d);
        res[c][half] = d;
      }
    }
    for (int c = 0; c < 3; ++c) Store16(out[c] + xx, Narrow16(res[c][0], res[c][1]));
  }
}

using RowFn = void (*)(const uint16_t*, ptrdiff_t, const __m256i*, uint16_t* const*, int, const GainVec*);

// The row function Row<Mask, Gain, Wrap>::fn for the smallest of the masks
// above that covers mask, with the gain kind and wrap of the rows.
template <template <uint32_t, int, bool> class Row, int Gain, bool Wrap>
auto PickRow(uint32_t mask) {
  if ((mask & ~kMaskEvenRows) == 0) return Row<kMaskEvenRows, Gain, Wrap>::fn;
  if ((mask & ~kMaskOddRows) == 0) return Row<kMaskOddRows, Gain, Wrap>::fn;
  if ((mask & ~kMaskCentre) == 0) return Row<kMaskCentre, Gain, Wrap>::fn;
  return Row<kMaskAll, Gain, Wrap>::fn;
}

template <template <uint32_t, int, bool> class Row>
auto PickRow(uint32_t mask, int gain, bool wrap) {
  if (gain == 2) return wrap ? PickRow<Row, 2, true>(mask) : PickRow<Row, 2, false>(mask);
  if (gain == 1) return wrap ? PickRow<Row, 1, true>(mask) : PickRow<Row, 1, false>(mask);
  return wrap ? PickRow<Row, 0, true>(mask) : PickRow<Row, 0, false>(mask);
}

template <uint32_t Mask, int Gain, bool Wrap>
struct Avx2Row {
  static constexpr RowFn fn = DemosaicRowVec<Mask, Gain, Wrap>;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A demosaic sum of 16 lanes as a sample: the weights' scale of 64 taken
// out, cut to 16 bits (Wrap), then the clamp (Gain 1) or the input gain
// (Gain 2, all zero when zero).
template <int Gain, bool Wrap>
FK_AVX512 inline __m512i FinishSum512(__m512i acc, bool zero, __m512i T, __m512i M, __m128i S) {
  __m512i d = _mm512_srai_epi32(acc, 6);
  if constexpr (Wrap) d = _mm512_and_si512(d, _mm512_set1_epi32(0xFFFF));
  if constexpr (Gain == 1) d = _mm512_min_epu32(d, _mm512_set1_epi32(2047));
  if constexpr (Gain == 2) {
    if (zero) return _mm512_setzero_si512();
    d = _mm512_min_epu32(_mm512_srl_epi32(_mm512_mullo_epi32(_mm512_min_epu32(d, T), M), S), _mm512_set1_epi32(2047));
  }
  return d;
}

// DemosaicRowVec with 16 lanes; the weights of phases ke (even lanes) and
// ko (odd lanes) and the gains are set up per row.
template <uint32_t Mask, int Gain, bool Wrap>
FK_AVX512 void DemosaicRowVec512(const BayerFC& bf, int ke, int ko, const uint16_t* centre, ptrdiff_t stride,
                                 uint16_t* const out[3], int n, const GainOp* gains) {
  __m512i wv[27];
  for (int c = 0; c < 3; ++c)
    for (int t = 0; t < 9; ++t) {
      const uint32_t we = uint32_t(int32_t(bf.kernels[c][ke][t / 3][t % 3]));
      const uint32_t wo = uint32_t(int32_t(bf.kernels[c][ko][t / 3][t % 3]));
      wv[9 * c + t] = _mm512_set1_epi64(int64_t((uint64_t(wo) << 32) | we));
    }
  __m512i T[3], M[3];
  __m128i S[3];
  for (int c = 0; c < 3; ++c) {
    T[c] = _mm512_set1_epi32(Gain == 2 ? int32_t(gains[c].T) : 0);
    M[c] = _mm512_set1_epi32(Gain == 2 ? int32_t(gains[c].M) : 0);
    S[c] = _mm_cvtsi32_si128(Gain == 2 ? gains[c].S : 0);
  }
  for (int xx = 0; xx + 16 <= n; xx += 16) {
    __m512i p[9];
    for (int t = 0; t < 9; ++t) {
      const bool used = ((Mask >> t) | (Mask >> (9 + t)) | (Mask >> (18 + t))) & 1u;
      p[t] = used ? _mm512_cvtepu16_epi32(_mm256_loadu_si256(
                        reinterpret_cast<const __m256i*>(centre + (t / 3 - 1) * stride + xx + (t % 3) - 1)))
                  : _mm512_setzero_si512();
    }
    for (int c = 0; c < 3; ++c) {
      __m512i acc = _mm512_setzero_si512();
      for (int t = 0; t < 9; ++t)
        if ((Mask >> (9 * c + t)) & 1u) acc = _mm512_add_epi32(acc, _mm512_mullo_epi32(p[t], wv[9 * c + t]));
      const __m512i d = FinishSum512<Gain, Wrap>(acc, Gain == 2 && gains[c].zero, T[c], M[c], S[c]);
      // The narrowing keeps the low 16 bits.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c] + xx), _mm512_cvtepi32_epi16(d));
    }
  }
}

using RowFn512 = void (*)(const BayerFC&, int, int, const uint16_t*, ptrdiff_t, uint16_t* const*, int,
                          const GainOp*);

template <uint32_t Mask, int Gain, bool Wrap>
struct Avx512Row {
  static constexpr RowFn512 fn = DemosaicRowVec512<Mask, Gain, Wrap>;
};

// Whether every sample of row r from column -1 to n is below 32768.
FK_AVX512 bool RowFitsWords(const uint16_t* r, int n) {
  const int len = n + 2;
  r -= 1;
  __m512i any = _mm512_setzero_si512();
  int x = 0;
  for (; x + 32 <= len; x += 32) any = _mm512_or_si512(any, _mm512_loadu_si512(r + x));
  if (x < len) any = _mm512_or_si512(any, _mm512_maskz_loadu_epi16((__mmask32(1) << (len - x)) - 1, r + x));
  return _mm512_test_epi16_mask(any, _mm512_set1_epi16(int16_t(0x8000))) == 0;
}

// Taps t and 8 - t (t < 4), and the centre tap alone (t = 4), make the pairs
// of the paired-word demosaic: a colour uses pair t when it weighs either.
constexpr bool PairUsed(uint32_t mask, int c, int t) {
  return (((mask >> (9 * c + t)) | (mask >> (9 * c + 8 - t))) & 1u) != 0;
}

// DemosaicRowVec512 for samples below 32768, 32 a step: the two samples of
// each pair of taps sit side by side as 16-bit words, so one vpmaddwd weighs
// both, with the weights of the lane's phase. The sums are those of the
// 32-bit products (they wrap alike), the unpacking into the low and the
// high half of each 128-bit lane is undone by the narrowing pack, and the
// narrowed samples are within 0 ... 65535 (as cut to 16 bits, clamped, or
// sums of weights up to 64), so the pack's saturation changes none.
template <uint32_t Mask, int Gain, bool Wrap>
FK_AVX512 void DemosaicRowPairs512(const BayerFC& bf, int ke, int ko, const uint16_t* centre, ptrdiff_t stride,
                                   uint16_t* const out[3], int n, const GainOp* gains) {
  __m512i wv[3][5];
  for (int c = 0; c < 3; ++c)
    for (int t = 0; t <= 4; ++t) {
      auto w = [&](int k, int tap) { return tap > 8 ? 0 : int(bf.kernels[c][k][tap / 3][tap % 3]); };
      const int partner = t < 4 ? 8 - t : 9;
      const uint32_t we = uint32_t(WordPair(w(ke, t), w(ke, partner)));
      const uint32_t wo = uint32_t(WordPair(w(ko, t), w(ko, partner)));
      wv[c][t] = _mm512_set1_epi64(int64_t((uint64_t(wo) << 32) | we));
    }
  __m512i T[3], M[3];
  __m128i S[3];
  for (int c = 0; c < 3; ++c) {
    T[c] = _mm512_set1_epi32(Gain == 2 ? int32_t(gains[c].T) : 0);
    M[c] = _mm512_set1_epi32(Gain == 2 ? int32_t(gains[c].M) : 0);
    S[c] = _mm_cvtsi32_si128(Gain == 2 ? gains[c].S : 0);
  }
  const __m512i zero = _mm512_setzero_si512();
  int xx = 0;
  for (; xx + 32 <= n; xx += 32) {
    __m512i p[9];
    for (int t = 0; t < 9; ++t) {
      const bool used = ((Mask >> t) | (Mask >> (9 + t)) | (Mask >> (18 + t))) & 1u;
      const uint16_t* q = centre + (t / 3 - 1) * stride + xx + (t % 3) - 1;
      p[t] = used ? _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 16)), 1)
                  : zero;
    }
    __m512i lo[5], hi[5];
    for (int t = 0; t <= 4; ++t) {
      const __m512i partner = t < 4 ? p[8 - t] : zero;
      lo[t] = _mm512_unpacklo_epi16(p[t], partner);
      hi[t] = _mm512_unpackhi_epi16(p[t], partner);
    }
    for (int c = 0; c < 3; ++c) {
      __m512i accLo = zero, accHi = zero;
      for (int t = 0; t <= 4; ++t)
        if (PairUsed(Mask, c, t)) {
          accLo = _mm512_add_epi32(accLo, _mm512_madd_epi16(lo[t], wv[c][t]));
          accHi = _mm512_add_epi32(accHi, _mm512_madd_epi16(hi[t], wv[c][t]));
        }
      const bool none = Gain == 2 && gains[c].zero;
      _mm512_storeu_si512(out[c] + xx, _mm512_packus_epi32(FinishSum512<Gain, Wrap>(accLo, none, T[c], M[c], S[c]),
                                                           FinishSum512<Gain, Wrap>(accHi, none, T[c], M[c], S[c])));
    }
  }
  if (xx < n) {
    uint16_t* const rest[3] = {out[0] + xx, out[1] + xx, out[2] + xx};
    DemosaicRowVec512<Mask, Gain, Wrap>(bf, ke, ko, centre + xx, stride, rest, n - xx, gains);
  }
}

// The paired-word rows serve the input gains of the Qx path (gain kinds 1
// and 2); there are none for the others.
template <uint32_t Mask, int Gain, bool Wrap>
struct PairsRow {
  static constexpr RowFn512 fn = DemosaicRowPairs512<Mask, Gain, Wrap>;
};
template <uint32_t Mask, bool Wrap>
struct PairsRow<Mask, 0, Wrap> {
  static constexpr RowFn512 fn = nullptr;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

FK_AVX2 bool DemosaicAvx2(const BayerFC& b, uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb,
                          const GainOp* gains) {
  const size_t plane = size_t(w) * h;
  const ptrdiff_t stride = b.stride;
  GainVec gv[3] = {};
  if (gains)
    for (int c = 0; c < 3; ++c) gv[c] = MakeGainVec(gains[c]);
  const int px0 = ((x0 + b.phaseX) % 2 + 2) % 2;
  const int nVec = w / 16 * 16;
  alignas(32) __m256i wv[2][27];
  uint32_t mask[2] = {0, 0};
  bool wrap[2] = {false, false};
  for (int py = 0; py < 2; ++py) {
    const int ke = 2 * py + px0, ko = 2 * py + (px0 ^ 1);
    for (int c = 0; c < 3; ++c) {
      int sumE = 0, sumO = 0;
      for (int t = 0; t < 9; ++t) {
        const int we = b.kernels[c][ke][t / 3][t % 3], wo = b.kernels[c][ko][t / 3][t % 3];
        wv[py][9 * c + t] = _mm256_setr_epi32(we, wo, we, wo, we, wo, we, wo);
        if (we || wo) mask[py] |= 1u << (9 * c + t);
        if (we < 0 || wo < 0) wrap[py] = true;
        sumE += we;
        sumO += wo;
      }
      if (sumE > 64 || sumO > 64) wrap[py] = true;
    }
  }
  int gainKind = 0;
  if (gains) {
    gainKind = 1;
    for (int c = 0; c < 3; ++c)
      if (gains[c].zero || gains[c].g != gains[c].den) gainKind = 2;
  }
  const RowFn fn[2] = {PickRow<Avx2Row>(mask[0], gainKind, wrap[0]), PickRow<Avx2Row>(mask[1], gainKind, wrap[1])};
  const bool wide = Level() >= 3;
  const RowFn512 fn512[2] = {PickRow<Avx512Row>(mask[0], gainKind, wrap[0]),
                             PickRow<Avx512Row>(mask[1], gainKind, wrap[1])};
  // Rows whose three source rows hold only samples below 32768 take the
  // paired-word kernels; each source row is checked once, just before the
  // first output row that reads it.
  const RowFn512 pairs512[2] = {wide ? PickRow<PairsRow>(mask[0], gainKind, wrap[0]) : nullptr,
                                wide ? PickRow<PairsRow>(mask[1], gainKind, wrap[1]) : nullptr};
  const bool pairs = pairs512[0] && pairs512[1] && nVec > 0;
  auto fits = [&](int yy) { return RowFitsWords(b.src + ptrdiff_t(y0 + yy) * stride + x0, nVec); };
  bool fitAbove = pairs && fits(ya - 1), fitHere = pairs && fits(ya);
  for (int yy = ya; yy < yb; ++yy) {
    const int y = y0 + yy;
    const int py = ((y + b.phaseY) % 2 + 2) % 2;
    const uint16_t* centreRow = b.src + ptrdiff_t(y) * stride + x0;
    uint16_t* const out[3] = {dst + size_t(yy) * w, dst + plane + size_t(yy) * w,
                              dst + 2 * plane + size_t(yy) * w};
    const bool fitBelow = pairs && fits(yy + 1);
    if (wide)
      (fitAbove && fitHere && fitBelow ? pairs512 : fn512)[py](b, 2 * py + px0, 2 * py + (px0 ^ 1), centreRow, stride,
                                                              out, nVec, gains);
    else
      fn[py](centreRow, stride, wv[py], out, nVec, gv);
    fitAbove = fitHere;
    fitHere = fitBelow;
    // The last columns sample by sample, as the plain loop does.
    for (int xx = nVec; xx < w; ++xx) {
      const int k = 2 * py + (((x0 + xx + b.phaseX) % 2 + 2) % 2);
      const uint16_t* p = centreRow + xx;
      const int a0 = p[-stride - 1], a1 = p[-stride], a2 = p[-stride + 1];
      const int b0 = p[-1], b1 = p[0], b2 = p[1];
      const int c0 = p[stride - 1], c1 = p[stride], c2 = p[stride + 1];
      for (int c = 0; c < 3; ++c) {
        const int16_t(*K)[4] = b.kernels[c][k];
        const uint32_t s = uint32_t(K[0][0] * a0) + uint32_t(K[0][1] * a1) + uint32_t(K[0][2] * a2) +
                           uint32_t(K[1][0] * b0) + uint32_t(K[1][1] * b1) + uint32_t(K[1][2] * b2) +
                           uint32_t(K[2][0] * c0) + uint32_t(K[2][1] * c1) + uint32_t(K[2][2] * c2);
        const uint16_t d = uint16_t(int32_t(s) >> 6);
        out[c][xx] = gains ? gains[c].Apply(d) : d;
      }
    }
  }
  return true;
}

FK_AVX2 void GainRowAvx2(uint16_t* dst, const uint16_t* src, size_t n, const GainOp& op) {
  const GainVec g = MakeGainVec(op);
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    Store16(dst + i, Narrow16(ApplyGain(g, Load8u(src + i)), ApplyGain(g, Load8u(src + i + 8))));
  for (; i < n; ++i) dst[i] = op.Apply(src[i]);
}

// ---- FPN offset and gain ---------------------------------------------------------

FK_AVX2 void FpnOffsetGainRowAvx2(uint16_t* d, const uint16_t* s, const uint16_t* off, const uint16_t* gain,
                                  int cols, int base) {
  const __m256i b = _mm256_set1_epi32(base), zero = _mm256_setzero_si256();
  int c = 0;
  for (; c + 16 <= cols; c += 16) {
    const __m256i sum = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(off + c)));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain + c));
    __m256i v[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i sh = h ? _mm256_extracti128_si256(sum, 1) : _mm256_castsi256_si128(sum);
      const __m128i gh = h ? _mm256_extracti128_si256(g, 1) : _mm256_castsi256_si128(g);
      const __m256i p = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(sh), _mm256_cvtepu16_epi32(gh));
      v[h] = _mm256_max_epi32(_mm256_add_epi32(b, _mm256_srai_epi32(p, 9)), zero);
    }
    Store16(d + c, Narrow16(v[0], v[1]));
  }
  for (; c < cols; ++c) d[c] = pixel::FpnOffsetGain(s[c], off[c], gain[c], base);
}

// The same with 16 lanes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
FK_AVX512 void FpnOffsetGainRowAvx512(uint16_t* d, const uint16_t* s, const uint16_t* off, const uint16_t* gain,
                                     int cols, int base) {
  const __m512i b = _mm512_set1_epi32(base), zero = _mm512_setzero_si512();
  int c = 0;
  for (; c + 16 <= cols; c += 16) {
    const __m256i sum = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(off + c)));
    const __m512i g = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain + c)));
    const __m512i p = _mm512_mullo_epi32(_mm512_cvtepi16_epi32(sum), g);
    const __m512i v = _mm512_max_epi32(_mm512_add_epi32(b, _mm512_srai_epi32(p, 9)), zero);
    // The low 16 bits of each lane, as the plain loop's cast keeps them.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + c), _mm512_cvtepi32_epi16(v));
  }
  for (; c < cols; ++c) d[c] = pixel::FpnOffsetGain(s[c], off[c], gain[c], base);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// One row of the type-1 filter. The quotient of two 32-bit integers is exact
// in double precision after truncation, so the division runs in vectors.
FK_AVX2 void FpnDarkBrightRowAvx2(uint16_t* d, const uint16_t* s, const uint16_t* dark, const uint16_t* bright,
                                  int cols, const int low[2], const int high[2]) {
  const __m256i lowv = _mm256_setr_epi32(low[0], low[1], low[0], low[1], low[0], low[1], low[0], low[1]);
  const __m256i span = _mm256_setr_epi32(high[0] - low[0], high[1] - low[1], high[0] - low[0], high[1] - low[1],
                                         high[0] - low[0], high[1] - low[1], high[0] - low[0], high[1] - low[1]);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  int c = 0;
  for (; c + 16 <= cols; c += 16) {
    __m256i out[2];
    for (int h = 0; h < 2; ++h) {
      const int j = c + 8 * h;
      const __m256i v = Load8u(s + j), f = Load8u(dark + j);
      __m256i g = Load8u(bright + j);
      g = _mm256_blendv_epi8(g, one, _mm256_cmpeq_epi32(g, zero));
      const __m256i same = _mm256_cmpeq_epi32(g, f);
      const __m256i num = _mm256_mullo_epi32(span, _mm256_sub_epi32(v, f));
      // Lanes with g == f divide by one and are replaced below.
      const __m256i den = _mm256_blendv_epi8(_mm256_sub_epi32(g, f), one, same);
      const __m128i qlo = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(num)),
                                                            _mm256_cvtepi32_pd(_mm256_castsi256_si128(den))));
      const __m128i qhi = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(num, 1)),
                                                            _mm256_cvtepi32_pd(_mm256_extracti128_si256(den, 1))));
      const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(qlo), qhi, 1);
      const __m256i r = _mm256_blendv_epi8(_mm256_add_epi32(lowv, q), lowv, same);
      out[h] = _mm256_max_epi32(r, zero);
    }
    Store16(d + c, Narrow16(out[0], out[1]));
  }
  for (; c < cols; ++c) d[c] = pixel::FpnDarkBright(s[c], dark[c], bright[c], low[c % 2], high[c % 2]);
}

// ---- first pass of conv ---------------------------------------------------------

// ((set-up + v) as a signed 16-bit word x k) >> 7
FK_AVX2 inline __m256i Balance(__m256i v, __m256i s, __m256i k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(Sext16(_mm256_add_epi32(v, s)), k), 7);
}

FK_AVX2 void Pass1Avx2(const Pass1Args& a, size_t begin, size_t end) {
  const uint16_t* R = a.planes;
  const uint16_t* G = a.planes + a.N;
  const uint16_t* B = a.planes + 2 * a.N;
  uint16_t* wR = a.workB;
  uint16_t* wG = wR ? a.workB + a.N : nullptr;
  uint16_t* wB = wR ? a.workB + 2 * a.N : nullptr;
  const __m256i nR = _mm256_set1_epi32(a.nTab[0]), nG = _mm256_set1_epi32(a.nTab[1]),
                nB = _mm256_set1_epi32(a.nTab[2]);
  const __m256i sR = _mm256_set1_epi32(a.setup[0]), sG = _mm256_set1_epi32(a.setup[1]),
                sB = _mm256_set1_epi32(a.setup[2]);
  const __m256i kR = _mm256_set1_epi32(a.wb[0]), kG = _mm256_set1_epi32(a.wb[1]),
                kB = _mm256_set1_epi32(a.wb[2]);
  const __m256i c50 = _mm256_set1_epi32(50), c90 = _mm256_set1_epi32(90), c38 = _mm256_set1_epi32(38),
                c76 = _mm256_set1_epi32(76), c14 = _mm256_set1_epi32(14), c114 = _mm256_set1_epi32(114);
  const int* tR = a.tab[0];
  const int* tG = a.tab[1];
  const int* tB = a.tab[2];
  size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    __m256i wr[2], wg[2], wb[2], yv[2], crv[2], cbv[2];
    for (int h = 0; h < 2; ++h) {
      const size_t j = i + 8 * size_t(h);
      const __m256i r0 = Load8u(R + j), g0 = Load8u(G + j), b0 = Load8u(B + j);
      wr[h] = Balance(r0, sR, kR);
      wg[h] = Balance(g0, sG, kG);
      wb[h] = Balance(b0, sB, kB);
      const __m256i r = _mm256_i32gather_epi32(tR, _mm256_min_epi32(r0, nR), 4);
      const __m256i g = _mm256_i32gather_epi32(tG, _mm256_min_epi32(g0, nG), 4);
      const __m256i b = _mm256_i32gather_epi32(tB, _mm256_min_epi32(b0, nB), 4);
      const __m256i g76 = _mm256_mullo_epi32(g, c76), b14 = _mm256_mullo_epi32(b, c14);
      yv[h] = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, c50), _mm256_slli_epi32(g, 6)), b14), 7);
      crv[h] = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(r, c90), g76), b14), 7);
      cbv[h] = _mm256_srai_epi32(
          _mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(b, c114), g76), _mm256_mullo_epi32(r, c38)), 7);
    }
    if (wR) {
      Store16(wR + i, Narrow16(wr[0], wr[1]));
      Store16(wG + i, Narrow16(wg[0], wg[1]));
      Store16(wB + i, Narrow16(wb[0], wb[1]));
    }
    Store16(a.y + i, Narrow16(yv[0], yv[1]));
    Store16(a.cr + i, Narrow16(crv[0], crv[1]));
    Store16(a.cb + i, Narrow16(cbv[0], cbv[1]));
  }
  for (; i < end; ++i) {
    const int r0 = R[i], g0 = G[i], b0 = B[i];
    if (wR) {
      wR[i] = uint16_t((int(int16_t(a.setup[0] + r0)) * a.wb[0]) >> 7);
      wG[i] = uint16_t((int(int16_t(a.setup[1] + g0)) * a.wb[1]) >> 7);
      wB[i] = uint16_t((int(int16_t(a.setup[2] + b0)) * a.wb[2]) >> 7);
    }
    const int r = tR[std::min(r0, a.nTab[0])], g = tG[std::min(g0, a.nTab[1])], b = tB[std::min(b0, a.nTab[2])];
    a.y[i] = uint16_t((50 * r + 64 * g + 14 * b) >> 7);
    a.cr[i] = int16_t((90 * r - 76 * g - 14 * b) >> 7);
    a.cb[i] = int16_t((114 * b - 76 * g - 38 * r) >> 7);
  }
}

// The same with 16 lanes: gathers of 16 entries and one narrowing
// instruction per stored plane. (GCC 12's AVX-512 headers pass undefined
// source vectors to their builtins, which its flow analysis reports.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
FK_AVX512 inline __m512i Load16u(const uint16_t* p) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
FK_AVX512 inline void Store16x16(uint16_t* p, __m512i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(v));
}
FK_AVX512 inline __m512i Balance512(__m512i v, __m512i s, __m512i k) {
  const __m512i w = _mm512_srai_epi32(_mm512_slli_epi32(_mm512_add_epi32(v, s), 16), 16);
  return _mm512_srai_epi32(_mm512_mullo_epi32(w, k), 7);
}

// With every table entry below 32768, the looked-up red and green of a
// sample share a 32-bit lane as two 16-bit words, and each output is two
// vpmaddwd: (r, g) x (its red and green weights) + (b, 0) x (its blue
// weight, 0). The sums are those of the 32-bit products.
template <bool Words>
FK_AVX512 size_t Pass1Loop512(const Pass1Args& a, size_t begin, size_t end) {
  const uint16_t* R = a.planes;
  const uint16_t* G = a.planes + a.N;
  const uint16_t* B = a.planes + 2 * a.N;
  uint16_t* wR = a.workB;
  uint16_t* wG = wR ? a.workB + a.N : nullptr;
  uint16_t* wB = wR ? a.workB + 2 * a.N : nullptr;
  const __m512i nR = _mm512_set1_epi32(a.nTab[0]), nG = _mm512_set1_epi32(a.nTab[1]),
                nB = _mm512_set1_epi32(a.nTab[2]);
  const __m512i sR = _mm512_set1_epi32(a.setup[0]), sG = _mm512_set1_epi32(a.setup[1]),
                sB = _mm512_set1_epi32(a.setup[2]);
  const __m512i kR = _mm512_set1_epi32(a.wb[0]), kG = _mm512_set1_epi32(a.wb[1]),
                kB = _mm512_set1_epi32(a.wb[2]);
  const __m512i c50 = _mm512_set1_epi32(50), c90 = _mm512_set1_epi32(90), c38 = _mm512_set1_epi32(38),
                c76 = _mm512_set1_epi32(76), c14 = _mm512_set1_epi32(14), c114 = _mm512_set1_epi32(114);
  const __m512i yRG = _mm512_set1_epi32(WordPair(50, 64)), crRG = _mm512_set1_epi32(WordPair(90, -76)),
                cbRG = _mm512_set1_epi32(WordPair(-38, -76)), mc14 = _mm512_set1_epi32(-14);
  size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    const __m512i r0 = Load16u(R + i), g0 = Load16u(G + i), b0 = Load16u(B + i);
    const __m512i r = _mm512_i32gather_epi32(_mm512_min_epi32(r0, nR), a.tab[0], 4);
    const __m512i g = _mm512_i32gather_epi32(_mm512_min_epi32(g0, nG), a.tab[1], 4);
    const __m512i b = _mm512_i32gather_epi32(_mm512_min_epi32(b0, nB), a.tab[2], 4);
    if (wR) {
      Store16x16(wR + i, Balance512(r0, sR, kR));
      Store16x16(wG + i, Balance512(g0, sG, kG));
      Store16x16(wB + i, Balance512(b0, sB, kB));
    }
    __m512i y, cr, cb;
    if constexpr (Words) {
      const __m512i rg = _mm512_or_si512(r, _mm512_slli_epi32(g, 16));
      y = _mm512_add_epi32(_mm512_madd_epi16(rg, yRG), _mm512_madd_epi16(b, c14));
      cr = _mm512_add_epi32(_mm512_madd_epi16(rg, crRG), _mm512_madd_epi16(b, mc14));
      cb = _mm512_add_epi32(_mm512_madd_epi16(rg, cbRG), _mm512_madd_epi16(b, c114));
    } else {
      const __m512i g76 = _mm512_mullo_epi32(g, c76), b14 = _mm512_mullo_epi32(b, c14);
      y = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(r, c50), _mm512_slli_epi32(g, 6)), b14);
      cr = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(r, c90), g76), b14);
      cb = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(b, c114), g76), _mm512_mullo_epi32(r, c38));
    }
    Store16x16(a.y + i, _mm512_srai_epi32(y, 7));
    Store16x16(reinterpret_cast<uint16_t*>(a.cr + i), _mm512_srai_epi32(cr, 7));
    Store16x16(reinterpret_cast<uint16_t*>(a.cb + i), _mm512_srai_epi32(cb, 7));
  }
  return i;
}

FK_AVX512 void Pass1Avx512(const Pass1Args& a, size_t begin, size_t end) {
  const size_t i = a.words ? Pass1Loop512<true>(a, begin, end) : Pass1Loop512<false>(a, begin, end);
  if (i < end) Pass1Avx2(a, i, end);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---- enhancement ----------------------------------------------------------------

// The divisor as a compile-time constant lets the compiler divide by
// multiplication; the common divisor of the enhancement kernels is 100. The
// body is compiled once per vector level below, and once more for kernels
// whose outer taps are 0 (most levels), which then read three rows and three
// columns instead of five: the sums are the same.
template <int VD, int HD, bool Outer>
__attribute__((always_inline)) inline void EnhanceRowBody(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width,
                                                          const int h[5], const int v[5]) {
  const uint16_t* a = p - 2 * w;
  const uint16_t* b = p - w;
  const uint16_t* c = p + w;
  const uint16_t* d = p + 2 * w;
  const int h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
  const int v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4];
  for (int j = 0; j < width; ++j) {
    int32_t V = v1 * b[j] + v2 * p[j] + v3 * c[j];
    int32_t H = h1 * p[j - 1] + h2 * p[j] + h3 * p[j + 1];
    if constexpr (Outer) {
      V += v0 * a[j] + v4 * d[j];
      H += h0 * p[j - 2] + h4 * p[j + 2];
    }
    o[j] = uint16_t(V / VD + H / HD);
  }
}

// Kernels whose taps share a factor g of 25, 50 or 100 with the divisor of
// 100 (most levels) divide by shifting: V / 100 = (V / g) / (100 / g)
// exactly, and 100 / g is 4, 2 or 1. The shifted sum is rounded toward zero
// as the division rounds. Their taps are symmetric, so the samples either
// side are added before they are weighed.
template <bool Outer>
__attribute__((always_inline)) inline void EnhanceRowShiftBody(uint16_t* o, const uint16_t* p, ptrdiff_t w,
                                                               int width, const int h[5], const int v[5],
                                                               int hs, int vs) {
  const uint16_t* a = p - 2 * w;
  const uint16_t* b = p - w;
  const uint16_t* c = p + w;
  const uint16_t* d = p + 2 * w;
  const int h0 = h[0], h1 = h[1], h2 = h[2];
  const int v0 = v[0], v1 = v[1], v2 = v[2];
  const int32_t hm = (1 << hs) - 1, vm = (1 << vs) - 1;
  for (int j = 0; j < width; ++j) {
    int32_t V = v1 * (b[j] + c[j]) + v2 * p[j];
    int32_t H = h1 * (p[j - 1] + p[j + 1]) + h2 * p[j];
    if constexpr (Outer) {
      V += v0 * (a[j] + d[j]);
      H += h0 * (p[j - 2] + p[j + 2]);
    }
    o[j] = uint16_t(((V + ((V >> 31) & vm)) >> vs) + ((H + ((H >> 31) & hm)) >> hs));
  }
}

using EnhanceShiftFn = void (*)(uint16_t*, const uint16_t*, ptrdiff_t, int, const int*, const int*, int, int);

FK_AVX2 void EnhanceRowShiftAvx2(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width, const int h[5],
                                 const int v[5], int hs, int vs) {
  EnhanceRowShiftBody<true>(o, p, w, width, h, v, hs, vs);
}

FK_AVX512_WIDE void EnhanceRowShiftAvx512(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width,
                                          const int h[5], const int v[5], int hs, int vs) {
  EnhanceRowShiftBody<true>(o, p, w, width, h, v, hs, vs);
}

FK_AVX2 void EnhanceRowShiftInnerAvx2(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width, const int h[5],
                                      const int v[5], int hs, int vs) {
  EnhanceRowShiftBody<false>(o, p, w, width, h, v, hs, vs);
}

FK_AVX512_WIDE void EnhanceRowShiftInnerAvx512(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width,
                                               const int h[5], const int v[5], int hs, int vs) {
  EnhanceRowShiftBody<false>(o, p, w, width, h, v, hs, vs);
}

// The shift s that divides by 100 / g for the largest g of 100, 50 and 25
// that divides every tap, with the taps divided by g into r; -1 when there
// is none, when the taps are not symmetric, or when a sum of taps times
// samples could pass 32 bits (the division's wrapped sum is kept there).
// (It runs for every row: the factors are constants, so the divisions are
// multiplications.)
template <int G>
bool TakeFactor(const int c[5], int r[5]) {
  if (!std::all_of(c, c + 5, [](int t) { return t % G == 0; })) return false;
  for (int k = 0; k < 5; ++k) r[k] = c[k] / G;
  return true;
}
int DivisionShift(const int c[5], int r[5]) {
  if (c[0] != c[4] || c[1] != c[3]) return -1;
  int sum = 0;
  for (int k = 0; k < 5; ++k) sum += std::abs(c[k]);
  if (sum > 32767) return -1;
  return TakeFactor<100>(c, r) ? 0 : TakeFactor<50>(c, r) ? 1 : TakeFactor<25>(c, r) ? 2 : -1;
}

FK_AVX2 void EnhanceRow100Avx2(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width, const int h[5],
                               const int v[5]) {
  EnhanceRowBody<100, 100, true>(o, p, w, width, h, v);
}

FK_AVX512_WIDE void EnhanceRow100Avx512(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width, const int h[5],
                                        const int v[5]) {
  EnhanceRowBody<100, 100, true>(o, p, w, width, h, v);
}

FK_AVX2 void EnhanceRow100InnerAvx2(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width, const int h[5],
                                    const int v[5]) {
  EnhanceRowBody<100, 100, false>(o, p, w, width, h, v);
}

FK_AVX512_WIDE void EnhanceRow100InnerAvx512(uint16_t* o, const uint16_t* p, ptrdiff_t w, int width,
                                             const int h[5], const int v[5]) {
  EnhanceRowBody<100, 100, false>(o, p, w, width, h, v);
}

// ---- second pass of conv --------------------------------------------------------

// Byte shuffles that interleave 16 B, 16 G and 16 R bytes into 48 bytes of
// B, G, R triplets: output block k takes colour c from kShuffle[k][c].
struct Interleave {
  alignas(16) uint8_t m[3][3][16];
  constexpr Interleave() : m{} {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int pos = 16 * k + j;
          m[k][c][j] = pos % 3 == c ? uint8_t(pos / 3) : uint8_t(0x80);
        }
  }
};
constexpr Interleave kInterleave;

// lo, hi: 8 lanes each of signed 16-bit values; the bytes are the values
// clamped to 0 ... 255 (both packs saturate).
FK_AVX2 inline __m128i Bytes16(__m256i lo, __m256i hi) {
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

FK_AVX2 inline __m256i Core(__m256i v, __m256i clip) {
  const __m256i inside = _mm256_cmpgt_epi32(clip, _mm256_abs_epi32(v));
  const __m256i pos = _mm256_cmpgt_epi32(v, _mm256_setzero_si256());
  const __m256i moved = _mm256_blendv_epi8(_mm256_add_epi32(v, clip), _mm256_sub_epi32(v, clip), pos);
  return _mm256_andnot_si256(inside, moved);
}

// Coring with both clips 0 leaves every value as it is; then cr and cb stay
// within 16 bits, |C| and |S| are at most 128, and Y + cb', Y + the green
// term and Y + cr' stay within 16 bits too, so they need no wrapping.
// Colour-difference and chroma gains of 128 leave cr and cb as they are.
template <bool Coring, bool UnitGains>
FK_AVX2 int Pass2Vec(const Pass2Args& a, const uint16_t* yenh, int16_t* cr, int16_t* cb, int W, uint8_t* o) {
  const __m256i Yoff = _mm256_set1_epi32(a.Yoff), Yk = _mm256_set1_epi32(a.Yk), Ck = _mm256_set1_epi32(a.Ck),
                CrK = _mm256_set1_epi32(a.CrK), CbK = _mm256_set1_epi32(a.CbK),
                crClip = _mm256_set1_epi32(a.crClip), cbClip = _mm256_set1_epi32(a.cbClip),
                C = _mm256_set1_epi32(a.C), S = _mm256_set1_epi32(a.S), m190 = _mm256_set1_epi32(-190),
                m520 = _mm256_set1_epi32(-520);
  const __m128i* sh = reinterpret_cast<const __m128i*>(kInterleave.m);
  int x = 0;
  for (; x + 16 <= W; x += 16) {
    __m256i Bv[2], Gv[2], Rv[2], crw[2], cbw[2];
    for (int h = 0; h < 2; ++h) {
      const int j = x + 8 * h;
      const __m256i ye = Load8s(reinterpret_cast<const int16_t*>(yenh + j));
      // t as a signed 16-bit word, then t >> 2.
      const __m256i Y = _mm256_srai_epi32(
          _mm256_slli_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(_mm256_add_epi32(ye, Yoff), Yk), 7), 16), 18);
      __m256i c1 = Load8s(cr + j), c2 = Load8s(cb + j);
      if constexpr (!UnitGains) {
        c1 = Sext16(_mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(c1, CrK), 7), Ck), 7));
        c2 = Sext16(_mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(c2, CbK), 7), Ck), 7));
      }
      if constexpr (Coring) {
        c1 = Core(c1, crClip);
        c2 = Core(c2, cbClip);
      }
      const __m256i crp = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(c1, C), _mm256_mullo_epi32(c2, S)), 9);
      const __m256i cbp = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c2, C), _mm256_mullo_epi32(c1, S)), 9);
      crw[h] = crp;
      cbw[h] = cbp;
      const __m256i gd = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cbp, m190), _mm256_mullo_epi32(crp, m520)), 10);
      Bv[h] = _mm256_add_epi32(Y, cbp);
      Gv[h] = _mm256_add_epi32(Y, gd);
      Rv[h] = _mm256_add_epi32(Y, crp);
      if constexpr (Coring) {
        Bv[h] = Sext16(Bv[h]);
        Gv[h] = Sext16(Gv[h]);
        Rv[h] = Sext16(Rv[h]);
      }
    }
    Store16(cr + x, Narrow16(crw[0], crw[1]));
    Store16(cb + x, Narrow16(cbw[0], cbw[1]));
    const __m128i b = Bytes16(Bv[0], Bv[1]), g = Bytes16(Gv[0], Gv[1]), r = Bytes16(Rv[0], Rv[1]);
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, _mm_load_si128(sh + 3 * k)),
                                                  _mm_shuffle_epi8(g, _mm_load_si128(sh + 3 * k + 1))),
                                     _mm_shuffle_epi8(r, _mm_load_si128(sh + 3 * k + 2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * size_t(x) + 16 * size_t(k)), v);
    }
  }
  return x;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
FK_AVX512 inline __m512i Sext16x16(__m512i v) { return _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16); }

FK_AVX512 inline __m512i Core512(__m512i v, __m512i clip) {
  const __mmask16 inside = _mm512_cmpgt_epi32_mask(clip, _mm512_abs_epi32(v));
  const __mmask16 pos = _mm512_cmpgt_epi32_mask(v, _mm512_setzero_si512());
  const __m512i moved = _mm512_mask_blend_epi32(pos, _mm512_add_epi32(v, clip), _mm512_sub_epi32(v, clip));
  return _mm512_maskz_mov_epi32(__mmask16(~inside), moved);
}

// Pass2Vec with 16 lanes.
template <bool Coring, bool UnitGains>
FK_AVX512 int Pass2Vec512(const Pass2Args& a, const uint16_t* yenh, int16_t* cr, int16_t* cb, int W, uint8_t* o) {
  const __m512i Yoff = _mm512_set1_epi32(a.Yoff), Yk = _mm512_set1_epi32(a.Yk), Ck = _mm512_set1_epi32(a.Ck),
                CrK = _mm512_set1_epi32(a.CrK), CbK = _mm512_set1_epi32(a.CbK),
                crClip = _mm512_set1_epi32(a.crClip), cbClip = _mm512_set1_epi32(a.cbClip),
                C = _mm512_set1_epi32(a.C), S = _mm512_set1_epi32(a.S), m190 = _mm512_set1_epi32(-190),
                m520 = _mm512_set1_epi32(-520);
  // Bytes 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11 of each lane, then zeros.
  const __m512i triplets = _mm512_setr4_epi32(0x01080400, 0x06020905, 0x0B07030A, -1);
  const __m512i gather = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
  int x = 0;
  for (; x + 16 <= W; x += 16) {
    const __m512i ye = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(yenh + x)));
    const __m512i Y = _mm512_srai_epi32(
        _mm512_slli_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(_mm512_add_epi32(ye, Yoff), Yk), 7), 16), 18);
    __m512i c1 = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + x)));
    __m512i c2 = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + x)));
    if constexpr (!UnitGains) {
      c1 = Sext16x16(_mm512_srai_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(c1, CrK), 7), Ck), 7));
      c2 = Sext16x16(_mm512_srai_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(c2, CbK), 7), Ck), 7));
    }
    if constexpr (Coring) {
      c1 = Core512(c1, crClip);
      c2 = Core512(c2, cbClip);
    }
    const __m512i crp = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(c1, C), _mm512_mullo_epi32(c2, S)), 9);
    const __m512i cbp = _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(c2, C), _mm512_mullo_epi32(c1, S)), 9);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + x), _mm512_cvtepi32_epi16(crp));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + x), _mm512_cvtepi32_epi16(cbp));
    const __m512i gd = _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(cbp, m190), _mm512_mullo_epi32(crp, m520)), 10);
    __m512i Bv = _mm512_add_epi32(Y, cbp), Gv = _mm512_add_epi32(Y, gd), Rv = _mm512_add_epi32(Y, crp);
    if constexpr (Coring) {
      Bv = Sext16x16(Bv);
      Gv = Sext16x16(Gv);
      Rv = Sext16x16(Rv);
    }
    // Both packs saturate, so the bytes are the values clamped to 0 ... 255.
    // Each 128-bit lane then holds four pixels' B, G, R and R again; the
    // byte shuffle makes them triplets and the dword permute closes the gaps.
    const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(Bv, Gv), _mm512_packs_epi32(Rv, Rv));
    const __m512i bgr = _mm512_permutexvar_epi32(gather, _mm512_shuffle_epi8(bytes, triplets));
    uint8_t* dst = o + 3 * size_t(x);
    // 48 bytes are this step's; a full store is allowed only when the next
    // step rewrites the 16 bytes after them.
    if (x + 32 <= W)
      _mm512_storeu_si512(dst, bgr);
    else
      _mm512_mask_storeu_epi8(dst, (__mmask64(1) << 48) - 1, bgr);
  }
  return x;
}

// The colour-difference gains of 32 samples in 32 bits, cut to 16 as the
// pass cuts them.
FK_AVX512 inline __m256i GainHalf(__m256i h, __m512i k, __m512i Ck) {
  const __m512i v = _mm512_cvtepi16_epi32(h);
  return _mm512_cvtepi32_epi16(_mm512_srai_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(v, k), 7), Ck), 7));
}
FK_AVX512 inline __m512i Gain32(__m512i c, __m512i k, __m512i Ck) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(GainHalf(_mm512_castsi512_si256(c), k, Ck)),
                            GainHalf(_mm512_extracti64x4_epi64(c, 1), k, Ck), 1);
}
// t as a signed 16-bit word, then t >> 2.
FK_AVX512 inline __m512i Luma(__m512i t) {
  return _mm512_srai_epi32(_mm512_slli_epi32(_mm512_srai_epi32(t, 7), 16), 18);
}
// B, G, R bytes of four samples per 128-bit lane as triplets.
FK_AVX512 inline __m512i Triplets(__m512i Y, __m512i crp, __m512i cbp, __m512i gd, __m512i shuffle) {
  const __m512i b = _mm512_add_epi32(Y, cbp), g = _mm512_add_epi32(Y, gd), r = _mm512_add_epi32(Y, crp);
  return _mm512_shuffle_epi8(_mm512_packus_epi16(_mm512_packs_epi32(b, g), _mm512_packs_epi32(r, r)), shuffle);
}

// Pass2Vec512 without coring, 32 samples a step, for factors that fit in 16
// bits. Every product of the pass is then a sum of two products of 16-bit
// words, made by one vpmaddwd on the samples paired with their partners:
// (Y, offset) x (Yk, Yk), (cr, cb) x (C, -S) and (S, C), (cb', cr') x
// (-190, -520). The sums wrap as the 32-bit products do, and the rotated
// colour differences fit in 16 bits (|C|, |S| <= 128), so the results are
// those of the 16-lane pass. The pairs of the low and the high half of each
// 128-bit lane come out as two vectors, which the narrowing packs put back
// in order; the B, G, R triplets of the two are merged at the end.
template <bool UnitGains>
FK_AVX512 int Pass2Pairs512(const Pass2Args& a, const uint16_t* yenh, int16_t* cr, int16_t* cb, int W, uint8_t* o) {
  const __m512i Yoff = _mm512_set1_epi16(int16_t(a.Yoff)), Yk = _mm512_set1_epi16(int16_t(a.Yk));
  const __m512i toCr = _mm512_set1_epi32(WordPair(a.C, -a.S)), toCb = _mm512_set1_epi32(WordPair(a.S, a.C));
  const __m512i toG = _mm512_set1_epi32(WordPair(-190, -520));
  const __m512i CrK = _mm512_set1_epi32(a.CrK), CbK = _mm512_set1_epi32(a.CbK), Ck = _mm512_set1_epi32(a.Ck);
  const __m512i triplets = _mm512_setr4_epi32(0x01080400, 0x06020905, 0x0B07030A, -1);
  // Twelve bytes of triplets per 128-bit lane in each half: pixels 0-3 of
  // lane 0 in the low half, 4-7 in the high one, 8-11 in the low, ...
  const __m512i first = _mm512_setr_epi32(0, 1, 2, 16, 17, 18, 4, 5, 6, 20, 21, 22, 8, 9, 10, 24);
  const __m512i rest = _mm512_setr_epi32(25, 26, 12, 13, 14, 28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  int x = 0;
  for (; x + 32 <= W; x += 32) {
    const __m512i ye = _mm512_loadu_si512(yenh + x);
    __m512i c1 = _mm512_loadu_si512(cr + x), c2 = _mm512_loadu_si512(cb + x);
    if constexpr (!UnitGains) {
      c1 = Gain32(c1, CrK, Ck);
      c2 = Gain32(c2, CbK, Ck);
    }
    const __m512i Ylo = Luma(_mm512_madd_epi16(_mm512_unpacklo_epi16(ye, Yoff), Yk));
    const __m512i Yhi = Luma(_mm512_madd_epi16(_mm512_unpackhi_epi16(ye, Yoff), Yk));
    const __m512i lo = _mm512_unpacklo_epi16(c1, c2), hi = _mm512_unpackhi_epi16(c1, c2);
    const __m512i crLo = _mm512_srai_epi32(_mm512_madd_epi16(lo, toCr), 9);
    const __m512i crHi = _mm512_srai_epi32(_mm512_madd_epi16(hi, toCr), 9);
    const __m512i cbLo = _mm512_srai_epi32(_mm512_madd_epi16(lo, toCb), 9);
    const __m512i cbHi = _mm512_srai_epi32(_mm512_madd_epi16(hi, toCb), 9);
    const __m512i crw = _mm512_packs_epi32(crLo, crHi), cbw = _mm512_packs_epi32(cbLo, cbHi);
    _mm512_storeu_si512(cr + x, crw);
    _mm512_storeu_si512(cb + x, cbw);
    const __m512i gLo = _mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(cbw, crw), toG), 10);
    const __m512i gHi = _mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(cbw, crw), toG), 10);
    const __m512i bLo = Triplets(Ylo, crLo, cbLo, gLo, triplets), bHi = Triplets(Yhi, crHi, cbHi, gHi, triplets);
    uint8_t* dst = o + 3 * size_t(x);
    _mm512_storeu_si512(dst, _mm512_permutex2var_epi32(bLo, first, bHi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi32(bLo, rest, bHi)));
  }
  return x + Pass2Vec512<false, UnitGains>(a, yenh + x, cr + x, cb + x, W - x, o + 3 * size_t(x));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The samples from x on, one by one.
FK_AVX2 void Pass2Tail(const Pass2Args& a, const uint16_t* yenh, int16_t* cr, int16_t* cb, int x, int W,
                       uint8_t* o) {
  for (; x < W; ++x) {
    const int t = int16_t(((static_cast<int16_t>(yenh[x]) + a.Yoff) * a.Yk) >> 7);
    const int Y = t >> 2;
    int c1 = int16_t((((cr[x] * a.CrK) >> 7) * a.Ck) >> 7);
    int c2 = int16_t((((cb[x] * a.CbK) >> 7) * a.Ck) >> 7);
    auto core = [](int v, int clip) {
      if ((v < 0 ? -v : v) < clip) return 0;
      return v > 0 ? v - clip : v + clip;
    };
    c1 = core(c1, a.crClip);
    c2 = core(c2, a.cbClip);
    const int crp = (c1 * a.C - c2 * a.S) >> 9;
    const int cbp = (c2 * a.C + c1 * a.S) >> 9;
    cr[x] = int16_t(crp);
    cb[x] = int16_t(cbp);
    const int Bv = int16_t(Y + cbp), Gv = int16_t(Y + ((-190 * cbp - 520 * crp) >> 10)), Rv = int16_t(Y + crp);
    uint8_t* q = o + 3 * size_t(x);
    q[0] = uint8_t(std::clamp(Bv, 0, 255));
    q[1] = uint8_t(std::clamp(Gv, 0, 255));
    q[2] = uint8_t(std::clamp(Rv, 0, 255));
  }
}


// ---- FPN gain and offset per pixel (type 9) ----------------------------------------

// The remaining samples of a row, by the rule itself.
inline void FpnGxTail(uint16_t* d, const uint16_t* s, const uint16_t* gain, const int16_t* off, int c, int cols,
                      int offset, bool clamp) {
  for (; c < cols; ++c)
    d[c] = FpnOffsetGainFilterGx::Word(pixel::FpnGainOffset(s[c], gain[c], off[c], offset), clamp);
}

// trunc(g x v / 512) in lanes: |v| < 2^17 and g < 2^15 (the filter keeps 15
// bits of gain) keep g x |v| below 2^32, so the unsigned product is exact and
// the sign goes back on after.
FK_AVX2 inline __m256i FpnGx8(__m256i s, __m256i g, __m256i o, __m256i off, bool clamp) {
  const __m256i v = _mm256_add_epi32(s, o);
  const __m256i q = _mm256_srli_epi32(_mm256_mullo_epi32(g, _mm256_abs_epi32(v)), 9);
  __m256i d = _mm256_add_epi32(off, _mm256_sign_epi32(q, v));
  if (clamp) d = _mm256_min_epi32(_mm256_max_epi32(d, _mm256_setzero_si256()), _mm256_set1_epi32(1023));
  return d;
}

FK_AVX2 void FpnGxRowAvx2(uint16_t* d, const uint16_t* s, const uint16_t* gain, const int16_t* off, int cols,
                          int offset, bool clamp) {
  const __m256i base = _mm256_set1_epi32(offset);
  int c = 0;
  for (; c + 16 <= cols; c += 16) {
    const __m256i a = FpnGx8(Load8u(s + c), Load8u(gain + c), Load8s(off + c), base, clamp);
    const __m256i b = FpnGx8(Load8u(s + c + 8), Load8u(gain + c + 8), Load8s(off + c + 8), base, clamp);
    Store16(d + c, Narrow16(a, b));
  }
  FpnGxTail(d, s, gain, off, c, cols, offset, clamp);
}

// The 512-bit conversions start from an undefined register, which GCC
// takes for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
FK_AVX512 void FpnGxRowAvx512(uint16_t* d, const uint16_t* s, const uint16_t* gain, const int16_t* off, int cols,
                              int offset, bool clamp) {
  const __m512i base = _mm512_set1_epi32(offset), zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(1023);
  int c = 0;
  for (; c + 16 <= cols; c += 16) {
    const __m512i sv = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c)));
    const __m512i gv = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain + c)));
    const __m512i ov = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(off + c)));
    const __m512i v = _mm512_add_epi32(sv, ov);
    const __m512i q = _mm512_srli_epi32(_mm512_mullo_epi32(gv, _mm512_abs_epi32(v)), 9);
    __m512i r = _mm512_add_epi32(base, _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(v, zero), zero, q));
    if (clamp) r = _mm512_min_epi32(_mm512_max_epi32(r, zero), top);
    // The low 16 bits of each lane, as the plain loop's cast keeps them.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + c), _mm512_cvtepi32_epi16(r));
  }
  FpnGxTail(d, s, gain, off, c, cols, offset, clamp);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---- quad-head placement of 12-bit runs ---------------------------------------------

// Sixteen 12-bit samples (24 bytes, most significant bit first) as 16-bit
// lanes, shifted down by `shift`; reads only the 24 bytes.
FK_AVX2 inline __m256i Unpack12x16(const uint8_t* b, __m128i evenShift, __m128i oddShift) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8));
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  // Each sample's two bytes as a little-endian word: even samples take
  // bytes 3j, 3j+1 (high nibble first), odd ones 3j+1, 3j+2.
  const __m256i shuf = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                        5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  const __m256i w = _mm256_shuffle_epi8(v, shuf);
  const __m256i even = _mm256_srl_epi16(w, evenShift);
  const __m256i odd = _mm256_srl_epi16(_mm256_and_si256(w, _mm256_set1_epi16(0x0FFF)), oddShift);
  return _mm256_blend_epi16(even, odd, 0xAA);
}

// r[k] holds eight 32-bit values; afterwards r[j] holds element j of each.
FK_AVX2 inline void Transpose8x32(__m256i r[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

FK_AVX2 size_t VqQuad12Avx2(uint16_t* dst, const uint8_t* src, const uint32_t* const quad[4], size_t pairs,
                            size_t groups, size_t W, int shift) {
  const size_t wide = pairs / 8 * 8;
  const __m128i es = _mm_cvtsi32_si128(4 + shift), os = _mm_cvtsi32_si128(shift);
  const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,  //
                                           14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  // Eight neighbouring column pairs at a time, one group of rows after the
  // other, so that every row segment is written whole.
  for (size_t e = 0; e < groups; ++e)
    for (size_t i = 0; i < wide; i += 8)
      for (int q = 0; q < 4; ++q) {
        __m256i r[8];
        for (int k = 0; k < 8; ++k) r[k] = Unpack12x16(src + ((groups * (i + k) + e) * 4 + size_t(q)) * 24, es, os);
        Transpose8x32(r);
        const bool up = q & 1, swap = q >= 2;
        // The left half runs leftwards: its lowest address is the eighth pair.
        uint16_t* base = dst + quad[q][groups * (i + (swap ? 7 : 0)) + e];
        for (int row = 0; row < 8; ++row) {
          __m256i v = r[row];
          if (swap) v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
          Store16(base + size_t(up ? 7 - row : row) * W, v);
        }
      }
  return wide;
}

}  // namespace

bool Enabled() { return C5281Fc::UseFastPath() && Level() >= 2; }

int MaxLevel() { return CpuLevel(); }
void LimitLevel(int level) { g_maxLevel.store(level, std::memory_order_relaxed); }

GainOp GainOp::Make(int64_t g, int64_t den) {
  GainOp op;
  op.g = g;
  op.den = den;
  if (den == 0) return op;  // no fast form; the caller never passes 0
  if (g == 0 || (g > 0) != (den > 0)) {
    op.zero = true;
    op.exact = true;
    return op;
  }
  const uint64_t G = uint64_t(g > 0 ? g : -g), D = uint64_t(den > 0 ? den : -den);
  if (G >= (uint64_t(1) << 40) || D >= (uint64_t(1) << 40)) return op;
  // Every d at or above T saturates; below it the multiply and shift are
  // exact when 2^S exceeds T x (D - 1).
  uint64_t T = (2047 * D + G - 1) / G;
  if (T > 65535) T = 65535;
  int S = 0;
  while (S < 32 && (uint64_t(1) << S) <= T * (D - 1)) ++S;
  if (S >= 32) return op;
  const uint64_t M = ((G << S) + D - 1) / D;
  if (M >= (uint64_t(1) << 32) || T * M >= (uint64_t(1) << 32)) return op;
  op.T = uint32_t(T);
  op.M = uint32_t(M);
  op.S = S;
  op.exact = true;
  return op;
}

uint16_t GainOp::Apply(uint16_t d) const {
  const int64_t v = int64_t(d) * g / den;
  return uint16_t(std::clamp<int64_t>(v, 0, 2047));
}

bool DemosaicRows(const BayerFC& b, uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb,
                  const GainOp* gains) {
  if (!Enabled() || w <= 0) return false;
  if (gains)
    for (int c = 0; c < 3; ++c)
      if (!gains[c].exact) return false;
  return DemosaicAvx2(b, dst, x0, y0, w, h, ya, yb, gains);
}

bool FpnOffsetGainRow(uint16_t* d, const uint16_t* s, const uint16_t* off, const uint16_t* gain, int cols,
                      int base) {
  if (!Enabled()) return false;
  if (Level() >= 3)
    FpnOffsetGainRowAvx512(d, s, off, gain, cols, base);
  else
    FpnOffsetGainRowAvx2(d, s, off, gain, cols, base);
  return true;
}

bool FpnDarkBrightRow(uint16_t* d, const uint16_t* s, const uint16_t* dark, const uint16_t* bright, int cols,
                      const int low[2], const int high[2]) {
  if (!Enabled()) return false;
  FpnDarkBrightRowAvx2(d, s, dark, bright, cols, low, high);
  return true;
}

bool GainRow(uint16_t* dst, const uint16_t* src, size_t n, const GainOp& op) {
  if (!Enabled() || !op.exact) return false;
  GainRowAvx2(dst, src, n, op);
  return true;
}

bool Pass1(const Pass1Args& a, size_t begin, size_t end) {
  if (!Enabled()) return false;
  for (int c = 0; c < 3; ++c)
    if (a.nTab[c] < 0) return false;
  if (Level() >= 3)
    Pass1Avx512(a, begin, end);
  else
    Pass1Avx2(a, begin, end);
  return true;
}

bool EnhanceRow(uint16_t* out, const uint16_t* p, ptrdiff_t stride, int width, const int h[5],
                const int v[5], int hd, int vd) {
  if (!Enabled() || hd != 100 || vd != 100) return false;
  const bool outer = h[0] != 0 || h[4] != 0 || v[0] != 0 || v[4] != 0;
  int hr[5], vr[5];
  const int hs = DivisionShift(h, hr), vs = DivisionShift(v, vr);
  if (hs >= 0 && vs >= 0) {
    const EnhanceShiftFn fn = Level() >= 3 ? (outer ? EnhanceRowShiftAvx512 : EnhanceRowShiftInnerAvx512)
                                           : (outer ? EnhanceRowShiftAvx2 : EnhanceRowShiftInnerAvx2);
    fn(out, p, stride, width, hr, vr, hs, vs);
    return true;
  }
  if (Level() >= 3)
    (outer ? EnhanceRow100Avx512 : EnhanceRow100InnerAvx512)(out, p, stride, width, h, v);
  else
    (outer ? EnhanceRow100Avx2 : EnhanceRow100InnerAvx2)(out, p, stride, width, h, v);
  return true;
}

bool Pass2Row(const Pass2Args& a, const uint16_t* yenh, int16_t* cr, int16_t* cb, int W, uint8_t* o) {
  if (!Enabled()) return false;
  const bool coring = a.crClip != 0 || a.cbClip != 0;
  const bool unit = a.CrK == 128 && a.CbK == 128 && a.Ck == 128;
  auto word = [](int v) { return v >= INT16_MIN && v <= INT16_MAX; };
  const bool pairs = !coring && word(a.Yoff) && word(a.Yk) && std::abs(a.C) <= 128 && std::abs(a.S) <= 128;
  int x;
  if (Level() >= 3)
    x = coring  ? (unit ? Pass2Vec512<true, true>(a, yenh, cr, cb, W, o) : Pass2Vec512<true, false>(a, yenh, cr, cb, W, o))
        : pairs ? (unit ? Pass2Pairs512<true>(a, yenh, cr, cb, W, o) : Pass2Pairs512<false>(a, yenh, cr, cb, W, o))
                : (unit ? Pass2Vec512<false, true>(a, yenh, cr, cb, W, o) : Pass2Vec512<false, false>(a, yenh, cr, cb, W, o));
  else
    x = coring ? (unit ? Pass2Vec<true, true>(a, yenh, cr, cb, W, o) : Pass2Vec<true, false>(a, yenh, cr, cb, W, o))
               : (unit ? Pass2Vec<false, true>(a, yenh, cr, cb, W, o) : Pass2Vec<false, false>(a, yenh, cr, cb, W, o));
  Pass2Tail(a, yenh, cr, cb, x, W, o);
  return true;
}

bool FpnGxRow(uint16_t* d, const uint16_t* s, const uint16_t* gain, const int16_t* off, int cols, int offset,
              bool clamp) {
  if (!Enabled()) return false;
  if (Level() >= 3)
    FpnGxRowAvx512(d, s, gain, off, cols, offset, clamp);
  else
    FpnGxRowAvx2(d, s, gain, off, cols, offset, clamp);
  return true;
}

size_t VqQuad12(uint16_t* dst, const uint8_t* src, const uint32_t* const quad[4], size_t pairs, size_t groups,
                size_t W, int shift) {
  if (!Enabled() || (shift != 0 && shift != 2)) return 0;
  return VqQuad12Avx2(dst, src, quad, pairs, groups, W, shift);
}

}  // namespace fastk
