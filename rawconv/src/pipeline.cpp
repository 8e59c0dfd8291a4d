#include "pipeline.hpp"

#include <algorithm>
#include <cstring>

#include "zen/base/byteorder.h"

namespace krd {

namespace {

PlaneView View(int16_t* data, int32_t w, int32_t h) { return PlaneView{data, w, w, h}; }

void Clear(PlaneView p) { std::memset(p.data, 0, std::size_t(p.pitch) * std::size_t(p.height) * sizeof(int16_t)); }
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

void Split(const Handle& h, const Planes& p, Phase ph) {
  const int32_t W = p.raw.width, H = p.raw.height;
  Clear(p.R);
  Clear(p.G);
  Clear(p.B);
  if (h.colourKind == 2) Clear(p.F);
  for (int32_t y = 2; y <= H - 4; y += 2)
    for (int32_t x = 2; x <= W - 4; x += 2) SplitCell(p.raw, p.R, p.G, p.B, p.F, ph.px, ph.py, h.colourKind, y, x);
}

void PrimaryDemosaic(const Handle& h, const Planes& p, Phase ph) {
  const int32_t W = p.raw.width, H = p.raw.height;
  const int32_t s = h.depth == 12 ? 2 : 0;
  // The Y plane is cleared by the copy of the smoothed green below.
  // Green defects, in list order (each repair may feed the next).
  ForEachDefect(h, ph, false, [&](int32_t x, int32_t y0, int32_t y1, bool) {
    if (x <= 0 || x >= W - 1) return;
    y0 = std::max(y0, 1);
    y1 = std::min(y1, H - 2);
    if (((x + y0) & 1) == 0) ++y0;
    for (int32_t y = y0; y <= y1; y += 2) At(p.G, y, x) = GreenDefectValue(p.G, y, x);
  });
  for (int32_t y = 6; y <= H - 7; ++y)
    for (int32_t x = 6 + (y & 1); x <= W - 7; x += 2) At(p.G, y, x) = GreenAtRedBlue(p.G, y, x);
  ForEachDefect(h, ph, false, [&](int32_t x, int32_t y0, int32_t y1, bool) {
    if (x < 2 || x >= W - 2) return;
    const PlaneView Q = (x & 1) == 0 ? p.R : p.B;
    y0 = std::max(y0, 1);
    y1 = std::min(y1, H - 2);
    if (((x + y0) & 1) != 0) ++y0;
    for (int32_t y = y0; y <= y1; y += 2) At(Q, y, x) = ColourDefectValue(Q, p.G, y, x);
  });
  for (int32_t y = 1; y <= H - 2; ++y)
    for (int32_t x = 1; x <= W - 2; ++x) At(p.raw, y, x) = Small3x3Shift(p.G, y, x);
  CopyPlane(p.Y, p.raw);
  CopyPlane(p.G, p.raw);
  const int32_t tg = int32_t(uint32_t(h.block.primaryGradient) << s);
  const int32_t td = int32_t(uint32_t(h.block.primaryDark) << s);
  for (int32_t y = 6; y <= H - 7; ++y)
    for (int32_t x = 6 + ((y & 1) ^ 1); x <= W - 7; x += 2) RedBlueAtGreen(p.R, p.G, p.B, tg, td, y, x);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 2 + (y & 1); x <= W - 3; x += 2) {
      At(p.R, y, x) = HorizontalPairMean(p.R, y, x);
      At(p.G, y, x) = HorizontalPairMean(p.G, y, x);
      At(p.B, y, x) = HorizontalPairMean(p.B, y, x);
    }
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

int32_t MatrixLimit(const Handle& h) { return h.depth == 12 ? 8192 : 2048; }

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
    PrimaryDemosaic(h, p, ph);
    if (h.block.rgbMatrixOn == 1) {
      const int32_t* m = h.block.matrix;
      const int64_t m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
      const int64_t n = int64_t(W) * H;
      int16_t* __restrict r = p.R.data;
      int16_t* __restrict g = p.G.data;
      int16_t* __restrict b = p.B.data;
      for (int64_t i = 0; i < n; ++i) {  // the rule of ColourMatrixAt over whole rows
        const int64_t dr = r[i] - 128, dg = g[i] - 128, db = b[i] - 128;
        r[i] = int16_t(Clamp64((m0 * dr + m1 * dg + m2 * db) / 128 + 128, 0, L));
        g[i] = int16_t(Clamp64((m3 * dr + m4 * dg + m5 * db) / 128 + 128, 0, L));
        b[i] = int16_t(Clamp64((m6 * dr + m7 * dg + m8 * db) / 128 + 128, 0, L));
      }
    }
  }
}

