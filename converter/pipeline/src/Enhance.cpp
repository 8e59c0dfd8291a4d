/*
 * Filters a plane with a five-tap row kernel and a five-tap column kernel and adds the two
 * quotients. SetLevel loads one kernel into both directions, and ApplyRows runs them, through the
 * vector code where that accepts the row. The tables must be sized before a level is set, because
 * setting one never grows them. The source is borrowed and needs two readable rows above and below
 * the rows processed.
 */
#include "pipeline/Enhance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "FastKernels.h"
#include "TraceFormat.h"

namespace {
// A short list leaves the remaining coefficients as they were and a long one is cut; the divisor
// is replaced either way.
void Fill(MatrixFilter::filter& f, const std::vector<int32_t>& list, int32_t divisor) {
  const size_t n = std::min(list.size(), f.coef.size());
  std::copy(list.begin(), list.begin() + ptrdiff_t(n), f.coef.begin());
  f.divisor = divisor;
}
}  // namespace

void CEnhance::SetCoef1(const std::vector<int32_t>& list, int32_t divisor) { Fill(horz, list, divisor); }
void CEnhance::SetCoef2(const std::vector<int32_t>& list, int32_t divisor) { Fill(vert, list, divisor); }

void CEnhance::SetPlane(const uint16_t* s, int w, int h) {
  src = s;
  width = w;
  height = h;
}

void CEnhance::SizeTables(int n) {
  // Resizing keeps the coefficients of the level already set.
  horz.coef.resize(size_t(n), 0);
  vert.coef.resize(size_t(n), 0);
}

void CEnhance::Apply(uint16_t* dst) const {
  const auto t0 = std::chrono::steady_clock::now();
  ApplyRows(dst, 0, height);
  fctrace::Tracef("Enhance calc time = %d\n",
                  int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                          .count()));
}

// Handles rows ra up to but not including rb. dst must not overlap src, since later rows still
// read the unfiltered rows above them.
void CEnhance::ApplyRows(uint16_t* dst, int ra, int rb) const {
  int h[5] = {}, v[5] = {};
  for (int k = 0; k < 5; ++k) {
    if (size_t(k) < horz.coef.size()) h[k] = int16_t(horz.coef[size_t(k)]);
    if (size_t(k) < vert.coef.size()) v[k] = int16_t(vert.coef[size_t(k)]);
  }
  const int hd = int16_t(horz.divisor), vd = int16_t(vert.divisor);
  const ptrdiff_t w = width;
  for (int c = ra; c < rb; ++c) {
    const uint16_t* p = src + ptrdiff_t(c) * w;
    uint16_t* o = dst + size_t(c) * width;
    // True means the row is already written; otherwise the plain loop below computes it.
    if (fastk::EnhanceRow(o, p, w, width, h, v, hd, vd)) continue;
    for (int j = 0; j < width; ++j) {
      const uint16_t* q = p + j;
      const int32_t V = v[0] * q[-2 * w] + v[1] * q[-w] + v[2] * q[0] + v[3] * q[w] + v[4] * q[2 * w];
      const int32_t H = h[0] * q[-2] + h[1] * q[-1] + h[2] * q[0] + h[3] * q[1] + h[4] * q[2];
      // A zero divisor contributes nothing rather than trapping.
      const int32_t a = vd ? V / vd : 0;
      const int32_t b = hd ? H / hd : 0;
      o[j] = uint16_t(a + b);
    }
  }
}

void T3QxEnhance::SetLevel(int k) {
  kind = k;
  // Each kernel sums to 50, so the two directions over 100 keep flat areas unchanged. At level 1,
  // a sample of 300 among neighbours of 200 gives 200 + 200 = 400.
  static const int32_t kKernels[8][5] = {
      {0, 0, 50, 0, 0},         {0, -25, 100, -25, 0}, {-25, -50, 200, -50, -25},
      {5, 10, 20, 10, 5},       {0, 10, 30, 10, 0},    {0, -10, 70, -10, 0},
      {-10, -20, 110, -20, -10}, {-25, -50, 200, -50, -25}};
  SelectKernel(kKernels, int(std::size(kKernels)), k);
}

void CEnhance::SelectKernel(const int32_t (*kernels)[5], int n, int k) {
  if (k < 0 || k >= n) {
    // An empty list sets only the divisor, so the old coefficients must be zeroed separately.
    SetCoef1({}, 100);
    SetCoef2({}, 100);
    std::fill(horz.coef.begin(), horz.coef.end(), 0);
    std::fill(vert.coef.begin(), vert.coef.end(), 0);
    return;
  }
  const std::vector<int32_t> list(kernels[k], kernels[k] + 5);
  SetCoef1(list, 100);
  SetCoef2(list, 100);
}
