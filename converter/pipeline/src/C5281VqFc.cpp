/*
 * Unpacks streams of 8, 10 or 12-bit samples into 16-bit frames for three kinds of head, picked by
 * number in the factory at the end. Construction stores the frame size and depths and fills the
 * lookup and placement tables; Decompress then relies on them, so a change of size or depth needs
 * the tables rebuilt. One head keeps the stream order, while the other two write quadrants
 * outwards from the frame's centre. Elapsed time goes to the trace.
 */
#include "pipeline/C5281VqFc.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "FastKernels.h"
#include "TraceFormat.h"
#include "pipeline/PixelRules.h"

namespace {
using Clock = std::chrono::steady_clock;
// steady_clock does not jump when the system time is set, so the difference stays meaningful.
double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
// Four 10-bit samples from five consecutive bytes.
inline void Four10(uint16_t* o, const uint8_t* b) { pixel::Unpack10(b[0], b[1], b[2], b[3], b[4], o); }
// Two 12-bit samples from three consecutive bytes.
inline void Two12(uint16_t* o, const uint8_t* b) { pixel::Unpack12(b[0], b[1], b[2], o); }
}  // namespace

// The lookup table is left unfilled here. The derived constructors call BuildTables themselves,
// because a call from this constructor could not reach a derived version.
C5281VqFc::C5281VqFc(int bits_, uint16_t w, uint16_t h, int outDepth_, uint16_t readout)
    : bits(bits_), outDepth(outDepth_), readoutWord(readout) {
  width = w;
  height = h;
}

// The size is rounded down: five 10-bit samples give 25 / 4 = 6 bytes. Unsupported depths give 0.
uint32_t C5281VqFc::PackedBytes(int b, size_t n) {
  switch (b) {
    case 8: return uint32_t(n);
    case 10: return uint32_t(n * 5 / 4);
    case 12: return uint32_t(n * 3 / 2);
    default: return 0;
  }
}

uint32_t C5281VqFc::GetPackedSize() const { return PackedBytes(bits, Count()); }

// The table gets one entry per possible code, so an unpacked sample can index it directly. For
// 12-bit input with another output depth, two bits are dropped and 4095 becomes 1023. Unsupported
// depths leave it empty, which C5281Vq4Fc::Decompress detects by its size.
void C5281VqFc::BuildTables() {
  lut.clear();
  if (bits == 8) {
    lut.resize(256);
    for (uint32_t v = 0; v < 256; ++v) lut[v] = pixel::Vq8To10(v);
  } else if (bits == 10) {
    lut.resize(1024);
    for (int v = 0; v < 1024; ++v) lut[v] = uint16_t(v);
  } else if (bits == 12) {
    lut.resize(4096);
    for (int v = 0; v < 4096; ++v) lut[v] = uint16_t(outDepth == 12 ? v : v >> 2);
  }
}

bool C5281VqFc::Unpack8(uint16_t* dst, const uint8_t* src) const {
  const size_t n = Count();
  for (size_t k = 0; k < n; ++k) dst[k] = src[k];
  return true;
}

bool C5281VqFc::Unpack10(uint16_t* dst, const uint8_t* src) const {
  const size_t n = Count();
  size_t k = 0;
  for (; k + 4 <= n; k += 4, src += 5) Four10(dst + k, src);
  // A partial group at the end reads only the bytes it needs.
  if (k < n) {
    uint8_t b[5] = {0, 0, 0, 0, 0};
    // PackedBytes sets how many bytes are left. With n = 5 that is 6 - 5 = 1, and the other four
    // bytes of b stay zero.
    const size_t rest = PackedBytes(10, n) - (k / 4) * 5;
    for (size_t i = 0; i < rest && i < 5; ++i) b[i] = src[i];
    uint16_t o[4];
    Four10(o, b);
    for (size_t i = 0; k < n; ++k, ++i) dst[k] = o[i];
  }
  return true;
}

bool C5281VqFc::Unpack12(uint16_t* dst, const uint8_t* src) const {
  const size_t n = Count();
  size_t k = 0;
  for (; k + 2 <= n; k += 2, src += 3) Two12(dst + k, src);
  // A lone last sample has only its first byte.
  if (k < n) {
    // This matches PackedBytes, which rounds down: three samples take 4 bytes, and the first two
    // have used 3 of them.
    uint16_t o[2];
    pixel::Unpack12(src[0], 0, 0, o);
    dst[k] = o[0];
  }
  return true;
}

// Gives raw codes without applying the lookup table; the caller does the mapping.
bool C5281VqFc::UnpackStream(uint16_t* dst, const uint8_t* src) const {
  switch (bits) {
    case 8: return Unpack8(dst, src);
    case 10: return Unpack10(dst, src);
    case 12: return Unpack12(dst, src);
    default: return false;
  }
}

