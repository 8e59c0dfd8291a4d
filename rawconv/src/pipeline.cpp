#include "pipeline.hpp"

#include <algorithm>
#include <cstring>

#include "zen/base/byteorder.h"

// The hottest loops are built for AVX-512 and AVX2 as well as the baseline;
// the loader picks the one the CPU runs. Results are the same in each.
#ifndef KRD_VECTOR_CLONES  // a test build may fix one instruction set
#define KRD_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif

namespace krd {

namespace {

PlaneView View(int16_t* data, int32_t w, int32_t h) { return PlaneView{data, w, w, h}; }

// Zeroes everything of the plane outside columns x0..x1 of rows y0..y1 (the
// stages fill that area themselves).
void ClearOutside(PlaneView p, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  for (int32_t y = 0; y < p.height; ++y) {
    int16_t* row = p.data + int64_t(y) * p.pitch;
    if (y < y0 || y > y1 || x1 < x0) {
      std::memset(row, 0, std::size_t(p.width) * sizeof(int16_t));
      continue;
    }
    std::memset(row, 0, std::size_t(x0) * sizeof(int16_t));
    std::memset(row + x1 + 1, 0, std::size_t(p.width - 1 - x1) * sizeof(int16_t));
  }
}
void CopyPlane(PlaneView dst, PlaneView src) {
  std::memcpy(dst.data, src.data, std::size_t(src.pitch) * std::size_t(src.height) * sizeof(int16_t));
}

// Calls f(x, y0, y1, isColumn) for every defect in plane coordinates: the
// built-in columns of type 10 first, then the table's points.
template <class F>
void ForEachDefect(const Handle& h, Phase ph, bool mono, F&& f) {
  const int32_t fw = h.frameWidth, fh = h.frameHeight;
  const uint8_t* d = h.defect.data();
  const int32_t refW = zen::load_le16(d + KRD_DEFECT_REF_WIDTH);
  const int32_t refH = zen::load_le16(d + KRD_DEFECT_REF_HEIGHT);
  int32_t sx = 0, sy = 0;
  if (refW > fw || refH > fh) {
    sx = (refW - fw) >> 1;
    sy = (refH - fh) >> 1;
  }
  const int32_t ax = mono ? h.block.marginX : h.block.marginX - ph.px;
  const int32_t ay = mono ? h.block.marginY : h.block.marginY - ph.py;
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && x < fw && y >= 0 && y < fh; };
  if (h.key == 10) {
    for (int32_t x0 = 44; x0 < fw; x0 += 45) {
      const int32_t x = x0 - sx, y0 = 0 - sy, y1 = fh - 1 - sy;
      if (inside(x, y0) && inside(x, y1)) f(x + ax, y0 + ay, y1 + ay, true);
    }
  }
  const std::size_t room = (h.defect.size() - kDefectHeader) / 4;
  const std::size_t count = std::min<std::size_t>(zen::load_le16(d + KRD_DEFECT_COUNT), room);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* e = d + kDefectHeader + 4 * i;
    const int32_t x = int16_t(zen::load_le16(e)) - sx;
    const int32_t y = int16_t(zen::load_le16(e + 2)) - sy;
    if (inside(x, y)) f(x + ax, y + ay, y + ay, false);
  }
}

KRD_VECTOR_CLONES
void BorderedCopy(const Handle& h, PlaneView raw, const int16_t* frame) {
  const int32_t s = h.depth == 12 ? 2 : 0;
  const int32_t black = int32_t(uint32_t(h.block.blackOffset) << s);
  const int32_t mx = h.block.marginX, my = h.block.marginY, fw = h.frameWidth;
  for (int32_t y = 0; y < raw.height; ++y) {
    int16_t* __restrict row = raw.data + int64_t(y) * raw.pitch;
    const int16_t* __restrict src = frame + int64_t(MirrorIndex(y - my, h.frameHeight)) * fw;
    auto put = [&](int32_t x, int16_t sample) {
      const int32_t v = int32_t(sample) + black + 128;
      row[x] = int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v);
    };
    for (int32_t x = 0; x < mx; ++x) put(x, src[MirrorIndex(x - mx, fw)]);
    int16_t* __restrict mid = row + mx;
    for (int32_t i = 0; i < fw; ++i) {  // the frame's own columns
      const int32_t v = int32_t(src[i]) + black + 128;
      mid[i] = int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v);
    }
    for (int32_t x = mx + fw; x < raw.width; ++x) put(x, src[MirrorIndex(x - mx, fw)]);
  }
}