namespace {

// Moves the rectangle to the start of the plane, rows packed at its width.
PlaneView Crop(PlaneView p, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  for (int32_t r = 0; r < h; ++r)
    std::memmove(p.data + int64_t(r) * w, p.data + int64_t(y0 + r) * p.pitch + x0, std::size_t(w) * sizeof(int16_t));
  return PlaneView{p.data, w, w, h};
}

// Built for AVX2 as well as the baseline; the loader picks the one the CPU runs.
__attribute__((target_clones("avx2", "default")))
void SmoothInto(const Handle& h, PlaneView src, PlaneView dst, int32_t x0, int32_t x1, bool small) {
  (void)h;
  for (int32_t y = 1; y <= src.height - 2; ++y) {
    const int16_t* __restrict s = src.data + int64_t(y) * src.pitch;
    int16_t* __restrict d = dst.data + int64_t(y) * dst.pitch;
    if (small) {
      for (int32_t x = x0; x <= x1; ++x) d[x] = Small3x3Div(src, y, x);
    } else {
      for (int32_t x = x0; x <= x1; ++x) d[x] = WideSmoothAt(s + x, src.pitch);
    }
  }
}

__attribute__((target_clones("avx2", "default")))
void HorizontalDetailRows(PlaneView Y, PlaneView HD, const int32_t taps64[11], int32_t level, int32_t coring) {
  const int32_t W = Y.width;
  for (int32_t y = 0; y < Y.height; ++y) {
    const int16_t* __restrict yr = Y.data + int64_t(y) * Y.pitch;
    int16_t* __restrict hr = HD.data + int64_t(y) * HD.pitch;
    if (level >= 0 && level <= 512 && coring >= 0 && coring <= 4096)
      for (int32_t x = 5; x <= W - 6; ++x) hr[x] = HorizontalDetailAt32(yr + x, taps64, level, coring);
    else
      for (int32_t x = 5; x <= W - 6; ++x) hr[x] = HorizontalDetailAt(yr + x, taps64, level, coring);
  }
}

// Tone table and colour adjustment over n pixels of the cropped planes.
__attribute__((target_clones("avx2", "default")))
void ToneAndAdjust(const ColourAdjust& a, const int16_t* table, int32_t entries, int32_t idx, int16_t* R, int16_t* G,
                   int16_t* B, int16_t* Y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = ToneLookup(table, entries, idx, R[i]);
    int32_t g = ToneLookup(table, entries, idx, G[i]);
    int32_t bl = ToneLookup(table, entries, idx, B[i]);
    Y[i] = AdjustColour(a, r, g, bl);
    R[i] = int16_t(r);
    G[i] = int16_t(g);
    B[i] = int16_t(bl);
  }
}

void CopyArea(PlaneView dst, PlaneView src, int32_t x0, int32_t x1) {
  if (x1 < x0) return;
  for (int32_t y = 1; y <= src.height - 2; ++y)
    std::memcpy(&At(dst, y, x0), &At(src, y, x0), std::size_t(x1 - x0 + 1) * sizeof(int16_t));
}

void PutFixed16(uint8_t* out, int16_t v) { std::memcpy(out, &v, sizeof v); }