void C5281VqFc::TraceTime(const char* name, double ms) const {
  fctrace::Tracef("%s：計測時間：%f msec\n", name, ms);
}

// ---- quad head ----------------------------------------------------------------

C5281Vq4Fc::C5281Vq4Fc(int b, uint16_t w, uint16_t h, int od, uint16_t r) : C5281VqFc(b, w, h, od, r) {
  BuildTables();
}

// A unit is 64 samples, 16 for each quadrant. quad holds the top-left position of a unit's 2 x 8
// block in each quadrant, and pattern the offsets inside the block. Units run outwards through the
// rows first, then to the next column pair.
void C5281Vq4Fc::BuildTables() {
  C5281VqFc::BuildTables();
  const int64_t W = width, H = height;
  const int64_t pairs = W / 4, n = H / 16;
  // One entry per 64-sample unit: sized from the frame.
  for (auto& q : quad) q.assign(size_t(pairs * n), 0);
  // c0 is the sample at row H / 2, column W / 2. In an 8 x 32 frame it is 132, and unit 3 (i = 1,
  // e = 1) gives 198 for the lower right block and 0 for the upper left.
  const int64_t c0 = W / 2 + H * W / 2;
  for (int64_t i = 0; i < pairs; ++i)
    for (int64_t e = 0; e < n; ++e) {
      const size_t u = size_t(n * i + e);
      const int64_t d = c0 - 2 - 2 * i;
      quad[0][u] = uint32_t(c0 + 2 * i + 8 * W * e);
      quad[1][u] = uint32_t(c0 + 2 * i - 8 * W * (e + 1));
      quad[2][u] = uint32_t(d + 8 * W * e);
      quad[3][u] = uint32_t(d - 8 * W * (e + 1));
    }
  for (int m = 0; m < 16; ++m) {
    // Two samples fill each line. Mirroring the line in the upper half and the column in the left
    // half makes the stream start next to the centre in every quadrant.
    const uint32_t down = uint32_t(m / 2), up = uint32_t(7 - m / 2), col = uint32_t(m % 2);
    pattern[0][m] = down * width + col;
    pattern[1][m] = up * width + col;
    pattern[2][m] = down * width + (1 - col);
    pattern[3][m] = up * width + (1 - col);
  }
}

// Finds where stream sample k goes: k = 83 is unit 1, run 1, sample 3, so the result is quad[1][1]
// + pattern[1][3]. PlaceUnits has to follow the same order.
uint32_t C5281Vq4Fc::Place(size_t k) const {
  const size_t u = k / 64, t = (k % 64) / 16, m = k % 16;
  return quad[t][u] + pattern[t][m];
}

namespace {
// Sixteen stream samples of a run from the packed bytes; returns the bytes used.
template <int Bits>
inline size_t Run16(uint16_t* o, const uint8_t* b) {
  if constexpr (Bits == 8) {
    for (int m = 0; m < 16; ++m) o[m] = b[m];
    return 16;
  } else if constexpr (Bits == 10) {
    for (int g = 0; g < 4; ++g) Four10(o + 4 * g, b + 5 * g);
    return 20;
  } else {
    for (int m = 0; m < 16; m += 2, b += 3) Two12(o + m, b);
    return 24;
  }
}
}  // namespace

template <int Bits>
void C5281Vq4Fc::PlaceUnits(uint16_t* dst, const uint8_t* src) const {
  // Stream and placement in one pass: each run of 16 fills a 2 x 8 block,
  // rows downwards (runs 0 and 2) or upwards (1 and 3), columns swapped in
  // the left half (runs 2 and 3); the pattern tables say the same.
  const size_t units = quad[0].size();
  const uint16_t* t = lut.data();
  // The 10 and 12-bit tables are the identity or a shift: no lookup needed.
  const int shift = (Bits == 12 && outDepth != 12) ? 2 : 0;
  const size_t W = width;
  // Four runs of 16 samples: 64 bytes at 8 bits, 80 at 10 and 96 at 12.
  constexpr size_t kUnitBytes = 4 * size_t(Bits) * 16 / 8;
  // The vector loop places the first column pairs of every quadrant; the
  // units it leaves are those of the remaining pairs.
  size_t donePairs = 0;
  const size_t pairs = W / 4, groups = height / 16;
  if constexpr (Bits == 12) {
    const uint32_t* q4[4] = {quad[0].data(), quad[1].data(), quad[2].data(), quad[3].data()};
    // The test makes sure the tables hold pairs * groups units before they are handed over with
    // those dimensions.
    if (units == pairs * groups) donePairs = fastk::VqQuad12(dst, src, q4, pairs, groups, W, shift);
  }
  uint16_t run[16];
  // Units are stored pair by pair, so skipping donePairs * groups of them resumes at the first
  // column pair not yet placed.
  for (size_t u = donePairs * groups; u < units; ++u) {
    const uint8_t* b = src + u * kUnitBytes;
    for (int q = 0; q < 4; ++q) {
      b += Run16<Bits>(run, b);
      if constexpr (Bits == 8) {
        for (int m = 0; m < 16; ++m) run[m] = t[run[m]];
      } else {
        for (int m = 0; m < 16; ++m) run[m] = uint16_t(run[m] >> shift);
      }
      uint16_t* base = dst + quad[q][u];
      const bool up = q & 1, swap = q >= 2;
      for (int r = 0; r < 8; ++r) {
        uint16_t* d = base + size_t(up ? 7 - r : r) * W;
        d[swap ? 1 : 0] = run[2 * r];
        d[swap ? 0 : 1] = run[2 * r + 1];
      }
    }
  }
}