// The rule of SplitCell, row by row: cells cover even rows 2..H-4 and their
// odd partners, even columns 2..W-4 and their odd partners; every other
// sample of the planes is 0.
KRD_VECTOR_CLONES
void Split(const Handle& h, const Planes& p, Phase ph) {
  const int32_t W = p.raw.width, H = p.raw.height;
  const bool four = h.colourKind == 2;
  const std::size_t bytes = std::size_t(W) * sizeof(int16_t);
  for (int32_t y = 0; y < H; ++y) {
    int16_t* __restrict r = p.R.data + int64_t(y) * p.R.pitch;
    int16_t* __restrict g = p.G.data + int64_t(y) * p.G.pitch;
    int16_t* __restrict b = p.B.data + int64_t(y) * p.B.pitch;
    int16_t* __restrict f = four ? p.F.data + int64_t(y) * p.F.pitch : nullptr;
    const int32_t cellRow = (y & 1) == 0 ? y : y - 1;
    if (cellRow < 2 || cellRow > H - 4) {
      std::memset(r, 0, bytes);
      std::memset(g, 0, bytes);
      std::memset(b, 0, bytes);
      if (four) std::memset(f, 0, bytes);
      continue;
    }
    // The cell's samples: raw row y + py, columns x + px.
    const int16_t* __restrict src = p.raw.data + int64_t(y + ph.py) * p.raw.pitch + ph.px;
    int16_t* __restrict left = (y & 1) == 0 ? r : four ? f : g;  // even columns
    int16_t* __restrict right = (y & 1) == 0 ? g : b;            // odd columns
    left[0] = left[1] = right[0] = right[1] = 0;
    int32_t x = 2;
    for (; x <= W - 4; x += 2) {
      left[x] = src[x];
      left[x + 1] = 0;
      right[x] = 0;
      right[x + 1] = src[x + 1];
    }
    for (; x < W; ++x) left[x] = right[x] = 0;
    // The planes this row puts nothing into.
    if ((y & 1) == 0) {
      std::memset(b, 0, bytes);
      if (four) std::memset(f, 0, bytes);
    } else {
      std::memset(r, 0, bytes);
      if (four) std::memset(g, 0, bytes);
    }
  }
}

constexpr int32_t kChunk = 512;

// Green at red and blue sites (y + x even), rows 6..H-7. Each value reads
// green sites only, so runs of sites are computed, then written.
KRD_VECTOR_CLONES
void GreenAtRedBlueRows(PlaneView G) {
  const int32_t W = G.width, H = G.height, pitch = G.pitch;
  int16_t tmp[kChunk];
  for (int32_t y = 6; y <= H - 7; ++y) {
    int16_t* row = G.data + int64_t(y) * pitch;
    const int32_t first = 6 + (y & 1);
    const int32_t sites = first <= W - 7 ? (W - 7 - first) / 2 + 1 : 0;
    for (int32_t k0 = 0; k0 < sites; k0 += kChunk) {
      const int32_t n = std::min(kChunk, sites - k0);
      const int32_t xs = first + 2 * k0;
      const int16_t* c = row + xs;
      for (int32_t i = 0; i < n; ++i) tmp[i] = GreenAtRedBlueAt(c + 2 * i, pitch);
      for (int32_t i = 0; i < n; ++i) row[xs + 2 * i] = tmp[i];
    }
  }
}

// Red and blue at green sites (y + x odd), rows 6..H-7 (RedBlueAtGreen).
// The values read are at red and blue sites only; runs of green sites are
// computed into compact buffers, then written back.
KRD_VECTOR_CLONES
void RedBlueAtGreenRows(PlaneView R, PlaneView G, PlaneView B, int32_t tg, int32_t td) {
  const int32_t W = G.width, H = G.height, pitch = G.pitch;
  int16_t tr[kChunk], tb[kChunk];
  for (int32_t y = 6; y <= H - 7; ++y) {
    int16_t* rr = R.data + int64_t(y) * pitch;
    int16_t* br = B.data + int64_t(y) * pitch;
    const int16_t* gr = G.data + int64_t(y) * pitch;
    const int32_t first = 6 + ((y & 1) ^ 1);
    const int32_t sites = first <= W - 7 ? (W - 7 - first) / 2 + 1 : 0;
    for (int32_t k0 = 0; k0 < sites; k0 += kChunk) {
      const int32_t n = std::min(kChunk, sites - k0);
      const int32_t xs = first + 2 * k0;
      const int16_t* __restrict c = gr + xs;
      const int16_t* __restrict r = rr + xs;
      const int16_t* __restrict b = br + xs;
      if ((y & 1) == 0) {  // red left/right, blue above/below
        for (int32_t i = 0; i < n; ++i) {
          const int32_t j = 2 * i;
          tr[i] = int16_t(RatioInterpolateD(c[j], c[j - 1], c[j + 1], r[j - 1], r[j + 1], tg, td));
          tb[i] = int16_t(RatioInterpolateD(c[j], c[j - pitch], c[j + pitch], b[j - pitch], b[j + pitch], tg, td));
        }
      } else {  // red above/below, blue left/right
        for (int32_t i = 0; i < n; ++i) {
          const int32_t j = 2 * i;
          tr[i] = int16_t(RatioInterpolateD(c[j], c[j - pitch], c[j + pitch], r[j - pitch], r[j + pitch], tg, td));
          tb[i] = int16_t(RatioInterpolateD(c[j], c[j - 1], c[j + 1], b[j - 1], b[j + 1], tg, td));
        }
      }
      for (int32_t i = 0; i < n; ++i) {
        rr[xs + 2 * i] = tr[i];
        br[xs + 2 * i] = tb[i];
      }
    }
  }
}

