// Vectorised inner loops of the pipeline stages: AVX2, with AVX-512 for some
// where the processor has it; the level is read once per process. Every
// kernel gives the same bytes as the plain loop it replaces; a kernel answers
// false when it does not apply and the caller runs the plain loop instead.
#pragma once

#include <cstddef>
#include <cstdint>

class BayerFC;

namespace fastk {

// True when the processor has AVX2 and C5281Fc::UseFastPath() is on.
bool Enabled();
// The widest vector level the processor offers (0, 2 AVX2, 3 AVX-512), and a
// cap on the level used (for tests of the narrower kernels).
int MaxLevel();
void LimitLevel(int level);

// trunc(d x g / den) clamped to 0 ... 2047 for every 16-bit d, as a multiply
// and shift exact over the range that does not saturate.
struct GainOp {
  static GainOp Make(int64_t g, int64_t den);
  uint16_t Apply(uint16_t d) const;
  bool zero = false;    // every result is 0
  bool exact = false;   // T, M, S are valid
  uint32_t T = 0, M = 0;
  int S = 0;
  int64_t g = 1, den = 1;
};

// Rows [ya, yb) of BayerFC::ApplyRows; with gains (three, R G B) the
// samples are gained as they are written.
bool DemosaicRows(const BayerFC& b, uint16_t* dst, int x0, int y0, int w, int h, int ya, int yb,
                  const GainOp* gains);

// One row of the type-6 FPN filter: d = max(0, base + ((int16(off + s) x gain) >> 9)).
bool FpnOffsetGainRow(uint16_t* d, const uint16_t* s, const uint16_t* off, const uint16_t* gain, int cols,
                      int base);

// One row of the type-1 FPN filter; low and high are the values of the row's
// even and odd columns.
bool FpnDarkBrightRow(uint16_t* d, const uint16_t* s, const uint16_t* dark, const uint16_t* bright, int cols,
                      const int low[2], const int high[2]);

// dst[i] = op(src[i]) for n samples.
bool GainRow(uint16_t* dst, const uint16_t* src, size_t n, const GainOp& op);

// The first pass of the Qx conv over samples [a, b) of the window.
struct Pass1Args {
  const uint16_t* planes;  // R, G, B planes of N samples
  size_t N;
  const int32_t* tab[3];   // tone tables widened to 32 bits
  int nTab[3];             // last valid index of each table
  int setup[3];
  int wb[3];
  uint16_t* workB;         // three planes of N; null to leave them out
  uint16_t* y;             // luminance, N
  int16_t* cr;
  int16_t* cb;
  bool words;              // every table entry is below 32768
};
bool Pass1(const Pass1Args& a, size_t begin, size_t end);

// One row of CEnhance::ApplyRows: p points at the row in the source plane.
bool EnhanceRow(uint16_t* out, const uint16_t* p, ptrdiff_t stride, int width, const int h[5],
                const int v[5], int hd, int vd);

// The second pass of the Qx conv over one row of W samples; B, G, R bytes
// go to o (3 x W, packed) and the rotated colour differences back to cr, cb.
struct Pass2Args {
  int Yoff, Yk, Ck, CrK, CbK, crClip, cbClip, C, S;
};
bool Pass2Row(const Pass2Args& a, const uint16_t* yenh, int16_t* cr, int16_t* cb, int W,
              uint8_t* o);

// One row of the type-9 FPN filter: offset + trunc(gain x (s + off) / 512),
// clamped to 0 ... 1023 when clamp is set, else cut to 16 bits.
bool FpnGxRow(uint16_t* d, const uint16_t* s, const uint16_t* gain, const int16_t* off, int cols, int offset,
              bool clamp);

// Quad-head placement of a 12-bit frame for the column pairs [0, p) of each
// quadrant, p the largest multiple of 8 not above `pairs`; returns p (0 when
// nothing was done). quad[q][groups x pair + group] is the top-left sample
// of each 2 x 8 block, as C5281Vq4Fc builds it.
size_t VqQuad12(uint16_t* dst, const uint8_t* src, const uint32_t* const quad[4], size_t pairs, size_t groups,
                size_t W, int shift);

}  // namespace fastk