bool C5281Vq4Fc::Decompress(uint16_t* dst, const uint8_t* src) const {
  const auto t0 = Clock::now();
  // The placement covers the frame only in whole 2 x 8 blocks per quadrant.
  if (width % 4 != 0 || height % 16 != 0) return false;
  // The range test comes first so that the shift is valid. The size test then rejects depths such
  // as 9 or 11, for which no table was built.
  if (bits < 8 || bits > 12 || lut.size() < (size_t(1) << bits)) return false;
  switch (bits) {
    case 8: PlaceUnits<8>(dst, src); break;
    case 10: PlaceUnits<10>(dst, src); break;
    case 12: PlaceUnits<12>(dst, src); break;
    default: return false;
  }
  TraceTime("C5281Vq4Fc::Decompress()", Ms(t0));
  return true;
}

// ---- N2R6 head ---------------------------------------------------------------

C5281Vq2N2R6Fc::C5281Vq2N2R6Fc(int b, uint16_t w, uint16_t h, int od, uint16_t r)
    : C5281VqFc(b, w, h, od, r) {
  BuildTables();
}

bool C5281Vq2N2R6Fc::Decompress(uint16_t* dst, const uint8_t* src) const {
  const auto t0 = Clock::now();
  if (bits != 8 && bits != 10) return false;
  const size_t n = Count();
  // Unpacking goes through a temporary buffer, so the codes are mapped in a separate pass and dst
  // receives just the final values.
  std::vector<uint16_t> tmp(n);
  UnpackStream(tmp.data(), src);
  for (size_t k = 0; k < n; ++k) dst[k] = Map(tmp[k]);
  TraceTime("C5281Vq2N2R6Fc::Decompress()", Ms(t0));
  return true;
}

// ---- D7T2 head ---------------------------------------------------------------

C5281Vq2D7T2Fc::C5281Vq2D7T2Fc(int b, uint16_t w, uint16_t h, int od, uint16_t r)
    : C5281VqFc(b, w, h, od, r) {
  BuildTables();
}

// A table is made for 8-bit input alone, since the 10-bit path stores its samples unmapped.
void C5281Vq2D7T2Fc::BuildTables() {
  lut.clear();
  if (bits != 8) return;
  lut.resize(256);
  // The camera's constants as double values, the arithmetic extended.
  using LD = long double;
  for (int v = 0; v < 256; ++v) {
    LD r;
    // The curve has four straight segments that get steeper, and the result is truncated: 128
    // gives 128.5 and is stored as 128. At 255 the expression lies within rounding error of 1023,
    // so changing the precision could change the stored value.
    if (v < 128) r = v;
    else if (v < 192) r = LD(v) * LD(2.015873015873016) - LD(129.53174603174602);
    else if (v < 224) r = LD(v) * LD(8.225806451612904) - LD(1322.8548387096776);
    else r = LD(v) * LD(16.483870967741936) - LD(3180.3870967741937);
    lut[v] = uint16_t(int(r));
  }
}