// HorizontalPairMean at columns 2 + (y & 1), step 2, up to W-3 of a row.
// The sites written are never read in the same row.
[[gnu::always_inline]] inline void PairMeanRow(int16_t* row, int32_t W, int32_t y) {
  int16_t tmp[kChunk];
  const int32_t first = 2 + (y & 1);
  const int32_t sites = first <= W - 3 ? (W - 3 - first) / 2 + 1 : 0;
  for (int32_t k0 = 0; k0 < sites; k0 += kChunk) {
    const int32_t n = std::min(kChunk, sites - k0);
    const int32_t xs = first + 2 * k0;
    const int16_t* __restrict c = row + xs;
    for (int32_t i = 0; i < n; ++i) tmp[i] = Sat16i((int32_t(c[2 * i - 1]) + c[2 * i + 1]) >> 1);
    for (int32_t i = 0; i < n; ++i) row[xs + 2 * i] = tmp[i];
  }
}

// The rule of ColourMatrixAt over a row. Entries below 2^14 keep every sum
// inside 32 bits (3 x 16383 x 32896 < 2^31); others take 64 bits.
[[gnu::always_inline]] inline void MatrixRow(int16_t* __restrict r, int16_t* __restrict g, int16_t* __restrict b,
                                             int32_t n, const int32_t m[9], bool small, int32_t L) {
  if (small) {
    const int32_t m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t dr = r[i] - 128, dg = g[i] - 128, db = b[i] - 128;
      const int32_t vr = (m0 * dr + m1 * dg + m2 * db) / 128 + 128;
      const int32_t vg = (m3 * dr + m4 * dg + m5 * db) / 128 + 128;
      const int32_t vb = (m6 * dr + m7 * dg + m8 * db) / 128 + 128;
      r[i] = int16_t(vr < 0 ? 0 : vr > L ? L : vr);
      g[i] = int16_t(vg < 0 ? 0 : vg > L ? L : vg);
      b[i] = int16_t(vb < 0 ? 0 : vb > L ? L : vb);
    }
    return;
  }
  const int64_t m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
  for (int32_t i = 0; i < n; ++i) {
    const int64_t dr = r[i] - 128, dg = g[i] - 128, db = b[i] - 128;
    r[i] = int16_t(Clamp64((m0 * dr + m1 * dg + m2 * db) / 128 + 128, 0, L));
    g[i] = int16_t(Clamp64((m3 * dr + m4 * dg + m5 * db) / 128 + 128, 0, L));
    b[i] = int16_t(Clamp64((m6 * dr + m7 * dg + m8 * db) / 128 + 128, 0, L));
  }
}

// The horizontal pair means of the three planes, then (when `m` is given)
// the colour matrix, a row at a time while it is in cache.
KRD_VECTOR_CLONES
void PairMeanMatrixRows(PlaneView R, PlaneView G, PlaneView B, const int32_t* m, int32_t L) {
  const int32_t W = R.width, H = R.height;
  bool small = true;
  if (m)
    for (int i = 0; i < 9; ++i) small = small && m[i] > -16384 && m[i] < 16384;
  for (int32_t y = 0; y < H; ++y) {
    int16_t* r = R.data + int64_t(y) * R.pitch;
    int16_t* g = G.data + int64_t(y) * G.pitch;
    int16_t* b = B.data + int64_t(y) * B.pitch;
    PairMeanRow(r, W, y);
    PairMeanRow(g, W, y);
    PairMeanRow(b, W, y);
    if (m) MatrixRow(r, g, b, W, m, small, L);
  }
}

// Small3x3Shift of G into rows 1..H-2, columns 1..W-2 of Y; the rest of Y
// is the bordered copy's. G then takes a copy of Y: each row of G is copied
// over once the smoothing no longer reads it.
KRD_VECTOR_CLONES
void SmoothGreen(PlaneView Y, PlaneView G, PlaneView raw) {
  const int32_t W = Y.width, H = Y.height;
  const std::size_t bytes = std::size_t(W) * sizeof(int16_t);
  auto rowOf = [](PlaneView P, int32_t y) { return P.data + int64_t(y) * P.pitch; };
  std::memcpy(Y.data, raw.data, bytes);
  for (int32_t y = 1; y <= H - 2; ++y) {
    int16_t* __restrict d = rowOf(Y, y);
    const int16_t* __restrict s = rowOf(G, y);
    const int16_t* __restrict edge = rowOf(raw, y);
    d[0] = edge[0];
    for (int32_t x = 1; x <= W - 2; ++x) d[x] = Small3x3ShiftAt(s + x, G.pitch);
    d[W - 1] = edge[W - 1];
    std::memcpy(rowOf(G, y - 1), rowOf(Y, y - 1), bytes);
  }
  if (H > 1) {
    std::memcpy(rowOf(Y, H - 1), rowOf(raw, H - 1), bytes);
    std::memcpy(rowOf(G, H - 2), rowOf(Y, H - 2), bytes);
    std::memcpy(rowOf(G, H - 1), rowOf(Y, H - 1), bytes);
  } else {
    std::memcpy(G.data, Y.data, bytes);
  }
}