// Keys 3 and 4: every row moves three pixels left; the first and last three
// pixels become black. `px` is the bytes of one pixel.
void ShiftRowLeft(uint8_t* row, int32_t w, int32_t px) {
  for (int32_t x = 3; x < w - 3; ++x) std::memcpy(row + x * px, row + (x + 3) * px, std::size_t(px));
  for (int32_t x = 0; x < std::min(3, w); ++x) std::memset(row + x * px, 0, std::size_t(px));
  for (int32_t x = std::max(0, w - 3); x < w; ++x) std::memset(row + x * px, 0, std::size_t(px));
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

  const bool out16 = !toDib && (btype == 4 || btype == 6);
  h.tone.top = h.depth == 12 ? 4095 : 1023;
  const ToneSpec spec = MakeToneSpec(h, out16);
  for (int32_t k = 0; k < spec.entries; ++k) p.table[k] = ToneEntry(spec, k);

  DevelopToMatrix(h, p, frame, ph);
  const int32_t W = p.raw.width, H = p.raw.height;
  const bool colour = h.colourKind != 3;
  const ParamBlock& b = h.block;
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
      for (int32_t y = 1; y <= H - 2; ++y)
        for (int32_t x = 1; x <= W - 2; ++x) At(p.Y, y, x) = Small3x3Shift(p.raw, y, x);
  }
  ClearOutside(p.HD, 5, W - 6, 0, H - 1);
  int32_t taps64[11];
  for (int32_t t = -5; t <= 5; ++t) taps64[t + 5] = HorizontalTap64(b.hKernel, t);
  HorizontalDetailRows(p.Y, p.HD, taps64, b.hEnh, b.hCoring);
  ClearOutside(p.VD, 0, W - 1, 1, H - 2);
  for (int32_t y = 1; y <= H - 2; ++y) {
    int16_t* __restrict vr = p.VD.data + int64_t(y) * p.VD.pitch;
    for (int32_t x = 0; x < W; ++x) vr[x] = VerticalDetail(p.Y, b.vEnh, b.vCoring, y, x);
  }
  if (colour) {
    const bool small = h.key == 3 || h.key == 4;
    if (small) ClearOutside(p.LP, 1, W - 2, 1, H - 2);
    else ClearOutside(p.LP, 5, W - 6, 1, H - 2);
    ClearOutside(p.F, 5, W - 6, 1, H - 2);
    for (PlaneView c : {p.R, p.G, p.B}) {
      SmoothInto(h, c, p.raw, 5, W - 6, small);
      CopyArea(c, p.raw, 5, W - 6);
    }
    if (small) SmoothInto(h, p.Y, p.LP, 1, W - 2, true);
    else SmoothInto(h, p.Y, p.LP, 5, W - 6, false);
    for (int32_t y = 1; y <= H - 2; ++y)
      for (int32_t x = 5; x <= W - 6; ++x) At(p.F, y, x) = Sat16(int64_t(Get(p.Y, y, x)) - Get(p.LP, y, x));
  }

  const int32_t x0 = b.marginX + o.x - ph.px, y0 = b.marginY + o.y - ph.py;
  const int32_t w = o.w, hh = o.h;
  PlaneView Y = Crop(p.Y, x0, y0, w, hh);
  PlaneView HD = Crop(p.HD, x0, y0, w, hh);
  PlaneView VD = Crop(p.VD, x0, y0, w, hh);
  PlaneView R{}, G{}, B{};
  const int32_t n = w * hh;
  if (colour) {
    R = Crop(p.R, x0, y0, w, hh);
    G = Crop(p.G, x0, y0, w, hh);
    B = Crop(p.B, x0, y0, w, hh);
    PlaneView F = Crop(p.F, x0, y0, w, hh);
    for (int32_t i = 0; i < n; ++i) {
      const int64_t d = int64_t(F.data[i]) + HD.data[i] + VD.data[i];
      R.data[i] = Sat16(R.data[i] + d);
      G.data[i] = Sat16(G.data[i] + d);
      B.data[i] = Sat16(B.data[i] + d);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) Y.data[i] = Sat16(int64_t(Y.data[i]) + HD.data[i] + VD.data[i]);
    R = PlaneView{p.R.data, w, w, hh};
    G = PlaneView{p.G.data, w, w, hh};
    B = PlaneView{p.B.data, w, w, hh};
  }

  const int32_t idx = h.depth == 12 ? 64 : 112;
  const OutputLimits lim = MakeOutputLimits(h, out16);
  h.keptWidth = w;
  h.keptHeight = hh;
  if (colour) {
    ColourAdjust a{lim, h.key, h.colourKind, h.tone.contrast, h.tone.brightness, b.chroma, b.hue};
    ToneAndAdjust(a, p.table, spec.entries, idx, R.data, G.data, B.data, Y.data, n);
    std::memcpy(h.kept.data(), Y.data, std::size_t(n) * sizeof(int16_t));
  } else {
    for (int32_t i = 0; i < n; ++i) Y.data[i] = ToneLookup(p.table, spec.entries, idx, Y.data[i]);
    std::memcpy(h.kept.data(), Y.data, std::size_t(n) * sizeof(int16_t));
    for (int32_t i = 0; i < n; ++i) {
      const int64_t v = int64_t(h.tone.brightness) + int64_t(h.tone.contrast) * Y.data[i] / 128;
      Y.data[i] = int16_t(Clamp64(v, 0, lim.white));
      R.data[i] = G.data[i] = B.data[i] = Y.data[i];
    }
  }

  auto* bytes = static_cast<uint8_t*>(out);
  const bool shift = h.key == 3 || h.key == 4;
  if (toDib) {
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    for (int32_t r = 0; r < hh; ++r) {
      uint8_t* row = bytes + std::size_t(hh - 1 - r) * stride;
      for (int32_t x = 0; x < w; ++x) {
        const int32_t i = r * w + x;
        row[3 * x + 0] = uint8_t(Clamp64(B.data[i], 1, 254));
        row[3 * x + 1] = uint8_t(Clamp64(G.data[i], 1, 254));
        row[3 * x + 2] = uint8_t(Clamp64(R.data[i], 1, 254));
      }
      std::memset(row + 3 * std::size_t(w), 0, stride - 3 * std::size_t(w));
      if (shift) ShiftRowLeft(row, w, 3);
    }
    return KRD_OK;
  }
  auto low8 = [](int16_t v) { return uint8_t(std::min<uint32_t>(uint16_t(v), 255u)); };
  for (int32_t r = 0; r < hh; ++r) {
    const int32_t base = r * w;
    switch (btype) {
      case 3: {
        uint8_t* row = bytes + std::size_t(base);
        for (int32_t x = 0; x < w; ++x) row[x] = low8(Y.data[base + x]);
        if (shift) ShiftRowLeft(row, w, 1);
        break;
      }
      case 4: {
        uint8_t* row = bytes + std::size_t(base) * 2;
        for (int32_t x = 0; x < w; ++x) PutFixed16(row + 2 * x, Y.data[base + x]);
        if (shift) ShiftRowLeft(row, w, 2);
        break;
      }
      case 5: {
        uint8_t* row = bytes + std::size_t(base) * 3;
        for (int32_t x = 0; x < w; ++x) {
          row[3 * x + 0] = low8(R.data[base + x]);
          row[3 * x + 1] = low8(G.data[base + x]);
          row[3 * x + 2] = low8(B.data[base + x]);
        }
        if (shift) ShiftRowLeft(row, w, 3);
        break;
      }
      case 6: {
        uint8_t* row = bytes + std::size_t(base) * 6;
        for (int32_t x = 0; x < w; ++x) {
          PutFixed16(row + 6 * x + 0, R.data[base + x]);
          PutFixed16(row + 6 * x + 2, G.data[base + x]);
          PutFixed16(row + 6 * x + 4, B.data[base + x]);
        }
        if (shift) ShiftRowLeft(row, w, 6);
        break;
      }
      default: return KRD_OK;
    }
  }
  return KRD_OK;
}

}  // namespace krd
