// Per-pixel rules of the development pipeline, shared by the host drivers and
// the GPU pipeline. Each function computes one sample or one cell from planes
// it does not write (except where noted), so the visiting order of a stage
// does not matter. No exceptions, allocation, globals or long double here.
#pragma once

#include <math.h>
#include <stdint.h>

#ifdef __CUDACC__
#define KRD_HD __host__ __device__
#else
#define KRD_HD
#endif

namespace krd {

struct PlaneView {
  int16_t* data;
  int32_t pitch, width, height;
};

KRD_HD inline int16_t& At(PlaneView p, int32_t y, int32_t x) { return p.data[(int64_t)y * p.pitch + x]; }
KRD_HD inline int32_t Get(PlaneView p, int32_t y, int32_t x) { return p.data[(int64_t)y * p.pitch + x]; }

KRD_HD inline int16_t Sat16(int64_t v) {
  return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
// The same for values already in 32 bits (lets the host loops stay in 32-bit lanes).
KRD_HD inline int16_t Sat16i(int32_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
KRD_HD inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
KRD_HD inline double ClampD(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
KRD_HD inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// ---- Bordered copy and black offset -------------------------------------

// Index into a run of n samples, mirrored about its first and last sample
// (the edge sample itself is not repeated). Needs n > |overhang|.
KRD_HD inline int32_t MirrorIndex(int32_t t, int32_t n) {
  if (t < 0) return -t;
  if (t >= n) return 2 * (n - 1) - t;
  return t;
}

// Raw plane sample at padded (y, x): the mirrored frame sample plus the
// shifted black offset and the pedestal of 128, negative results made 0.
KRD_HD inline int16_t BorderedSample(const int16_t* frame, int32_t fw, int32_t fh, int32_t mx, int32_t my,
                                     int32_t blackShifted, int32_t y, int32_t x) {
  const int32_t j = MirrorIndex(y - my, fh);
  const int32_t i = MirrorIndex(x - mx, fw);
  const int32_t v = (int32_t)frame[(int64_t)j * fw + i] + blackShifted + 128;
  return (int16_t)(v < 0 ? 0 : v > 32767 ? 32767 : v);
}

// ---- Mosaic split -------------------------------------------------------

// One 2x2 cell at even (y, x). kind 1 puts the (1, 0) sample into G, kind 2
// into the fourth plane F.
KRD_HD inline void SplitCell(PlaneView raw, PlaneView R, PlaneView G, PlaneView B, PlaneView F, int32_t px,
                             int32_t py, int32_t kind, int32_t y, int32_t x) {
  At(R, y, x) = At(raw, y + py, x + px);
  At(G, y, x + 1) = At(raw, y + py, x + px + 1);
  if (kind == 2)
    At(F, y + 1, x) = At(raw, y + py + 1, x + px);
  else
    At(G, y + 1, x) = At(raw, y + py + 1, x + px);
  At(B, y + 1, x + 1) = At(raw, y + py + 1, x + px + 1);
}

// ---- Primary-colour demosaic ---------------------------------------------

// Green at a red or blue site (y + x even); reads green sites only.
// c points to the site, rows `p` apart. Every sum stays far inside 32 bits.
KRD_HD inline int16_t GreenAtRedBlueAt(const int16_t* c, int32_t p) {
  const int32_t n1 = c[-p] + c[p] + c[-1] + c[1];
  const int32_t n3 = c[-3 * p] + c[3 * p] + c[-3] + c[3];
  const int32_t k = c[-p - 2] + c[-p + 2] + c[p - 2] + c[p + 2] + c[-2 * p - 1] + c[-2 * p + 1] + c[2 * p - 1] +
                    c[2 * p + 1];
  return Sat16i((12 * (31 * n1 + n3) - 64 * k) / 1024);
}
KRD_HD inline int16_t GreenAtRedBlue(PlaneView G, int32_t y, int32_t x) {
  return GreenAtRedBlueAt(G.data + (int64_t)y * G.pitch + x, G.pitch);
}

// 1-2-1 / 2-4-2 / 1-2-1 kernel sum at (y, x).
// c points to the centre sample, rows `p` apart.
KRD_HD inline int32_t Small3x3SumAt(const int16_t* c, int32_t p) {
  const int16_t* u = c - p;
  const int16_t* d = c + p;
  return (int32_t)u[-1] + 2 * u[0] + u[1] + 2 * c[-1] + 4 * c[0] + 2 * c[1] + d[-1] + 2 * d[0] + d[1];
}
KRD_HD inline int32_t Small3x3Sum(PlaneView P, int32_t y, int32_t x) {
  return Small3x3SumAt(P.data + (int64_t)y * P.pitch + x, P.pitch);
}
// Arithmetic shift by 4 (rounds toward minus infinity).
KRD_HD inline int16_t Small3x3ShiftAt(const int16_t* c, int32_t p) { return Sat16i(Small3x3SumAt(c, p) >> 4); }
KRD_HD inline int16_t Small3x3Shift(PlaneView P, int32_t y, int32_t x) { return Sat16(Small3x3Sum(P, y, x) >> 4); }
// Division by 16 (truncates toward zero).
KRD_HD inline int16_t Small3x3DivAt(const int16_t* c, int32_t p) { return Sat16i(Small3x3SumAt(c, p) / 16); }
KRD_HD inline int16_t Small3x3Div(PlaneView P, int32_t y, int32_t x) { return Sat16(Small3x3Sum(P, y, x) / 16); }

// Colour estimate between two same-colour neighbours p1, p2 with greens g1, g2
// beside them and centre green c: the estimate from each side is weighted by
// the green difference on the other side; dark or flat neighbourhoods average.
KRD_HD inline int16_t RatioInterpolate(int64_t c, int64_t g1, int64_t g2, int64_t p1, int64_t p2, int64_t tg,
                                       int64_t td) {
  const int64_t d1 = Abs64(c - g1), d2 = Abs64(c - g2);
  if (g1 - 128 < td || g2 - 128 < td || d1 + d2 < tg || g1 - 128 <= 0 || g2 - 128 <= 0 || d1 + d2 <= 0)
    return Sat16((p1 + p2) >> 1);
  const int64_t a = d2 * (p1 - 128) * (c - 128) / (g1 - 128);
  const int64_t b = d1 * (p2 - 128) * (c - 128) / (g2 - 128);
  return Sat16(128 + (a + b) / (d1 + d2));
}

// RatioInterpolate for 16-bit samples and 32-bit thresholds, in double and
// without branches, so that host loops can run it in vector lanes. It gives
// the same value: every product is an integer below 2^49 in magnitude, hence
// exact, and for integers |A| < 2^53 and B != 0 the correctly rounded A / B
// stays within |A / B| * 2^-53 < 1 / |B| of the true quotient, which is never
// enough to reach or cross an integer, so truncating it gives A / B in integer
// arithmetic. Lanes taking the average divide by 1 instead.
KRD_HD inline int32_t RatioInterpolateD(int32_t c, int32_t g1, int32_t g2, int32_t p1, int32_t p2, int32_t tg,
                                        int32_t td) {
  const int32_t d1 = c - g1 < 0 ? g1 - c : c - g1, d2 = c - g2 < 0 ? g2 - c : c - g2;
  const bool flat = (g1 - 128 < td) | (g2 - 128 < td) | (d1 + d2 < tg) | (g1 - 128 <= 0) | (g2 - 128 <= 0) |
                    (d1 + d2 <= 0);
  const double q1 = flat ? 1.0 : (double)(g1 - 128), q2 = flat ? 1.0 : (double)(g2 - 128);
  const double q = flat ? 1.0 : (double)(d1 + d2);
  const double cc = (double)(c - 128);
  const double a = trunc((double)d2 * (double)(p1 - 128) * cc / q1);
  const double b = trunc((double)d1 * (double)(p2 - 128) * cc / q2);
  double v = 128.0 + trunc((a + b) / q);
  v = v < -32768.0 ? -32768.0 : v > 32767.0 ? 32767.0 : v;
  const int32_t ratio = (int32_t)v;
  const int32_t mean = Sat16i((p1 + p2) >> 1);
  return flat ? mean : ratio;
}

// Red and blue at a green site (y + x odd). Writes R and B at (y, x) only and
// reads R and B at red and blue sites only.
KRD_HD inline void RedBlueAtGreen(PlaneView R, PlaneView G, PlaneView B, int32_t tg, int32_t td, int32_t y,
                                  int32_t x) {
  const int32_t c = Get(G, y, x), l = Get(G, y, x - 1), r = Get(G, y, x + 1), u = Get(G, y - 1, x),
                d = Get(G, y + 1, x);
  if ((y & 1) == 0) {  // (0, 1) site: red left/right, blue above/below
    At(R, y, x) = RatioInterpolate(c, l, r, Get(R, y, x - 1), Get(R, y, x + 1), tg, td);
    At(B, y, x) = RatioInterpolate(c, u, d, Get(B, y - 1, x), Get(B, y + 1, x), tg, td);
  } else {  // (1, 0) site: red above/below, blue left/right
    At(R, y, x) = RatioInterpolate(c, u, d, Get(R, y - 1, x), Get(R, y + 1, x), tg, td);
    At(B, y, x) = RatioInterpolate(c, l, r, Get(B, y, x - 1), Get(B, y, x + 1), tg, td);
  }
}

// Horizontal average of a plane at (y, x) from its left and right neighbours.
KRD_HD inline int16_t HorizontalPairMean(PlaneView P, int32_t y, int32_t x) {
  return Sat16(((int64_t)Get(P, y, x - 1) + Get(P, y, x + 1)) >> 1);
}

// Green defect at (y, x): mean along the flatter diagonal (in place).
KRD_HD inline int16_t GreenDefectValue(PlaneView G, int32_t y, int32_t x) {
  const int64_t a1 = Get(G, y - 1, x + 1), a2 = Get(G, y + 1, x - 1);
  const int64_t b1 = Get(G, y - 1, x - 1), b2 = Get(G, y + 1, x + 1);
  return Abs64(a1 - a2) < Abs64(b1 - b2) ? Sat16((a1 + a2) / 2) : Sat16((b1 + b2) / 2);
}

// Red or blue defect at (y, x): neighbours two columns away scaled by the
// green ratio (in place).
KRD_HD inline int16_t ColourDefectValue(PlaneView Q, PlaneView G, int32_t y, int32_t x) {
  const int64_t ql = Get(Q, y, x - 2), qr = Get(Q, y, x + 2);
  const int64_t gl2 = Get(G, y, x - 2), gr2 = Get(G, y, x + 2);
  const int64_t left = gl2 != 0 ? ql * Get(G, y, x - 1) / gl2 : ql;
  const int64_t right = gr2 != 0 ? qr * Get(G, y, x + 1) / gr2 : qr;
  return Sat16((left + right) / 2);
}

// Monochrome point defect: mean along the flatter direction (in place).
KRD_HD inline int16_t MonoDefectValue(PlaneView D, int32_t y, int32_t x) {
  const int64_t l = Get(D, y, x - 1), r = Get(D, y, x + 1), u = Get(D, y - 1, x), d = Get(D, y + 1, x);
  return Abs64(l - r) < Abs64(u - d) ? Sat16((l + r) / 2) : Sat16((u + d) / 2);
}

// ---- Complementary-colour demosaic ---------------------------------------

// Fills P at a site of Q from P's left and right neighbours.
KRD_HD inline int16_t ComplementaryRowValue(PlaneView P, PlaneView Q, int32_t ts, int32_t tk, int32_t y, int32_t x) {
  const int64_t q = Get(Q, y, x);
  const int64_t e = Get(Q, y, x - 2) + q - 256;
  const int64_t f = Get(Q, y, x + 2) + q - 256;
  const int64_t pl = Get(P, y, x - 1), pr = Get(P, y, x + 1);
  if (e > ts && f > ts && q - 128 >= tk) {
    const double v = ((double)(pl - 128) / (double)e + (double)(pr - 128) / (double)f) * (double)(q - 128) + 128.5;
    return Sat16((int64_t)ClampD(v, -40000.0, 40000.0));
  }
  return Sat16((pl + pr) / 2);
}

// Mean of the rows above and below.
KRD_HD inline int16_t VerticalPairMean(PlaneView P, int32_t y, int32_t x) {
  return Sat16(((int64_t)Get(P, y - 1, x) + Get(P, y + 1, x)) / 2);
}

// Mosaic sample at its own site, taken from the plane that holds it.
KRD_HD inline int32_t ComplementarySample(PlaneView R, PlaneView G, PlaneView F, PlaneView B, int32_t y, int32_t x) {
  if ((y & 1) == 0) return (x & 1) == 0 ? Get(R, y, x) : Get(G, y, x);
  return (x & 1) == 0 ? Get(F, y, x) : Get(B, y, x);
}

KRD_HD inline int16_t ComplementaryLuma(PlaneView R, PlaneView G, PlaneView F, PlaneView B, int32_t y, int32_t x) {
  return Sat16(((int64_t)ComplementarySample(R, G, F, B, y, x) + ComplementarySample(R, G, F, B, y, x + 1)) / 2);
}

// ---- Colour matrix and gains ---------------------------------------------

KRD_HD inline void ColourMatrixAt(PlaneView R, PlaneView G, PlaneView B, const int32_t m[9], int32_t limit,
                                  int32_t y, int32_t x) {
  const int64_t dr = Get(R, y, x) - 128, dg = Get(G, y, x) - 128, db = Get(B, y, x) - 128;
  At(R, y, x) = (int16_t)Clamp64((m[0] * dr + m[1] * dg + m[2] * db) / 128 + 128, 0, limit);
  At(G, y, x) = (int16_t)Clamp64((m[3] * dr + m[4] * dg + m[5] * db) / 128 + 128, 0, limit);
  At(B, y, x) = (int16_t)Clamp64((m[6] * dr + m[7] * dg + m[8] * db) / 128 + 128, 0, limit);
}

// 4x3 matrix over the four mosaic planes (R = (0,0), G = (0,1), F = (1,0),
// B = (1,1)) plus offsets; F is left as it was.
KRD_HD inline void ComplementaryMatrixAt(PlaneView R, PlaneView G, PlaneView F, PlaneView B, const int32_t e[12],
                                         const int32_t off[3], int32_t limit, int32_t y, int32_t x) {
  const int64_t d00 = Get(R, y, x) - 128, d01 = Get(G, y, x) - 128, d10 = Get(F, y, x) - 128,
                d11 = Get(B, y, x) - 128;
  At(R, y, x) = (int16_t)Clamp64((e[0] * d00 + e[1] * d01 + e[2] * d10 + e[3] * d11) / 128 + off[0] + 128, 0, limit);
  At(G, y, x) = (int16_t)Clamp64((e[4] * d00 + e[5] * d01 + e[6] * d10 + e[7] * d11) / 128 + off[1] + 128, 0, limit);
  At(B, y, x) =
      (int16_t)Clamp64((e[8] * d00 + e[9] * d01 + e[10] * d10 + e[11] * d11) / 128 + off[2] + 128, 0, limit);
}

KRD_HD inline int16_t GainValue(int32_t v, int32_t gain) { return Sat16((int64_t)gain * (v - 128) / 128 + 128); }

// ---- Detail and smoothing --------------------------------------------------

// Horizontal enhancement kernels (taps 0..5, symmetric).
KRD_HD inline double HorizontalTap(int32_t kind, int32_t tap) {
  const double k0[6] = {0.375, -0.25, 0.0625, 0, 0, 0};
  const double k1[6] = {0.375, -0.125, -0.125, 0.0625, 0, 0};
  const double k2[6] = {0.28125, 0.0625, -0.21875, -0.03125, 0.046875, 0};
  if (tap < 0) tap = -tap;
  if (tap > 5) return 0;
  switch (kind) {
    case 0: return k0[tap];
    case 1: return k1[tap];
    case 2: return k2[tap];
    default: return 0;
  }
}

KRD_HD inline double Coring(double v, double t) { return v >= t ? v - t : v <= -t ? v + t : 0.0; }
KRD_HD inline int64_t CoringInt(int64_t v, int64_t t) { return v >= t ? v - t : v <= -t ? v + t : 0; }

// Horizontal kernel taps times 64 (every tap is a multiple of 1/64).
KRD_HD inline int32_t HorizontalTap64(int32_t kind, int32_t tap) { return (int32_t)(HorizontalTap(kind, tap) * 64.0); }

// level x (sum of taps x Y) / 128, cored and truncated. The taps are exact
// binary fractions, so the floating-point value is exactly
// level x S / 8192 with S the integer sum of 64 x taps x Y; the coring and
// truncation are done on that fraction in integers, with the same result.
KRD_HD inline int16_t HorizontalDetailAt(const int16_t* c, const int32_t taps64[11], int32_t level, int32_t coring) {
  int32_t sum = 0;
  for (int32_t t = -5; t <= 5; ++t) sum += taps64[t + 5] * c[t];
  const int64_t v = (int64_t)level * sum;
  const int64_t t8192 = (int64_t)coring * 8192;
  const int64_t h = v >= t8192 ? (v - t8192) / 8192 : v <= -t8192 ? (v + t8192) / 8192 : 0;
  return Sat16(h);
}

// The same for levels up to 512 and coring up to 4096 (every level the
// setters allow), in 32 bits: |level x sum| stays below 2^31.
KRD_HD inline int16_t HorizontalDetailAt32(const int16_t* c, const int32_t taps64[11], int32_t level,
                                           int32_t coring) {
  int32_t sum = 0;
  for (int32_t t = -5; t <= 5; ++t) sum += taps64[t + 5] * c[t];
  const int32_t v = level * sum;
  const int32_t t8192 = coring * 8192;
  const int32_t h = v >= t8192 ? (v - t8192) / 8192 : v <= -t8192 ? (v + t8192) / 8192 : 0;
  return (int16_t)(h > 32767 ? 32767 : h < -32768 ? -32768 : h);
}

KRD_HD inline int16_t HorizontalDetailTaps(PlaneView Y, const int32_t taps64[11], int32_t level, int32_t coring,
                                           int32_t y, int32_t x) {
  return HorizontalDetailAt(Y.data + (int64_t)y * Y.pitch + x, taps64, level, coring);
}

KRD_HD inline int16_t HorizontalDetail(PlaneView Y, int32_t level, int32_t kind, int32_t coring, int32_t y,
                                       int32_t x) {
  int32_t taps64[11];
  for (int32_t t = -5; t <= 5; ++t) taps64[t + 5] = HorizontalTap64(kind, t);
  return HorizontalDetailTaps(Y, taps64, level, coring, y, x);
}

// The same for |level| < 16384 and |coring| <= 2^20, in 32 bits: the
// second difference of 16-bit samples is below 2^17 in magnitude, so the
// product stays below 2^31.
KRD_HD inline int16_t VerticalDetailAt32(const int16_t* c, int32_t pitch, int32_t level, int32_t coring) {
  const int32_t v = level * (2 * (int32_t)c[0] - c[-pitch] - c[pitch]) / 256;
  return Sat16i(v >= coring ? v - coring : v <= -coring ? v + coring : 0);
}

KRD_HD inline int16_t VerticalDetail(PlaneView Y, int32_t level, int32_t coring, int32_t y, int32_t x) {
  const int16_t* c = Y.data + (int64_t)y * Y.pitch + x;
  const int64_t v = (int64_t)level * (2 * (int32_t)c[0] - c[-Y.pitch] - c[Y.pitch]) / 256;
  return Sat16(CoringInt(v, coring));
}

// 3 x 11 smoothing kernel (weights sum to 256), arithmetic shift by 8: row
// weights 8 -14 40 60 40 -14 8 at the centre, half that above and below, so
// it is column sums 2 x centre + above + below, weighted 4 -7 20 30 20 -7 4.
KRD_HD inline int32_t WideSmoothColumn(const int16_t* c, int32_t pitch) {
  return 2 * (int32_t)c[0] + c[-pitch] + c[pitch];
}
// From the column sums around the centre (s points to the centre's).
KRD_HD inline int16_t WideSmoothFromColumns(const int32_t* s) {
  return Sat16i((4 * (s[-5] + s[5]) - 7 * (s[-3] + s[3]) + 20 * (s[-1] + s[1]) + 30 * s[0]) >> 8);
}
// Wide smoothing at the sample c points to, rows `pitch` apart.
KRD_HD inline int16_t WideSmoothAt(const int16_t* c, int32_t pitch) {
  int32_t s[11];
  for (int32_t t = -5; t <= 5; ++t) s[t + 5] = WideSmoothColumn(c + t, pitch);
  return WideSmoothFromColumns(s + 5);
}

KRD_HD inline int16_t WideSmooth(PlaneView P, int32_t y, int32_t x) {
  return WideSmoothAt(P.data + (int64_t)y * P.pitch + x, P.pitch);
}

// ---- Tone and colour adjustment ------------------------------------------

KRD_HD inline int16_t ToneLookup(const int16_t* table, int32_t entries, int32_t indexOffset, int32_t sample) {
  int32_t i = sample - indexOffset;
  if (i < 0) i = 0;
  if (i > entries - 1) i = entries - 1;
  return table[i];
}

struct OutputLimits {
  int32_t white, chromaMax, chromaMin, clip, highlight, fadeStart;
};

struct ColourAdjust {
  OutputLimits lim;
  int32_t key, colourKind, contrast, brightness, chroma, hue;
};

// The colour adjustment with its optional steps chosen by the flags (as
// AdjustColour derives them from `a`) and the hue rotation's cosine and sine
// given, so a host loop can fix the steps for a whole frame.
KRD_HD inline int16_t AdjustColourSteps(const ColourAdjust& a, bool clip, bool tone, bool chroma, bool hue,
                                        bool fade, double hueCos, double hueSin, int32_t& r, int32_t& g,
                                        int32_t& b) {
  if (clip) {
    // Written as selects (first matching pair wins) so host loops can run
    // it in vector lanes.
    const int32_t m = a.lim.clip;
    const bool bg = (b > m) & (g > m), gr = (g > m) & (r > m), br = (b > m) & (r > m);
    const int32_t all = bg ? (b > g ? b : g) : gr ? (g > r ? g : r) : br ? (b > r ? b : r) : -1;
    const bool set = all >= 0;
    r = set ? all : r;
    g = set ? all : g;
    b = set ? all : b;
  }
  const double R = r, G = g, B = b;
  double y = 0.299 * R + 0.587 * G + 0.114 * B;
  // Limiting before the truncation gives the same value as truncating first.
  const int16_t kept = (int16_t)(int32_t)ClampD(y, -32768.0, 32767.0);
  double cr = 0.5 * R - 0.4187 * G - 0.0813 * B;
  double cb = 0.5 * B - 0.1687 * R - 0.3313 * G;
  const double white = a.lim.white;
  if (tone) {
    y = y * (double)a.contrast / 128.0 + (double)a.brightness;
    y = ClampD(y, 0.0, white);
  }
  if (chroma) {
    cr *= (double)a.chroma / 128.0;
    cb *= (double)a.chroma / 128.0;
  }
  if (hue) {
    const double cr2 = hueCos * cr - hueSin * cb;
    const double cb2 = hueSin * cr + hueCos * cb;
    cr = cr2;
    cb = cb2;
  }
  if (y > white) y = white;
  cr = ClampD(cr, a.lim.chromaMin, a.lim.chromaMax);
  cb = ClampD(cb, a.lim.chromaMin, a.lim.chromaMax);
  if (fade) {
    if (y >= a.lim.fadeStart) {
      const double f = 1.0 - (y - a.lim.fadeStart) / (white - a.lim.fadeStart);
      cr *= f;
      cb *= f;
    }
    const int32_t hl = a.lim.highlight;
    if ((r >= hl) + (g >= hl) + (b >= hl) >= 2) cr = cb = 0;
  }
  const double outR = y + 1.402 * cr + 0.5;
  const double outG = y - 0.34414 * cb - 0.71414 * cr + 0.5;
  const double outB = y + 1.772 * cb + 0.5;
  const double lo = 0.0;
  r = (int32_t)ClampD(outR, lo, white);
  g = (int32_t)ClampD(outG, lo, white);
  b = (int32_t)ClampD(outB, lo, white);
  return kept;
}

KRD_HD inline void HueRotation(int32_t hue, double& c, double& s) {
  const double angle = (double)hue * 3.14159 / 460.8;
  c = cos(angle);
  s = sin(angle);
}

// Step of the colour adjustment on one pixel of tabled R, G, B; returns the
// luminance kept (truncated) and writes the adjusted colour.
KRD_HD inline int16_t AdjustColour(const ColourAdjust& a, int32_t& r, int32_t& g, int32_t& b) {
  double c = 1.0, s = 0.0;
  if (a.hue != 0) HueRotation(a.hue, c, s);
  return AdjustColourSteps(a, a.key == 8 || a.key == 9, a.contrast != 128 || a.brightness != 0, a.chroma != 128,
                           a.hue != 0, a.colourKind == 2, c, s, r, g, b);
}

}  // namespace krd