int32_t MatrixLimit(const Handle& h) { return h.depth == 12 ? 8192 : 2048; }

void PrimaryDemosaic(const Handle& h, const Planes& p, Phase ph) {
  const int32_t W = p.raw.width, H = p.raw.height;
  const int32_t s = h.depth == 12 ? 2 : 0;
  // The Y plane is written whole by SmoothGreenInto below.
  // Green defects, in list order (each repair may feed the next).
  ForEachDefect(h, ph, false, [&](int32_t x, int32_t y0, int32_t y1, bool) {
    if (x <= 0 || x >= W - 1) return;
    y0 = std::max(y0, 1);
    y1 = std::min(y1, H - 2);
    if (((x + y0) & 1) == 0) ++y0;
    for (int32_t y = y0; y <= y1; y += 2) At(p.G, y, x) = GreenDefectValue(p.G, y, x);
  });
  GreenAtRedBlueRows(p.G);
  ForEachDefect(h, ph, false, [&](int32_t x, int32_t y0, int32_t y1, bool) {
    if (x < 2 || x >= W - 2) return;
    const PlaneView Q = (x & 1) == 0 ? p.R : p.B;
    y0 = std::max(y0, 1);
    y1 = std::min(y1, H - 2);
    if (((x + y0) & 1) != 0) ++y0;
    for (int32_t y = y0; y <= y1; y += 2) At(Q, y, x) = ColourDefectValue(Q, p.G, y, x);
  });
  // The smoothed green goes to Y, and G takes a copy of it (the raw plane is
  // not needed after this).
  SmoothGreen(p.Y, p.G, p.raw);
  const int32_t tg = int32_t(uint32_t(h.block.primaryGradient) << s);
  const int32_t td = int32_t(uint32_t(h.block.primaryDark) << s);
  RedBlueAtGreenRows(p.R, p.G, p.B, tg, td);
  PairMeanMatrixRows(p.R, p.G, p.B, h.block.rgbMatrixOn == 1 ? h.block.matrix : nullptr, MatrixLimit(h));
}

void ComplementaryDemosaic(const Handle& h, const Planes& p) {
  const int32_t W = p.raw.width, H = p.raw.height;
  const int32_t ts = h.block.compSum, tk = h.block.compDark;
  for (int32_t y = 0; y < H; y += 2) {
    for (int32_t x = 4; x <= W - 5; x += 2) At(p.G, y, x) = ComplementaryRowValue(p.G, p.R, ts, tk, y, x);
    for (int32_t x = 5; x <= W - 5; x += 2) At(p.R, y, x) = ComplementaryRowValue(p.R, p.G, ts, tk, y, x);
  }
  for (int32_t y = 1; y < H; y += 2) {
    for (int32_t x = 4; x <= W - 5; x += 2) At(p.B, y, x) = ComplementaryRowValue(p.B, p.F, ts, tk, y, x);
    for (int32_t x = 5; x <= W - 5; x += 2) At(p.F, y, x) = ComplementaryRowValue(p.F, p.B, ts, tk, y, x);
  }
  for (int32_t y = 2; y <= H - 4; y += 2)
    for (int32_t x = 0; x < W; ++x) {
      At(p.F, y, x) = VerticalPairMean(p.F, y, x);
      At(p.B, y, x) = VerticalPairMean(p.B, y, x);
    }
  for (int32_t y = 1; y <= H - 5; y += 2)
    for (int32_t x = 0; x < W; ++x) {
      At(p.R, y, x) = VerticalPairMean(p.R, y, x);
      At(p.G, y, x) = VerticalPairMean(p.G, y, x);
    }
  ClearOutside(p.Y, 0, W - 2, 0, H - 1);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x <= W - 2; ++x) At(p.Y, y, x) = ComplementaryLuma(p.R, p.G, p.F, p.B, y, x);
  for (int32_t y = 1; y <= H - 2; ++y)
    for (int32_t x = 1; x <= W - 2; ++x) At(p.raw, y, x) = Small3x3Div(p.Y, y, x);
  for (int32_t y = 1; y <= H - 2; ++y)
    std::memcpy(&At(p.Y, y, 1), &At(p.raw, y, 1), std::size_t(W - 2) * sizeof(int16_t));
}

void MonochromeDefects(const Handle& h, const Planes& p, Phase ph) {
  const int32_t W = p.raw.width, H = p.raw.height;
  const PlaneView D = p.raw;
  ForEachDefect(h, ph, true, [&](int32_t x, int32_t y0, int32_t y1, bool column) {
    if (x <= 0 || x >= W - 1) return;
    if (column) {
      if (y0 <= 0 || y1 >= H - 1) return;
      for (int32_t y = y0; y <= y1; ++y) At(D, y, x) = Sat16((int64_t(Get(D, y, x - 1)) + Get(D, y, x + 1)) / 2);
    } else {
      if (y0 <= 0 || y0 >= H - 1) return;
      At(D, y0, x) = MonoDefectValue(D, y0, x);
    }
  });
}

}  // namespace