// Computes the frame index of stream sample k, following the same walk as Placed. The low four
// bits of readout must be set, and a k past the fourth quarter gives false. The minimum sizes keep
// the divisors nonzero.
bool C5281Vq2D7T2Fc::Place(uint16_t readout, int W, int H, size_t k, uint32_t& index) {
  if ((readout & 0xF) != 0xF || W < 4 || H < 16) return false;
  const size_t pairs = size_t(W / 4), groups = size_t(H / 16);
  const size_t perQuarter = pairs * groups * 16;
  const size_t q = k / perQuarter;
  if (q > 3) return false;
  const size_t r = k % perQuarter;
  // Two bits per quarter, from bit 8 up, choose the quadrant: 0 upper left, 1 upper right, 2 lower
  // left, 3 lower right. With 0xE40F, quarters 0 to 3 go to quadrants 0 to 3. In an 8 x 32 frame,
  // k = 93 is then quarter 1, group 1, cell 3, giving row 1, column 5 and index 13.
  const int dir = (readout >> (8 + 2 * q)) & 3;
  const size_t pair = r / (groups * 16), g = (r / 16) % groups, m = r % 16;
  const int cell = int(m / 4), inCell = int(m % 4);
  const bool right = dir == 1 || dir == 3, lower = dir == 2 || dir == 3;
  const int nearCol = right ? W / 2 + 2 * int(pair) : W / 2 - 1 - 2 * int(pair);
  const int col = (inCell & 1) ? (right ? nearCol + 1 : nearCol - 1) : nearCol;
  const int out = 8 * int(g) + 2 * cell + (inCell >> 1);  // rows from the centre
  const int row = lower ? H / 2 + out : H / 2 - 1 - out;
  index = uint32_t(row) * uint32_t(W) + uint32_t(col);
  return true;
}

// Does the work of Place for a whole frame, with nested loops instead of divisions per sample. The
// four direction fields have to differ for the quarters to cover the frame; equal ones write to
// the same quadrant.
bool C5281Vq2D7T2Fc::Placed(uint16_t* dst, const uint8_t* src, int depth) const {
  if ((readoutWord & 0xF) != 0xF) return false;
  const int W = width, H = height;
  if (W % 4 != 0 || H % 16 != 0 || W == 0 || H == 0) return false;
  const size_t pairs = size_t(W / 4), groups = size_t(H / 16);
  uint16_t grp[16];
  for (int q = 0; q < 4; ++q) {
    const int dir = (readoutWord >> (8 + 2 * q)) & 3;
    const bool right = dir == 1 || dir == 3, lower = dir == 2 || dir == 3;
    for (size_t pair = 0; pair < pairs; ++pair) {
      const int nearCol = right ? W / 2 + 2 * int(pair) : W / 2 - 1 - 2 * int(pair);
      const int farCol = right ? nearCol + 1 : nearCol - 1;
      for (size_t g = 0; g < groups; ++g) {
        // src advances by one group of 16 samples, 16 or 20 bytes, so the loops must keep the
        // stream's order: quarter, column pair, group.
        if (depth == 8) {
          for (int m = 0; m < 16; ++m) grp[m] = Map(src[m]);
          src += 16;
        } else {
          for (int s = 0; s < 4; ++s) Four10(grp + 4 * s, src + 5 * s);
          src += 20;
        }
        for (int cell = 0; cell < 4; ++cell)
          for (int k = 0; k < 2; ++k) {
            // out counts rows away from the centre line. Each row takes two samples, the one
            // nearer the centre first.
            const int out = 8 * int(g) + 2 * cell + k;
            const int row = lower ? H / 2 + out : H / 2 - 1 - out;
            uint16_t* d = dst + size_t(row) * size_t(W);
            d[nearCol] = grp[4 * cell + 2 * k];
            d[farCol] = grp[4 * cell + 2 * k + 1];
          }
      }
    }
  }
  return true;
}

bool C5281Vq2D7T2Fc::Unpack8(uint16_t* dst, const uint8_t* src) const { return Placed(dst, src, 8); }
bool C5281Vq2D7T2Fc::Unpack10(uint16_t* dst, const uint8_t* src) const { return Placed(dst, src, 10); }

bool C5281Vq2D7T2Fc::Decompress(uint16_t* dst, const uint8_t* src) const {
  const auto t0 = Clock::now();
  // A depth other than 8 or 10 leaves ok false; the time is traced even on failure.
  bool ok = false;
  if (bits == 8) ok = Unpack8(dst, src);
  else if (bits == 10) ok = Unpack10(dst, src);
  TraceTime("C5281Vq2D7T2Fc::Decompress()", Ms(t0));
  return ok;
}

// The caller owns the result, whose tables are already built by its constructor. An unknown
// headKind gives a null pointer, which the caller has to check for.
std::unique_ptr<C5281VqFc> C5281VqNew(int headKind, int bits, uint16_t w, uint16_t h, int outDepth,
                                      uint16_t readoutWord) {
  switch (headKind) {
    case 0: return std::make_unique<C5281Vq4Fc>(bits, w, h, outDepth, readoutWord);
    case 1: return std::make_unique<C5281Vq2N2R6Fc>(bits, w, h, outDepth, readoutWord);
    case 2: return std::make_unique<C5281Vq2D7T2Fc>(bits, w, h, outDepth, readoutWord);
    default: return nullptr;
  }
}
