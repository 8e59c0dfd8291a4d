/*
 * Turns a raw mosaic of 16-bit samples into three separate colour planes, and smooths a single
 * plane with a small weighted average. Both are 3 x 3 convolutions on source memory that is held
 * by pointer, so it has to outlive the filter and be readable one sample beyond the filtered area.
 * For the mosaic, the position within the 2 x 2 cell picks one of four kernels per output plane.
 * Init loads a default set, and the two free functions at the end replace it, so they have to run
 * after Init.
 */
#include "pipeline/BayerFC.h"

#include <cstring>

#include "FastKernels.h"
#include "pipeline/C5281Fc.h"

void BayerFC::ClearKernels() { std::memset(kernels, 0, sizeof kernels); }

// Weights are in 64ths, because ApplyRowsPlain shifts the sum right by 6. Phase k is 2 * row
// parity + column parity, with red at 0, green at 1 and 2, and blue at 3. A nonzero convClass
// interpolates the missing colours from neighbours; otherwise just the centre tap is used.
bool BayerFC::Init(const uint16_t* src_, int stride_, int rows_, int convClass, bool colour) {
  src = src_;
  stride = stride_;
  rows = rows_;
  ClearKernels();
  auto centre = [&](int c, int k, int v) { kernels[c][k][1][1] = int16_t(v); };
  if (convClass != 0) {
    // R
    centre(0, 0, 63);
    // The interpolating taps add up to 64 (2 x 32 or 4 x 16), which keeps the level of a flat
    // area. A lone centre weight of 63 scales by 63/64 instead: 1023 becomes 64449 >> 6 = 1007.
    kernels[0][1][1][0] = kernels[0][1][1][2] = 32;
    kernels[0][2][0][1] = kernels[0][2][2][1] = 32;
    kernels[0][3][0][0] = kernels[0][3][0][2] = kernels[0][3][2][0] = kernels[0][3][2][2] = 16;
    // G
    for (int k : {0, 3})
      kernels[1][k][0][1] = kernels[1][k][2][1] = kernels[1][k][1][0] = kernels[1][k][1][2] = 16;
    centre(1, 1, 63);
    centre(1, 2, 63);
    // B
    kernels[2][0][0][0] = kernels[2][0][0][2] = kernels[2][0][2][0] = kernels[2][0][2][2] = 16;
    kernels[2][1][0][1] = kernels[2][1][2][1] = 32;
    kernels[2][2][1][0] = kernels[2][2][1][2] = 32;
    centre(2, 3, 63);
  } else if (colour) {
    // Each site feeds the plane of its own colour, and the other two planes get 0 there.
    centre(0, 0, 63);
    centre(1, 1, 63);
    centre(1, 2, 63);
    centre(2, 3, 63);
  } else {
    // The three planes get the same value at each site, so the result is grey.
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k) centre(c, k, 63);
  }
  return true;
}

void BayerFC::Apply(uint16_t* dst, int x0, int y0, int w, int h) const {
  ApplyRows(dst, x0, y0, w, h, 0, h);
}

// ya and yb count rows inside the window, and dst points to the window's start whatever the band,
// so bands of one window can be filled by separate calls.
void BayerFC::ApplyRows(uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb) const {
  if (!fastk::DemosaicRows(*this, dst, x0, y0, w, h, ya, yb, nullptr))
    ApplyRowsPlain(dst, x0, y0, w, h, ya, yb);
}

void BayerFC::ApplyRowsPlain(uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb) const {
  const size_t plane = size_t(w) * h;
  for (int yy = ya; yy < yb; ++yy) {
    const int y = y0 + yy;
    // The added 2 and second remainder keep the parity at 0 or 1 for negative coordinates: -1 % 2
    // is -1 in C++, which becomes 1 here.
    const int py = ((y + phaseY) % 2 + 2) % 2;
    const uint16_t* centreRow = src + ptrdiff_t(y) * stride;
    uint16_t* outR = dst + size_t(yy) * w;
    for (int xx = 0; xx < w; ++xx) {
      const int x = x0 + xx;
      const int k = 2 * py + (((x + phaseX) % 2 + 2) % 2);
      const uint16_t* p = centreRow + x;
      const int a0 = p[-stride - 1], a1 = p[-stride], a2 = p[-stride + 1];
      const int b0 = p[-1], b1 = p[0], b2 = p[1];
      const int c0 = p[stride - 1], c1 = p[stride], c2 = p[stride + 1];
      for (int c = 0; c < 3; ++c) {
        const int16_t(*K)[4] = kernels[c][k];
        const int32_t s = K[0][0] * a0 + K[0][1] * a1 + K[0][2] * a2 + K[1][0] * b0 +
                          K[1][1] * b1 + K[1][2] * b2 + K[2][0] * c0 + K[2][1] * c1 +
                          K[2][2] * c2;
        outR[c * plane + xx] = uint16_t(s >> 6);
      }
    }
  }
}