bool FrameTooSmall(const Handle& h) {
  return h.frameWidth < h.block.marginX + 1 || h.frameHeight < h.block.marginY + 1;
}

Phase WorkingPhase(const Handle& h) {
  int32_t px, py;
  MosaicPhase(h.block.filterPtn, px, py);
  // An unknown code has phase -1; the modulo keeps the working phase 0 or 1.
  return Phase{((h.block.marginX + px) % 2 + 2) % 2, ((h.block.marginY + py) % 2 + 2) % 2};
}

static bool Carve(const Handle& h, Planes& p, bool measurement) {
  auto& lib = Lib();
  if (!lib.context || !lib.context->work) return false;
  const CameraType* t = FindCameraType(h.key);
  if (!t) return false;
  const std::size_t need = measurement ? MeasurementLayoutBytes(*t) : ConversionLayoutBytes(*t);
  if (need > lib.context->workSize) return false;
  const std::size_t reserve = std::size_t(h.block.sensorWidth + 2 * h.block.marginX) *
                              std::size_t(h.block.sensorHeight + 2 * h.block.marginY);
  const int32_t W = h.frameWidth + 2 * h.block.marginX, H = h.frameHeight + 2 * h.block.marginY;
  auto* base = reinterpret_cast<int16_t*>(lib.context->work.get());
  auto plane = [&](int i) { return View(base + reserve * std::size_t(i), W, H); };
  p = Planes{};
  if (!measurement) {
    p.R = plane(0);
    p.G = plane(1);
    p.B = plane(2);
    p.Y = plane(3);
    p.F = plane(4);
    p.LP = plane(5);
    p.raw = plane(6);
    p.HD = plane(7);
    p.VD = plane(8);
    p.table = base + reserve * 9;
  } else {
    p.R = plane(0);
    p.G = plane(1);
    p.B = plane(2);
    p.Y = plane(3);
    p.raw = plane(4);
    p.F = plane(5);
    p.histogram = reinterpret_cast<uint32_t*>(base + reserve * 6);
  }
  return true;
}

bool CarveConversion(const Handle& h, Planes& p) { return Carve(h, p, false); }
bool CarveMeasurement(const Handle& h, Planes& p) { return Carve(h, p, true); }

void DevelopToMatrix(const Handle& h, const Planes& p, const int16_t* frame, Phase ph) {
  BorderedCopy(h, p.raw, frame);
  const int32_t W = p.raw.width, H = p.raw.height;
  if (h.colourKind == 3) {
    MonochromeDefects(h, p, ph);
    return;
  }
  Split(h, p, ph);
  const int32_t L = MatrixLimit(h);
  if (h.colourKind == 2) {
    ComplementaryDemosaic(h, p);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        ComplementaryMatrixAt(p.R, p.G, p.F, p.B, h.block.compMatrix, h.block.compOffset, L, y, x);
  } else {
    PrimaryDemosaic(h, p, ph);  // includes the colour matrix
  }
}

