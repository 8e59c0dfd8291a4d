// White-balance measurements: develop as far as the colour matrix, then
// derive R, G, B gains (1/128 units) from the frame or a rectangle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline.hpp"

namespace krd {

namespace {

constexpr int32_t kUnity = 0x10000;

// A gain of 128 becomes 0x10000, or 1.0. The upper clamp lets the shifted value fit into int32_t.
int32_t ToFixed(int64_t gain128) { return int32_t(uint32_t(Clamp64(gain128, 1, 65535)) << 9); }

void Unity(int32_t gains[3]) { gains[0] = gains[1] = gains[2] = kUnity; }

// Common preparation; returns 0 and fills `p` when the planes are developed,
// 1 when the result is already in `gains` (monochrome), else a failure code.
int32_t Prepare(Handle& h, const int16_t* frame, Planes& p, Phase& ph, int32_t gains[3]) {
  // Monochrome is answered before the size and buffer checks, so it succeeds with unity gains even
  // for a frame that would fail them.
  if (h.colourKind == 3) {
    Unity(gains);
    return 1;
  }
  if (FrameTooSmall(h)) return KRD_E_RANGE;
  ph = WorkingPhase(h);
  if (!CarveMeasurement(h, p)) return KRD_E_MEMORY;
  DevelopToMatrix(h, p, frame, ph);
  return 0;
}

}  // namespace

// Averages pixels from an upper band of luma and scales each channel mean to the mean luma. The
// planes carry an offset of 128, taken off at every read.
int32_t MeasureFrameWb(Handle& h, const int16_t* frame, int32_t gains[3]) {
  Planes p;
  Phase ph{};
  if (int32_t r = Prepare(h, frame, p, ph, gains); r != 0) return r == 1 ? KRD_OK : r;
  const ParamBlock& b = h.block;
  // Levels are given for 10 bits, so 12-bit depth scales them by 4: 850 becomes 3400.
  const int32_t s = h.depth == 12 ? 2 : 0;
  const int32_t W = p.raw.width, H = p.raw.height, m = b.marginX;
  const int32_t share = b.wbStats[2], borderPct = b.wbStats[3], minBorder = b.wbStats[4], minCount = b.wbStats[5];
  // With H - 2 * m = 480 and the defaults of 5 percent and at least 16, the border is 24 rows plus
  // the margin of 8, so 32.
  const int32_t rowBorder = m + std::max(minBorder, borderPct * (H - 2 * m) / 100);
  const int32_t colBorder = m + std::max(minBorder, borderPct * (W - 2 * m) / 100);
  const int32_t bins = b.maxCode + 1;
  std::memset(p.histogram, 0, std::size_t(bins) * sizeof(uint32_t));
  for (int32_t y = rowBorder; y < H - rowBorder; ++y)
    for (int32_t x = colBorder; x < W - colBorder; ++x)
      ++p.histogram[Clamp64(Get(p.Y, y, x) - 128, 0, bins - 1)];
  const int32_t upper = int32_t(uint32_t(b.wbStats[0]) << s);
  // The walk stays inside the histogram even when the upper level lies past it.
  const int32_t walkTop = std::min(upper, bins - 1);
  uint64_t total = 0;
  for (int32_t i = 0; i <= walkTop; ++i) total += p.histogram[i];
  // The walk goes down until the brightest share is collected: with 60 percent of 10000 pixels,
  // level is the bin that brings the sum to 6000.
  const uint64_t target = uint64_t(share) * total / 100;
  int32_t level = walkTop;
  uint64_t running = 0;
  for (int32_t i = walkTop; i >= 0; --i) {
    running += p.histogram[i];
    if (running >= target) {
      level = i;
      break;
    }
  }
  const int32_t lower = std::max(int32_t(uint32_t(b.wbStats[1]) << s), level);
  double sr = 0, sg = 0, sb = 0, sy = 0;
  int64_t count = 0;
  for (int32_t y = rowBorder; y < H - rowBorder; ++y)
    for (int32_t x = colBorder; x < W - colBorder; ++x) {
      const int32_t yv = Get(p.Y, y, x) - 128;
      if (yv < lower || yv > upper) continue;
      sr += Get(p.R, y, x) - 128;
      sg += Get(p.G, y, x) - 128;
      sb += Get(p.B, y, x) - 128;
      sy += yv;
      ++count;
    }
  // Too few pixels is not an error: the caller gets unity gains and KRD_OK.
  if (count < minCount) {
    Unity(gains);
    return KRD_OK;
  }
  const double my = sy / double(count);
  const double means[3] = {sr / double(count), sg / double(count), sb / double(count)};
  // Mean luma 400 over mean red 200 gives 256, hence 0x20000 or 2.0. A channel without a positive
  // mean gets unity on its own, and the 1e9 cap keeps the cast to int64_t in range.
  for (int c = 0; c < 3; ++c)
    gains[c] = means[c] > 0 ? ToFixed(int64_t(std::min(128.0 * my / means[c], 1e9))) : ToFixed(128);
  return KRD_OK;
}

// Iterative search for a red gain u and a blue gain t in 1/128 units, with green fixed at 128.
// Mode 1 evens out red against blue while holding the product u * t; mode 2 moves both together
// until red plus blue matches twice green.
int32_t MeasureFrameWb2(Handle& h, const int16_t* frame, int32_t gains[3]) {
  Planes p;
  Phase ph{};
  if (int32_t r = Prepare(h, frame, p, ph, gains); r != 0) return r == 1 ? KRD_OK : r;
  const ParamBlock& b = h.block;
  const int32_t s = h.depth == 12 ? 2 : 0;
  const int32_t W = p.raw.width, H = p.raw.height;
  const int64_t lo = int64_t(64) << s, hi = int64_t(768) << s;
  const int64_t rMin = b.awbLimit[0], rMax = b.awbLimit[1], bMin = b.awbLimit[2], bMax = b.awbLimit[3];
  const int64_t pMin = int64_t(b.awbLimit[4]) * 256, pMax = int64_t(b.awbLimit[5]) * 256;
  int64_t u = 255, t = 141, prod = u * t;
  int mode = 1, stable = 0;
  for (int pass = 0; pass < 100; ++pass) {
    int64_t sumR = 0, sumG = 0, sumB = 0;
    for (int32_t y = b.marginY; y < H - b.marginY; ++y)
      for (int32_t x = b.marginX; x < W - b.marginX; ++x) {
        const int64_t r = u * (Get(p.R, y, x) - 128) / 128;
        const int64_t g = 128 * int64_t(Get(p.G, y, x) - 128) / 128;
        const int64_t bl = t * (Get(p.B, y, x) - 128) / 128;
        // Luma is taken after the trial gains, so the set of counted pixels can change from pass
        // to pass.
        const int64_t luma = int64_t(0.299 * double(r) + 0.587 * double(g) + 0.114 * double(bl));
        if (luma < lo || luma > hi) continue;
        sumR += r;
        sumG += g;
        sumB += bl;
      }
    int64_t u2 = u, t2 = t;
    if (mode == 1) {
      if (sumR == sumB) {
        mode = 2;
      } else {
        const int64_t d = sumR > sumB ? 1 : -1;
        // One step is 1/32: with red ahead at the start, t goes from 141 to 145 and u to 35955 /
        // 145 = 247.
        t2 = Clamp64((32 + d) * t / 32, bMin, bMax);
        u2 = prod / t2;
        if (u2 < rMin || u2 > rMax) {
          u2 = Clamp64(u2, rMin, rMax);
          t2 = Clamp64(prod / u2, bMin, bMax);
        }
        if (u2 == u && t2 == t) mode = 2;
      }
    } else {
      if (sumR + sumB == 2 * sumG) {
        mode = 1;
      } else {
        const int64_t d = sumR + sumB < 2 * sumG ? 1 : -1;
        t2 = (32 + d) * t / 32;
        u2 = (32 + d) * u / 32;
        // When one gain hits its limit, the other is rescaled by the same ratio to hold the
        // balance between red and blue.
        if (t2 < bMin || t2 > bMax) {
          t2 = Clamp64(t2, bMin, bMax);
          u2 = t > 0 ? t2 * u / t : u2;
        }
        if (u2 < rMin || u2 > rMax) {
          u2 = Clamp64(u2, rMin, rMax);
          t2 = Clamp64(u > 0 ? u2 * t / u : t2, bMin, bMax);
        }
        const int64_t pr = t2 * u2;
        if (pr < pMin || pr > pMax) {
          const int64_t target = Clamp64(pr, pMin, pMax);
          const int64_t q = t > 0 ? target * u / t : 0;
          // u2 squared is target * u / t, so u2 and target / u2 meet the allowed product at the
          // old ratio. The floor of 1 keeps the division defined.
          u2 = std::max<int64_t>(1, int64_t(std::sqrt(double(q))));
          t2 = target / u2;
          u2 = Clamp64(u2, rMin, rMax);
          t2 = Clamp64(t2, bMin, bMax);
          prod = target;
        } else {
          prod = pr;
        }
        if (u2 == u && t2 == t) mode = 1;
      }
    }
    if (u2 == u && t2 == t) ++stable;
    else stable = 0;
    u = u2;
    t = t2;
    // An unchanged pass also flips the mode, so five in a row mean that both modes have failed to
    // move the gains. With no pixel in the window this leaves the starting 255 and 141.
    if (stable > 4) break;
  }
  gains[0] = int32_t(uint32_t(Clamp64(u, 0, 65535)) << 9);
  gains[1] = 128 << 9;
  gains[2] = int32_t(uint32_t(Clamp64(t, 0, 65535)) << 9);
  return KRD_OK;
}

int32_t MeasureAreaWb(Handle& h, const int16_t* frame, int32_t x, int32_t y, int32_t w, int32_t hh,
                      int32_t gains[3]) {
  Planes p;
  Phase ph{};
  if (int32_t r = Prepare(h, frame, p, ph, gains); r != 0) return r == 1 ? KRD_OK : r;
  // Moves from frame coordinates to the bordered planes, less the mosaic phase. The rectangle is
  // read as given, so it has to lie inside the developed frame.
  const int32_t x0 = h.block.marginX + x - ph.px, y0 = h.block.marginY + y - ph.py;
  double sr = 0, sg = 0, sb = 0, sy = 0;
  int64_t count = 0;
  for (int32_t r = 0; r < hh; ++r)
    for (int32_t c = 0; c < w; ++c) {
      sr += Get(p.R, y0 + r, x0 + c) - 128;
      sg += Get(p.G, y0 + r, x0 + c) - 128;
      sb += Get(p.B, y0 + r, x0 + c) - 128;
      sy += Get(p.Y, y0 + r, x0 + c) - 128;
      ++count;
    }
  // my = 0 makes an empty rectangle fall through to unity gains.
  double mr = 128, mg = 128, mb = 128, my = 0;
  if (count > 0) {
    mr = sr / double(count);
    mg = sg / double(count);
    mb = sb / double(count);
    my = sy / double(count);
  }
  // Unlike in MeasureFrameWb, one mean that is not positive turns all three gains to unity.
  if (mr > 0 && mg > 0 && mb > 0 && my > 0) {
    gains[0] = ToFixed(int64_t(std::min(128.0 * my / mr, 1e9)));
    gains[1] = ToFixed(int64_t(std::min(128.0 * my / mg, 1e9)));
    gains[2] = ToFixed(int64_t(std::min(128.0 * my / mb, 1e9)));
  } else {
    Unity(gains);
  }
  return KRD_OK;
}

}  // namespace krd