bool LPF::Init(const uint16_t* src_, int cols_, int rows_) {
  src = src_;
  cols = cols_;
  rows = rows_;
  // The weights add up to 8, the same as the divisor, so a flat area of 100 gives 800 / 8 = 100.
  divisor = 8;
  std::memset(kernel, 0, sizeof kernel);
  kernel[0][1] = 1;
  kernel[1][0] = 1;
  kernel[1][1] = 4;
  kernel[1][2] = 1;
  kernel[2][1] = 1;
  return true;
}

void LPF::Apply(uint16_t* dst) const { ApplyRows(dst, 0, rows); }

void LPF::ApplyRows(uint16_t* dst, int ra, int rb) const {
  if (C5281Fc::UseFastPath())
    ApplyFast(dst, ra, rb);
  else
    ApplyPlain(dst, ra, rb);
}

void LPF::ApplyPlain(uint16_t* dst, int ra, int rb) const {
  const ptrdiff_t s = cols;
  if (rb < 0) rb = rows;
  for (int r = ra; r < rb; ++r)
    for (int c = 0; c < cols; ++c) {
      // Rows lie cols apart with no padding, so the left neighbour of column 0 is the last sample
      // of the row above. The reads reach cols + 1 samples before the frame and after it, and the
      // source buffer has to cover both.
      const uint16_t* p = src + ptrdiff_t(r) * s + c;
      int64_t sum = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += int64_t(kernel[i][j]) * p[(i - 1) * s + (j - 1)];
      dst[size_t(r) * cols + c] = uint16_t(sum / divisor);
    }
}

void LPF::ApplyFast(uint16_t* dst, int ra, int rb) const {
  if (rb < 0) rb = rows;
  // Sums of nine weighted 16-bit samples with weights below 2^15 fit 32 bits
  // for the kernels this filter holds; the quotient is the same.
  const ptrdiff_t s = cols;
  const int k00 = kernel[0][0], k01 = kernel[0][1], k02 = kernel[0][2];
  const int k10 = kernel[1][0], k11 = kernel[1][1], k12 = kernel[1][2];
  const int k20 = kernel[2][0], k21 = kernel[2][1], k22 = kernel[2][2];
  const int d = divisor;
  for (int r = ra; r < rb; ++r) {
    const uint16_t* p = src + ptrdiff_t(r) * s;
    const uint16_t* a = p - s;
    const uint16_t* b = p + s;
    uint16_t* o = dst + size_t(r) * cols;
    for (int c = 0; c < cols; ++c) {
      const int64_t sum = int64_t(k00 * a[c - 1] + k01 * a[c] + k02 * a[c + 1] + k10 * p[c - 1] +
                                  k11 * p[c] + k12 * p[c + 1]) +
                          int64_t(k20 * b[c - 1] + k21 * b[c] + k22 * b[c + 1]);
      o[c] = uint16_t(sum / d);
    }
  }
}

namespace {
// Colour of the site of cell phase k: 0 red, 1 green, 2 blue.
int SiteColour(int k) { return k == 0 ? 0 : (k == 3 ? 2 : 1); }
}  // namespace

// w holds four phase weights per output plane, in 64ths. Flipping bit 0 of k gives the phase one
// column away, and flipping bit 1 the phase one row away: for k = 1 the right, lower and
// lower-right taps have phases 0, 3 and 2.
void SetCellWeights(BayerFC& bayer, const int8_t w[12], int convClass) {
  bayer.ClearKernels();
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      if (convClass == 0) {
        bayer.kernels[c][k][1][1] = w[4 * c + k];
        continue;
      }
      // Taps: the pixel, right, below, below-right; each weighted by its own phase.
      const int kr = k ^ 1, kb = k ^ 2, kbr = k ^ 3;
      bayer.kernels[c][k][1][1] = w[4 * c + k];
      bayer.kernels[c][k][1][2] = w[4 * c + kr];
      bayer.kernels[c][k][2][1] = w[4 * c + kb];
      bayer.kernels[c][k][2][2] = w[4 * c + kbr];
    }
}

void SetColourMatrix(BayerFC& bayer, const int16_t m[9], int convClass) {
  bayer.ClearKernels();
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      if (convClass == 0) {
        // A weight of 64 passes the sample unchanged, so the matrix has no effect in this class.
        bayer.kernels[c][k][1][1] = 64;
        continue;
      }
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // The tap's weight follows the colour of the site under it. For k = 0 the corners give
          // phase 3, blue, and the left and right taps phase 1, green. The division by 128
          // truncates towards zero, so 2048 becomes 16 and 127 becomes 0.
          const int kt = k ^ ((i == 1 ? 0 : 2) | (j == 1 ? 0 : 1));
          bayer.kernels[c][k][i][j] = int16_t(m[3 * c + SiteColour(kt)] / 128);
        }
    }
}