namespace {

// Everything the last stages need: they run row by row over the output
// rectangle, computing the smoothing, the detail planes, tone, colour
// adjustment and packing of each pixel while its rows are in cache.
struct Finish {
  PlaneView R, G, B, Y;  // developed planes, full padded size
  int32_t x0, y0, w, hh;  // output rectangle in plane coordinates
  bool colour, small;
  int32_t taps64[11];
  int32_t hLevel, hCoring, vLevel, vCoring;
  const int16_t* bySample;  // ToneLookup of each 16-bit sample, 65536 entries
  ColourAdjust adjust;
  double hueCos, hueSin;
  int32_t white, contrast, brightness;  // monochrome output
  int16_t* kept;
  bool toDib, shift;
  int32_t btype;
  uint8_t* out;
};

// Horizontal and vertical detail of a run of Y samples. The 32-bit forms
// hold for every level and coring the setters give; others take 64 bits.
[[gnu::always_inline]] inline void DetailRun(const Finish& f, int32_t y, int32_t x, int32_t n, int16_t* __restrict hd,
                                             int16_t* __restrict vd) {
  const int32_t pitch = f.Y.pitch;
  const int16_t* __restrict c = f.Y.data + int64_t(y) * pitch + x;
  int32_t taps[11];
  for (int32_t t = 0; t < 11; ++t) taps[t] = f.taps64[t];
  const int32_t hl = f.hLevel, hc = f.hCoring, vl = f.vLevel, vc = f.vCoring;
  if (hl >= 0 && hl <= 512 && hc >= 0 && hc <= 4096)
    for (int32_t i = 0; i < n; ++i) hd[i] = HorizontalDetailAt32(c + i, taps, hl, hc);
  else
    for (int32_t i = 0; i < n; ++i) hd[i] = HorizontalDetailAt(c + i, taps, hl, hc);
  if (vl > -16384 && vl < 16384 && vc >= -(1 << 20) && vc <= (1 << 20))
    for (int32_t i = 0; i < n; ++i) vd[i] = VerticalDetailAt32(c + i, pitch, vl, vc);
  else
    for (int32_t i = 0; i < n; ++i) vd[i] = VerticalDetail(f.Y, vl, vc, y, x + i);
}

// Smoothed samples of a plane (WideSmoothAt, or Small3x3Div for keys 3/4).
// The wide kernel is separable: column sums first, then the row weights.
[[gnu::always_inline]] inline void SmoothRun(const int16_t* __restrict c, int32_t pitch, bool small, int32_t n,
                                             int16_t* __restrict out, int32_t* __restrict columns) {
  if (small) {
    for (int32_t i = 0; i < n; ++i) out[i] = Small3x3DivAt(c + i, pitch);
    return;
  }
  for (int32_t i = -5; i < n + 5; ++i) columns[i + 5] = WideSmoothColumn(c + i, pitch);
  for (int32_t i = 0; i < n; ++i) out[i] = WideSmoothFromColumns(columns + i + 5);
}

// ToneLookup over a run, through a table indexed by every 16-bit sample
// value (the limiting of the index is built into it).
[[gnu::always_inline]] inline void LookupRun(const int16_t* __restrict bySample, const int16_t* __restrict v,
                                             int32_t n, int32_t* __restrict out) {
  for (int32_t i = 0; i < n; ++i) out[i] = bySample[int32_t(v[i]) + 32768];
}

template <bool kClip, bool kTone, bool kChroma, bool kHue>
[[gnu::always_inline]] inline void AdjustRunFixed(const Finish& f, int32_t n, int32_t* __restrict r,
                                                  int32_t* __restrict g, int32_t* __restrict b,
                                                  int16_t* __restrict kept) {
  const ColourAdjust a = f.adjust;
  const double hc = f.hueCos, hs = f.hueSin;
  for (int32_t i = 0; i < n; ++i) kept[i] = AdjustColourSteps(a, kClip, kTone, kChroma, kHue, false, hc, hs, r[i], g[i], b[i]);
}

// AdjustColour over a run, its optional steps fixed for the frame so the
// common cases run in vector lanes.
[[gnu::always_inline]] inline void AdjustRun(const Finish& f, int32_t n, int32_t* __restrict r, int32_t* __restrict g,
                                             int32_t* __restrict b, int16_t* __restrict kept) {
  const ColourAdjust& a = f.adjust;
  const bool clip = a.key == 8 || a.key == 9, tone = a.contrast != 128 || a.brightness != 0;
  const bool chroma = a.chroma != 128, hue = a.hue != 0;
  if (a.colourKind == 2 || hue) {
    for (int32_t i = 0; i < n; ++i)
      kept[i] = AdjustColourSteps(a, clip, tone, chroma, hue, a.colourKind == 2, f.hueCos, f.hueSin, r[i], g[i], b[i]);
    return;
  }
  switch ((clip ? 1 : 0) | (tone ? 2 : 0) | (chroma ? 4 : 0)) {
    case 0: AdjustRunFixed<false, false, false, false>(f, n, r, g, b, kept); break;
    case 1: AdjustRunFixed<true, false, false, false>(f, n, r, g, b, kept); break;
    case 2: AdjustRunFixed<false, true, false, false>(f, n, r, g, b, kept); break;
    case 3: AdjustRunFixed<true, true, false, false>(f, n, r, g, b, kept); break;
    case 4: AdjustRunFixed<false, false, true, false>(f, n, r, g, b, kept); break;
    case 5: AdjustRunFixed<true, false, true, false>(f, n, r, g, b, kept); break;
    case 6: AdjustRunFixed<false, true, true, false>(f, n, r, g, b, kept); break;
    default: AdjustRunFixed<true, true, true, false>(f, n, r, g, b, kept); break;
  }
}

inline uint8_t Low8(int16_t v) { return uint8_t(std::min<uint32_t>(uint16_t(v), 255u)); }
inline uint8_t Dib8(int16_t v) { return uint8_t(v < 1 ? 1 : v > 254 ? 254 : v); }
inline void PutFixed16(uint8_t* out, int16_t v) { std::memcpy(out, &v, sizeof v); }

// Keys 3 and 4: every row moves three pixels left; the first and last three
// pixels become black. `px` is the bytes of one pixel.
void ShiftRowLeft(uint8_t* row, int32_t w, int32_t px) {
  for (int32_t x = 3; x < w - 3; ++x) std::memcpy(row + x * px, row + (x + 3) * px, std::size_t(px));
  for (int32_t x = 0; x < std::min(3, w); ++x) std::memset(row + x * px, 0, std::size_t(px));
  for (int32_t x = std::max(0, w - 3); x < w; ++x) std::memset(row + x * px, 0, std::size_t(px));
}

// Output rows: the DIB is bottom-up with 4-byte aligned rows, the packed
// types top-down and unpadded.
std::size_t DibStride(const Finish& f) { return (std::size_t(f.w) * 3 + 3) & ~std::size_t(3); }
// Bytes of one output pixel.
int32_t PixelBytes(const Finish& f) {
  return f.toDib ? 3 : f.btype == 3 ? 1 : f.btype == 4 ? 2 : f.btype == 5 ? 3 : 6;
}
uint8_t* OutputRow(const Finish& f, int32_t r) {
  if (f.toDib) return f.out + std::size_t(f.hh - 1 - r) * DibStride(f);
  return f.out + std::size_t(r) * std::size_t(f.w) * std::size_t(PixelBytes(f));
}

[[gnu::always_inline]] inline void PackRun(const Finish& f, uint8_t* __restrict row, int32_t x, int32_t n,
                                           const int16_t* __restrict R, const int16_t* __restrict G,
                                           const int16_t* __restrict B, const int16_t* __restrict Y) {
  if (f.toDib) {
    uint8_t* o = row + 3 * std::size_t(x);
    for (int32_t i = 0; i < n; ++i) {
      o[3 * i + 0] = Dib8(B[i]);
      o[3 * i + 1] = Dib8(G[i]);
      o[3 * i + 2] = Dib8(R[i]);
    }
    return;
  }
  switch (f.btype) {
    case 3:
      for (int32_t i = 0; i < n; ++i) row[x + i] = Low8(Y[i]);
      break;
    case 4:
      for (int32_t i = 0; i < n; ++i) PutFixed16(row + 2 * std::size_t(x + i), Y[i]);
      break;
    case 5:
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* o = row + 3 * std::size_t(x + i);
        o[0] = Low8(R[i]);
        o[1] = Low8(G[i]);
        o[2] = Low8(B[i]);
      }
      break;
    default:
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* o = row + 6 * std::size_t(x + i);
        PutFixed16(o + 0, R[i]);
        PutFixed16(o + 2, G[i]);
        PutFixed16(o + 4, B[i]);
      }
      break;
  }
}

// The last stages over the output rectangle: detail F + HD + VD added to the
// smoothed colours (or to Y), tone table, colour adjustment, the kept
// luminance and packing. Every value is the one the plane-wide stages give:
// the rectangle lies inside the area they fill (columns 5..W-6, rows 1..H-2),
// and no stage here writes a plane it reads.
KRD_VECTOR_CLONES
void FinishRows(const Finish& f) {
  int16_t hd[kChunk], vd[kChunk], sr[kChunk], sg[kChunk], sb[kChunk], lp[kChunk], kept[kChunk];
  int32_t d[kChunk], r32[kChunk], g32[kChunk], b32[kChunk], columns[kChunk + 10];
  const int16_t* table = f.bySample;
  const int32_t pitch = f.Y.pitch;
  const bool packs = f.toDib || (f.btype >= 3 && f.btype <= 6);
  for (int32_t r = 0; r < f.hh; ++r) {
    const int32_t y = f.y0 + r;
    uint8_t* row = packs ? OutputRow(f, r) : nullptr;
    for (int32_t cx = 0; cx < f.w; cx += kChunk) {
      const int32_t n = std::min(kChunk, f.w - cx);
      const int32_t x = f.x0 + cx;
      const int64_t at = int64_t(y) * pitch + x;
      const int16_t* __restrict yc = f.Y.data + at;
      DetailRun(f, y, x, n, hd, vd);
      if (f.colour) {
        SmoothRun(yc, pitch, f.small, n, lp, columns);
        for (int32_t i = 0; i < n; ++i) d[i] = int32_t(Sat16i(int32_t(yc[i]) - lp[i])) + hd[i] + vd[i];
        SmoothRun(f.R.data + at, pitch, f.small, n, sr, columns);
        SmoothRun(f.G.data + at, pitch, f.small, n, sg, columns);
        SmoothRun(f.B.data + at, pitch, f.small, n, sb, columns);
        for (int32_t i = 0; i < n; ++i) {
          sr[i] = Sat16i(sr[i] + d[i]);
          sg[i] = Sat16i(sg[i] + d[i]);
          sb[i] = Sat16i(sb[i] + d[i]);
        }
        LookupRun(table, sr, n, r32);
        LookupRun(table, sg, n, g32);
        LookupRun(table, sb, n, b32);
        AdjustRun(f, n, r32, g32, b32, kept);
        for (int32_t i = 0; i < n; ++i) {
          sr[i] = int16_t(r32[i]);
          sg[i] = int16_t(g32[i]);
          sb[i] = int16_t(b32[i]);
        }
        std::memcpy(f.kept + int64_t(r) * f.w + cx, kept, std::size_t(n) * sizeof(int16_t));
        if (packs) PackRun(f, row, cx, n, sr, sg, sb, kept);
      } else {
        for (int32_t i = 0; i < n; ++i) sr[i] = Sat16i(int32_t(yc[i]) + hd[i] + vd[i]);
        LookupRun(table, sr, n, r32);
        for (int32_t i = 0; i < n; ++i) kept[i] = int16_t(r32[i]);
        std::memcpy(f.kept + int64_t(r) * f.w + cx, kept, std::size_t(n) * sizeof(int16_t));
        const int64_t contrast = f.contrast, brightness = f.brightness;
        for (int32_t i = 0; i < n; ++i) sr[i] = int16_t(Clamp64(brightness + contrast * kept[i] / 128, 0, f.white));
        if (packs) PackRun(f, row, cx, n, sr, sr, sr, sr);
      }
    }
    if (!packs) continue;
    if (f.toDib) std::memset(row + 3 * std::size_t(f.w), 0, DibStride(f) - 3 * std::size_t(f.w));
    if (f.shift) ShiftRowLeft(row, f.w, PixelBytes(f));
  }
}

}  // namespace

int32_t Convert(Handle& h, const int16_t* frame, int32_t btype, bool toDib, void* out) {
  if (FrameTooSmall(h)) return KRD_E_RANGE;
  const OutputParams o = h.output;
  if (o.x < 0 || o.y < 0 || o.w < 0 || o.h < 0 || int64_t(o.x) + o.w > h.frameWidth ||
      int64_t(o.y) + o.h > h.frameHeight)
    return KRD_E_RANGE;
  if (h.colourKind == 3) h.block.filterPtn = 1;
  const Phase ph = WorkingPhase(h);
  Planes p;
  if (!CarveConversion(h, p)) return KRD_E_MEMORY;
  // The tone table by sample value goes into the horizontal-detail plane's
  // room, which the row-wise last stages do not use; every built-in type's
  // padded sensor holds its 65536 entries.
  if (p.VD.data - p.HD.data < 65536) return KRD_E_MEMORY;
  const ParamBlock& b = h.block;
  const int32_t W = p.raw.width, H = p.raw.height;
  const int32_t x0 = b.marginX + o.x - ph.px, y0 = b.marginY + o.y - ph.py;
  // The last stages compute only the output rectangle, which the built-in
  // margins keep inside the area the smoothing and detail stages fill.
  if (o.w > 0 && o.h > 0 && (x0 < 5 || x0 + o.w - 1 > W - 6 || y0 < 1 || y0 + o.h - 1 > H - 2)) return KRD_E_RANGE;

  const bool out16 = !toDib && (btype == 4 || btype == 6);
  h.tone.top = h.depth == 12 ? 4095 : 1023;
  const ToneSpec spec = MakeToneSpec(h, out16);
  for (int32_t k = 0; k < spec.entries; ++k) p.table[k] = ToneEntry(spec, k);

  DevelopToMatrix(h, p, frame, ph);
  const bool colour = h.colourKind != 3;
  if (colour) {
    const int64_t n = int64_t(W) * H;
    for (int c = 0; c < 3; ++c) {
      int16_t* __restrict v = (c == 0 ? p.R : c == 1 ? p.G : p.B).data;
      const int32_t gain = b.gain[c];
      if (gain == 128) continue;  // unity leaves every sample as it is
      for (int64_t i = 0; i < n; ++i) v[i] = GainValue(v[i], gain);
    }
  } else {
    CopyPlane(p.Y, p.raw);
    if (b.lpf == 1)
      for (int32_t y = 1; y <= H - 2; ++y) {
        int16_t* __restrict d = p.Y.data + int64_t(y) * p.Y.pitch;
        const int16_t* __restrict s = p.raw.data + int64_t(y) * p.raw.pitch;
        for (int32_t x = 1; x <= W - 2; ++x) d[x] = Small3x3ShiftAt(s + x, p.raw.pitch);
      }
  }

  Finish f{};
  f.R = p.R;
  f.G = p.G;
  f.B = p.B;
  f.Y = p.Y;
  f.x0 = x0;
  f.y0 = y0;
  f.w = o.w;
  f.hh = o.h;
  f.colour = colour;
  f.small = h.key == 3 || h.key == 4;
  for (int32_t t = -5; t <= 5; ++t) f.taps64[t + 5] = HorizontalTap64(b.hKernel, t);
  f.hLevel = b.hEnh;
  f.hCoring = b.hCoring;
  f.vLevel = b.vEnh;
  f.vCoring = b.vCoring;
  int16_t* bySample = p.HD.data;
  const int32_t idx = h.depth == 12 ? 64 : 112;
  for (int32_t v = -32768; v <= 32767; ++v) bySample[v + 32768] = ToneLookup(p.table, spec.entries, idx, v);
  f.bySample = bySample;
  const OutputLimits lim = MakeOutputLimits(h, out16);
  f.adjust = ColourAdjust{lim, h.key, h.colourKind, h.tone.contrast, h.tone.brightness, b.chroma, b.hue};
  f.hueCos = 1.0;
  f.hueSin = 0.0;
  if (b.hue != 0) HueRotation(b.hue, f.hueCos, f.hueSin);
  f.white = lim.white;
  f.contrast = h.tone.contrast;
  f.brightness = h.tone.brightness;
  f.kept = h.kept.data();
  f.toDib = toDib;
  f.shift = h.key == 3 || h.key == 4;
  f.btype = btype;
  f.out = static_cast<uint8_t*>(out);
  h.keptWidth = o.w;
  h.keptHeight = o.h;
  FinishRows(f);
  return KRD_OK;
}

}  // namespace krd
