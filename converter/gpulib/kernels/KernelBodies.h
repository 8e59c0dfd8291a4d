// The bodies of the device kernels, one per kernel of KernelTable.h, written
// once for both backends: the device module wraps each in an extern "C"
// __global__ function, the host backend calls it once per thread of the
// launch. Rules for every body: no shared memory, no barriers, no device math
// calls (+ - x / only), and no write to a sample that another thread of the
// same launch reads, so running the threads one at a time gives the device's
// result. The per-sample rules are the library's development (krd/stages.hpp)
// and, for the unpack and FPN stages, the processor converters' raw-frame
// rules (pipeline/PixelRules.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gpulib/kernels/KernelTable.h"
#include "krd/stages.hpp"

namespace zen::gpu {

#ifndef __CUDA_ARCH__
// Host backend: every plane access and texture fetch is checked against the
// allocations of the launching backend; a miss fails the launch.
// `access` 0 checks bounds only (a neighbourhood handed to a shared rule),
// 1 is a read, 2 a write; reads and writes feed the host backend's audit.
void HostCheckAccess(const void* p, size_t bytes, int access);
void HostCheckTex(const GpuTex& t, int64_t first, int64_t last, int32_t elementBytes, bool read);
#endif

template <class T>
ZEN_HD inline T Ld(const T* p, int64_t i) {
#ifndef __CUDA_ARCH__
  HostCheckAccess(p + i, sizeof(T), 1);
#endif
  return p[i];
}
template <class T>
ZEN_HD inline void St(T* p, int64_t i, T v) {
#ifndef __CUDA_ARCH__
  HostCheckAccess(p + i, sizeof(T), 2);
#endif
  p[i] = v;
}
// Checks that samples first..last of a plane may be read (host only).
template <class T>
ZEN_HD inline void Span(const T* p, int64_t first, int64_t last) {
#ifndef __CUDA_ARCH__
  HostCheckAccess(p + first, size_t(last - first + 1) * sizeof(T), 0);
#else
  (void)p, (void)first, (void)last;
#endif
}

template <class T>
ZEN_HD inline T Fetch(const GpuTex& t, int64_t i) {
#ifdef __CUDA_ARCH__
  return tex1Dfetch<T>(t.object, (int)i);
#else
  HostCheckTex(t, i, i, int32_t(sizeof(T)), true);
  return static_cast<const T*>(t.data)[i];
#endif
}
// The texture's memory for the shared rules that read a neighbourhood
// through a pointer; first..last are the elements they read.
template <class T>
ZEN_HD inline const T* TexSpan(const GpuTex& t, int64_t first, int64_t last) {
#ifndef __CUDA_ARCH__
  HostCheckTex(t, first, last, int32_t(sizeof(T)), false);
#else
  (void)first, (void)last;
#endif
  return static_cast<const T*>(t.data);
}

ZEN_HD inline int32_t GlobalX(const ThreadPos& p) { return int32_t(p.block.x * p.blockDim.x + p.thread.x); }
ZEN_HD inline int32_t GlobalY(const ThreadPos& p) { return int32_t(p.block.y * p.blockDim.y + p.thread.y); }

// Mirror about the first and last sample, repeated for runs shorter than
// the overhang.
ZEN_HD inline int32_t Reflect(int32_t t, int32_t n) {
  if (n <= 1) return 0;
  while (t < 0 || t >= n) {
    if (t < 0) t = -t;
    if (t >= n) t = 2 * (n - 1) - t;
  }
  return t;
}

ZEN_HD inline int32_t Sat16(int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

// Unit gain in 1/128 steps from a float gain.
ZEN_HD inline int32_t Gain128(float g) {
  const float v = g * 128.0f;
  return v >= 0.0f ? int32_t(v + 0.5f) : -int32_t(-v + 0.5f);
}

// ---- pipeline kernels --------------------------------------------------------

ZEN_HD inline void Body_cuda_krd_blockA0_(const Args_cuda_krd_blockA0_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.w || y >= a.h) return;
  St(a.plane, int64_t(y + a.borderY) * a.pitch + x + a.borderX, Fetch<uint16_t>(a.tex_bayer, int64_t(y) * a.w + x));
}

// Top and bottom border rows, mirrored from the frame rows.
ZEN_HD inline void Body_cuda_krd_blockA1_(const Args_cuda_krd_blockA1_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p);
  if (x >= a.pw) return;
  const int32_t h = a.ph - 2 * a.border;
  if (h <= 0) return;
  const int32_t step = int32_t(p.blockDim.y);
  for (int32_t r = int32_t(p.thread.y); r < a.border; r += step)
    St(a.plane, int64_t(r) * a.pw + x, Ld(a.plane, int64_t(a.border + Reflect(r - a.border, h)) * a.pw + x));
  for (int32_t r = a.border + h + int32_t(p.thread.y); r < a.ph; r += step)
    St(a.plane, int64_t(r) * a.pw + x, Ld(a.plane, int64_t(a.border + Reflect(r - a.border, h)) * a.pw + x));
}

// Left and right border columns (the right one is as wide as the padding).
ZEN_HD inline void Body_cuda_krd_blockA2_(const Args_cuda_krd_blockA2_& a, const ThreadPos& p) {
  const int32_t y = GlobalY(p);
  if (y >= a.ph || a.w <= 0) return;
  const int64_t row = int64_t(y) * a.pw;
  const int32_t step = int32_t(p.blockDim.x);
  for (int32_t c = int32_t(p.thread.x); c < a.border; c += step)
    St(a.plane, row + c, Ld(a.plane, row + a.border + Reflect(c - a.border, a.w)));
  for (int32_t c = a.border + a.w + int32_t(p.thread.x); c < a.pw; c += step)
    St(a.plane, row + c, Ld(a.plane, row + a.border + Reflect(c - a.border, a.w)));
}

// Black offset and the pedestal of 128; negative results become 0.
ZEN_HD inline void Body_cuda_krd_blockB_(const Args_cuda_krd_blockB_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  const int32_t v = int32_t(Ld(a.plane, i)) + a.offset + 128;
  St(a.plane, i, int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v));
}

// Mosaic split: 2 x 2 cells at even rows and columns 2..size-4, the cell's
// samples taken at the Bayer phase; everything else 0.
ZEN_HD inline void Body_cuda_krd_blockC_(const Args_cuda_krd_blockC_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int32_t cy = y & ~1, cx = x & ~1;
  int16_t rv = 0, gv = 0, bv = 0;
  if (cy >= 2 && cy <= a.ph - 4 && cx >= 2 && cx <= a.pw - 4) {
    const int16_t s = Fetch<int16_t>(a.tex_exbayer, int64_t(y + a.phaseY) * a.pw + x + a.phaseX);
    if ((y & 1) == 0) {
      if ((x & 1) == 0) rv = s; else gv = s;
    } else {
      if ((x & 1) == 0) gv = s; else bv = s;
    }
  }
  const int64_t i = int64_t(y) * a.pw + x;
  St(a.r, i, rv);
  St(a.g, i, gv);
  St(a.b, i, bv);
}

// A defect entry: signed column and row halves (the sensor position less the
// Bayer phase), plane coordinates after the border is added; false for
// entries outside the frame (fw x fh, phase at most 1) or the plane's interior.
ZEN_HD inline bool DefectAt(uint32_t e, int32_t bx, int32_t by, int32_t fw, int32_t fh, int32_t W, int32_t H,
                            int32_t margin, int32_t& x, int32_t& y) {
  const int32_t fx = int16_t(uint16_t(e >> 16)), fy = int16_t(uint16_t(e & 0xFFFF));
  if (fx < -1 || fx >= fw || fy < -1 || fy >= fh) return false;
  x = fx + bx;
  y = fy + by;
  return x >= margin && x <= W - 1 - margin && y >= 1 && y <= H - 2;
}

// Green defects, one thread walking the list in order (each repair may
// feed the next, as on the processor).
ZEN_HD inline void Body_cuda_krd_blockD1_(const Args_cuda_krd_blockD1_& a, const ThreadPos& p) {
  if (GlobalX(p) != 0 || GlobalY(p) != 0) return;
  const int32_t W = a.pitch, H = a.h + 2 * a.borderY;
  for (int32_t i = 0; i < a.tex_defectG.count; ++i) {
    int32_t x, y;
    if (!DefectAt(Fetch<uint32_t>(a.tex_defectG, i), a.borderX, a.borderY, a.w, a.h, W, H, 1, x, y)) continue;
    if (((x + y) & 1) == 0) continue;  // not a green site
    Span(a.g, int64_t(y - 1) * W + x - 1, int64_t(y + 1) * W + x + 1);
    const krd::PlaneView G{a.g, W, W, H};
    St(a.g, int64_t(y) * W + x, krd::GreenDefectValue(G, y, x));
  }
}

ZEN_HD inline bool InTile(const ThreadPos& p, int32_t apronX, int32_t apronY, int32_t& x, int32_t& y) {
  const int32_t tx = int32_t(p.thread.x) - apronX / 2, ty = int32_t(p.thread.y) - apronY / 2;
  const int32_t tw = int32_t(p.blockDim.x) - apronX, th = int32_t(p.blockDim.y) - apronY;
  if (tx < 0 || ty < 0 || tx >= tw || ty >= th) return false;
  x = int32_t(p.block.x) * tw + tx;
  y = int32_t(p.block.y) * th + ty;
  return true;
}

// Green at red and blue sites (reads green sites only).
ZEN_HD inline void Body_cuda_krd_blockD2_(const Args_cuda_krd_blockD2_& a, const ThreadPos& p) {
  int32_t x, y;
  if (!InTile(p, a.apronX, a.apronY, x, y)) return;
  if (y < 6 || y > a.ph - 7 || x < 6 || x > a.pw - 7 || ((x + y) & 1) != 0) return;
  const int64_t i = int64_t(y) * a.pw + x;
  const int64_t P = a.pw;
  Span(a.g, i - 3 * P - 3, i + 3 * P + 3);
#ifndef __CUDA_ARCH__
  // The green sites the rule reads, as single reads for the host audit.
  const int64_t near[16] = {-P,     P,     -1,    1,     -3 * P,    3 * P,     -3,        3,
                            -P - 2, -P + 2, P - 2, P + 2, -2 * P - 1, -2 * P + 1, 2 * P - 1, 2 * P + 1};
  for (int k = 0; k < 16; ++k) (void)Ld(a.g, i + near[k]);
#endif
  St(a.g, i, krd::GreenAtRedBlueAt(a.g + i, a.pw));
}

// Red and blue defects, one thread walking the list in order.
ZEN_HD inline void Body_cuda_krd_blockD3_(const Args_cuda_krd_blockD3_& a, const ThreadPos& p) {
  if (GlobalX(p) != 0 || GlobalY(p) != 0) return;
  const int32_t W = a.pitch, H = a.h + 2 * a.borderY;
  for (int32_t i = 0; i < a.tex_defectRB.count; ++i) {
    int32_t x, y;
    if (!DefectAt(Fetch<uint32_t>(a.tex_defectRB, i), a.borderX, a.borderY, a.w, a.h, W, H, 2, x, y)) continue;
    if (((x + y) & 1) != 0) continue;  // a green site
    int16_t* q = (x & 1) == 0 ? a.r : a.b;
    Span(q, int64_t(y) * W + x - 2, int64_t(y) * W + x + 2);
    Span(a.g, int64_t(y) * W + x - 2, int64_t(y) * W + x + 2);
    const krd::PlaneView Q{q, W, W, H}, G{a.g, W, W, H};
    St(q, int64_t(y) * W + x, krd::ColourDefectValue(Q, G, y, x));
  }
}

// 3 x 3 low-pass of tex_tmp; the outermost ring is copied.
ZEN_HD inline void Body_cuda_krd_blockD4_(const Args_cuda_krd_blockD4_& a, const ThreadPos& p) {
  int32_t x, y;
  if (!InTile(p, a.apronX, a.apronY, x, y) || x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  if (y >= 1 && y <= a.ph - 2 && x >= 1 && x <= a.pw - 2) {
    const int16_t* t = TexSpan<int16_t>(a.tex_tmp, i - a.pw - 1, i + a.pw + 1);
    St(a.out, i, krd::Small3x3ShiftAt(t + i, a.pw));
  } else {
    St(a.out, i, Fetch<int16_t>(a.tex_tmp, i));
  }
}

// Red or blue at green sites from the ratio to green; other samples copied.
ZEN_HD inline int16_t RedBlueAt(const GpuTex& q, const GpuTex& g, bool red, int32_t pw, int32_t ph, int32_t tg,
                                int32_t td, int32_t x, int32_t y) {
  const int64_t i = int64_t(y) * pw + x;
  if (y < 6 || y > ph - 7 || x < 6 || x > pw - 7 || ((x + y) & 1) == 0) return Fetch<int16_t>(q, i);
  const int16_t* G = TexSpan<int16_t>(g, i - pw, i + pw);
  const int16_t* Q = TexSpan<int16_t>(q, i - pw, i + pw);
  const bool horizontal = ((y & 1) == 0) == red;  // red left/right on even rows, blue on odd rows
  const int64_t d = horizontal ? 1 : pw;
  return krd::RatioInterpolate(G[i], G[i - d], G[i + d], Q[i - d], Q[i + d], tg, td);
}

ZEN_HD inline void Body_cuda_krd_blockD6R_(const Args_cuda_krd_blockD6R_& a, const ThreadPos& p) {
  int32_t x, y;
  if (!InTile(p, a.apronX, a.apronY, x, y) || x >= a.pw || y >= a.ph) return;
  St(a.out, int64_t(y) * a.pw + x, RedBlueAt(a.tex_r, a.tex_g, true, a.pw, a.ph, a.redParam, a.blueParam, x, y));
}

ZEN_HD inline void Body_cuda_krd_blockD6B_(const Args_cuda_krd_blockD6B_& a, const ThreadPos& p) {
  int32_t x, y;
  if (!InTile(p, a.apronX, a.apronY, x, y) || x >= a.pw || y >= a.ph) return;
  St(a.out, int64_t(y) * a.pw + x, RedBlueAt(a.tex_b, a.tex_g, false, a.pw, a.ph, a.redParam, a.blueParam, x, y));
}

// Horizontal pair mean at the sites whose column has the row's parity.
ZEN_HD inline void Body_cuda_krd_blockD7_(const Args_cuda_krd_blockD7_& a, const ThreadPos& p) {
  int32_t x, y;
  if (!InTile(p, a.apronX, a.apronY, x, y) || x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  if (x >= 2 && x <= a.pw - 3 && ((x + y) & 1) == 0)
    St(a.out, i, int16_t(Sat16((int32_t(Fetch<int16_t>(a.tex_tmp, i - 1)) + Fetch<int16_t>(a.tex_tmp, i + 1)) >> 1)));
  else
    St(a.out, i, Fetch<int16_t>(a.tex_tmp, i));
}

// Monochrome point defects, one thread walking the list in order.
ZEN_HD inline void Body_cuda_krd_blockMonoD_(const Args_cuda_krd_blockMonoD_& a, const ThreadPos& p) {
  if (GlobalX(p) != 0 || GlobalY(p) != 0) return;
  for (int32_t i = 0; i < a.tex_defectG.count; ++i) {
    int32_t x, y;
    const int32_t fw = a.pw - 2 * a.borderX, fh = a.ph - 2 * a.borderY;
    if (!DefectAt(Fetch<uint32_t>(a.tex_defectG, i), a.borderX, a.borderY, fw, fh, a.pw, a.ph, 1, x, y)) continue;
    Span(a.plane, int64_t(y - 1) * a.pw + x - 1, int64_t(y + 1) * a.pw + x + 1);
    const krd::PlaneView D{a.plane, a.pw, a.pw, a.ph};
    St(a.plane, int64_t(y) * a.pw + x, krd::MonoDefectValue(D, y, x));
  }
}

ZEN_HD inline void MatrixAt(int16_t* r, int16_t* g, int16_t* b, int64_t i, const int32_t m[9], int32_t limit) {
  const int32_t dr = Ld(r, i) - 128, dg = Ld(g, i) - 128, db = Ld(b, i) - 128;
  const int64_t vr = (int64_t(m[0]) * dr + int64_t(m[1]) * dg + int64_t(m[2]) * db) / 128 + 128;
  const int64_t vg = (int64_t(m[3]) * dr + int64_t(m[4]) * dg + int64_t(m[5]) * db) / 128 + 128;
  const int64_t vb = (int64_t(m[6]) * dr + int64_t(m[7]) * dg + int64_t(m[8]) * db) / 128 + 128;
  St(r, i, int16_t(krd::Clamp64(vr, 0, limit)));
  St(g, i, int16_t(krd::Clamp64(vg, 0, limit)));
  St(b, i, int16_t(krd::Clamp64(vb, 0, limit)));
}

ZEN_HD inline void GainsAt(int16_t* r, int16_t* g, int16_t* b, int64_t i, float gr, float gg, float gb) {
  const int32_t k[3] = {Gain128(gr), Gain128(gg), Gain128(gb)};
  int16_t* planes[3] = {r, g, b};
  for (int c = 0; c < 3; ++c)
    if (k[c] != 128) St(planes[c], i, krd::GainValue(Ld(planes[c], i), k[c]));
}

ZEN_HD inline void Body_cuda_krd_blockE_(const Args_cuda_krd_blockE_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int32_t m[9] = {a.m0, a.m1, a.m2, a.m3, a.m4, a.m5, a.m6, a.m7, a.m8};
  MatrixAt(a.r, a.g, a.b, int64_t(y) * a.pw + x, m, 32767);
}

ZEN_HD inline void Body_cuda_krd_blockP_(const Args_cuda_krd_blockP_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  GainsAt(a.r, a.g, a.b, int64_t(y) * a.pw + x, a.gainR, a.gainG, a.gainB);
}

ZEN_HD inline void Body_cuda_krd_blockEP_(const Args_cuda_krd_blockEP_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int32_t m[9] = {a.m0, a.m1, a.m2, a.m3, a.m4, a.m5, a.m6, a.m7, a.m8};
  const int64_t i = int64_t(y) * a.pw + x;
  MatrixAt(a.r, a.g, a.b, i, m, a.scale);
  GainsAt(a.r, a.g, a.b, i, a.gainR, a.gainG, a.gainB);
}

// Wide 3 x 11 smoothing (weights in 1/256: 4 -7 20 30 20 -7 4 by column,
// centre row doubled); the samples it cannot reach are copied.
ZEN_HD inline void Body_cuda_krd_blockH1_(const Args_cuda_krd_blockH1_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  if (y >= a.apronY && y <= a.ph - 1 - a.apronY && x >= a.apronX && x <= a.pw - 1 - a.apronX) {
    const int16_t* t = TexSpan<int16_t>(a.tex_tmp, i - a.pw - 5, i + a.pw + 5);
    St(a.out, i, krd::WideSmoothAt(t + i, a.pw));
  } else {
    St(a.out, i, Fetch<int16_t>(a.tex_tmp, i));
  }
}

// High-frequency luminance: Y minus its smoothed self.
ZEN_HD inline void Body_cuda_krd_blockH2_(const Args_cuda_krd_blockH2_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  St(a.out, i, int16_t(Sat16(int32_t(Fetch<int16_t>(a.tex_y, i)) - Fetch<int16_t>(a.tex_yl, i))));
}

// Enhancement signal: the 11-tap horizontal and 3-tap vertical kernels over
// Y, each cored by its clip value and truncated; 0 where they cannot reach.
ZEN_HD inline void Body_cuda_krd_blockG_(const Args_cuda_krd_blockG_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  int32_t v = 0;
  if (y >= a.apronY && y <= a.ph - 1 - a.apronY && x >= a.apronX && x <= a.pw - 1 - a.apronX) {
    double h = 0.0, vv = 0.0;
    for (int32_t t = -5; t <= 5; ++t)
      h += double(Fetch<float>(a.tex_EnhCoefH, t + 5)) * double(Fetch<int16_t>(a.tex_y, i + t));
    for (int32_t t = -1; t <= 1; ++t)
      vv += double(Fetch<float>(a.tex_EnhCoefV, t + 1)) * double(Fetch<int16_t>(a.tex_y, i + int64_t(t) * a.pw));
    const int64_t hd = int64_t(krd::Coring(h, double(a.clipA)));
    const int64_t vd = krd::CoringInt(int64_t(vv), a.clipB);
    v = int32_t(krd::Clamp64(hd, -32768, 32767) + krd::Clamp64(vd, -32768, 32767));
  }
  St(a.out, i, int16_t(Sat16(v)));
}

// Tone table entry for a sample: index = sample - 128 + toneIndex, limited
// to the table.
ZEN_HD inline int32_t ToneAt(const GpuTex& lut, int32_t toneIndex, int32_t sample) {
  int32_t k = sample - 128 + toneIndex;
  if (k < 0) k = 0;
  if (k > lut.count - 1) k = lut.count - 1;
  return Fetch<uint16_t>(lut, k);
}

struct ColourStep {
  bool clip, tone, chroma, hue;
  int32_t limit;
  double contrast, brightness, chromaGain, hueCos, hueSin, white, chromaMin, chromaMax;
};

// The library's colour adjustment (full-range BT.601 Y, Cr, Cb) with the
// converter's float contrast and chroma; returns the luminance kept.
ZEN_HD inline int16_t AdjustColourGpu(const ColourStep& a, int32_t& r, int32_t& g, int32_t& b) {
  if (a.clip) {
    const int32_t m = a.limit;
    const bool bg = (b > m) && (g > m), gr = (g > m) && (r > m), br = (b > m) && (r > m);
    const int32_t all = bg ? (b > g ? b : g) : gr ? (g > r ? g : r) : br ? (b > r ? b : r) : -1;
    if (all >= 0) r = g = b = all;
  }
  const double R = r, G = g, B = b;
  double y = 0.299 * R + 0.587 * G + 0.114 * B;
  const int16_t kept = int16_t(int32_t(krd::ClampD(y, -32768.0, 32767.0)));
  double cr = 0.5 * R - 0.4187 * G - 0.0813 * B;
  double cb = 0.5 * B - 0.1687 * R - 0.3313 * G;
  if (a.tone) y = krd::ClampD(y * a.contrast + a.brightness, 0.0, a.white);
  if (a.chroma) {
    cr *= a.chromaGain / 128.0;
    cb *= a.chromaGain / 128.0;
  }
  if (a.hue) {
    const double cr2 = a.hueCos * cr - a.hueSin * cb;
    const double cb2 = a.hueSin * cr + a.hueCos * cb;
    cr = cr2;
    cb = cb2;
  }
  if (y > a.white) y = a.white;
  cr = krd::ClampD(cr, a.chromaMin, a.chromaMax);
  cb = krd::ClampD(cb, a.chromaMin, a.chromaMax);
  r = int32_t(krd::ClampD(y + 1.402 * cr + 0.5, 0.0, a.white));
  g = int32_t(krd::ClampD(y - 0.34414 * cb - 0.71414 * cr + 0.5, 0.0, a.white));
  b = int32_t(krd::ClampD(y + 1.772 * cb + 0.5, 0.0, a.white));
  return kept;
}

// Detail added to the smoothed colours, tone table, colour adjustment; the
// kept luminance goes to y.
ZEN_HD inline void Body_cuda_krd_blockQXRSTUV_(const Args_cuda_krd_blockQXRSTUV_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), yy = GlobalY(p);
  if (x >= a.pw || yy >= a.ph) return;
  const int64_t i = int64_t(yy) * a.pw + x;
  const int32_t d = int32_t(Fetch<int16_t>(a.tex_yh, i)) + Fetch<int16_t>(a.tex_enh, i);
  int32_t r = ToneAt(a.tex_lut, a.toneIndex, Sat16(Ld(a.r, i) + d));
  int32_t g = ToneAt(a.tex_lut, a.toneIndex, Sat16(Ld(a.g, i) + d));
  int32_t b = ToneAt(a.tex_lut, a.toneIndex, Sat16(Ld(a.b, i) + d));
  ColourStep s{};
  s.clip = a.variant;
  s.limit = a.toneLimit;
  s.tone = a.contrast != 1.0f || a.brightness != 0;
  s.contrast = a.contrast;
  s.brightness = a.brightness;
  s.chroma = a.chroma != 128.0f;
  s.chromaGain = a.chroma;
  s.hue = a.hueAngle != 0;
  s.hueCos = a.hueCos;
  s.hueSin = a.hueSin;
  s.white = a.toneMaxF;
  s.chromaMin = a.chromaMin;
  s.chromaMax = a.chromaMax;
  const int16_t kept = AdjustColourGpu(s, r, g, b);
  St(a.r, i, int16_t(r));
  St(a.g, i, int16_t(g));
  St(a.b, i, int16_t(b));
  St(a.y, i, kept);
}

// Monochrome: detail added to Y, then the tone table.
ZEN_HD inline void Body_cuda_krd_blockMonoQ_(const Args_cuda_krd_blockMonoQ_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  const int32_t v = Sat16(int32_t(Fetch<int16_t>(a.tex_y, i)) + Fetch<int16_t>(a.tex_enh, i));
  St(a.plane, i, int16_t(ToneAt(a.tex_lut, a.toneIndex, v)));
}

// Monochrome contrast and brightness into three equal planes.
ZEN_HD inline void Body_cuda_krd_blockXRWV_(const Args_cuda_krd_blockXRWV_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  const int32_t kept = Fetch<int16_t>(a.tex_tmp, i);
  const int64_t v = krd::Clamp64(int64_t(a.brightness) + int64_t(double(a.contrast) * double(kept)), 0, a.toneMax);
  St(a.r, i, int16_t(v));
  St(a.g, i, int16_t(v));
  St(a.b, i, int16_t(v));
}

ZEN_HD inline uint8_t Low8(int32_t v) {
  const uint32_t u = uint16_t(int16_t(v));
  return uint8_t(u > 255u ? 255u : u);
}
ZEN_HD inline uint8_t Dib8(int32_t v) { return uint8_t(v < 1 ? 1 : v > 254 ? 254 : v); }

template <class A>
ZEN_HD inline bool PackPos(const A& a, const ThreadPos& p, int32_t& x, int32_t& y, int64_t& src) {
  x = GlobalX(p);
  y = GlobalY(p);
  if (x >= a.w || y >= a.h) return false;
  src = int64_t(a.borderY + y - a.phaseY) * a.pitch + a.borderX + x - a.phaseX;
  return true;
}

ZEN_HD inline void Body_cuda_krd_blockK_mono8_(const Args_cuda_krd_blockK_mono8_& a, const ThreadPos& p) {
  int32_t x, y;
  int64_t s;
  if (!PackPos(a, p, x, y, s)) return;
  St(a.out, int64_t(y) * a.w + x, Low8(Fetch<int16_t>(a.tex_y, s)));
}

ZEN_HD inline void Body_cuda_krd_blockK_mono16_(const Args_cuda_krd_blockK_mono16_& a, const ThreadPos& p) {
  int32_t x, y;
  int64_t s;
  if (!PackPos(a, p, x, y, s)) return;
  const uint16_t v = uint16_t(Fetch<int16_t>(a.tex_y, s));
  const int64_t o = (int64_t(y) * a.w + x) * 2;
  St(a.out, o, uint8_t(v & 0xFF));
  St(a.out, o + 1, uint8_t(v >> 8));
}

ZEN_HD inline void Body_cuda_krd_blockK_rgb24_(const Args_cuda_krd_blockK_rgb24_& a, const ThreadPos& p) {
  int32_t x, y;
  int64_t s;
  if (!PackPos(a, p, x, y, s)) return;
  const int64_t o = (int64_t(y) * a.w + x) * 3;
  St(a.out, o, Low8(Fetch<int16_t>(a.tex_r, s)));
  St(a.out, o + 1, Low8(Fetch<int16_t>(a.tex_g, s)));
  St(a.out, o + 2, Low8(Fetch<int16_t>(a.tex_b, s)));
}

ZEN_HD inline void Body_cuda_krd_blockK_rgb48_(const Args_cuda_krd_blockK_rgb48_& a, const ThreadPos& p) {
  int32_t x, y;
  int64_t s;
  if (!PackPos(a, p, x, y, s)) return;
  const int64_t o = (int64_t(y) * a.w + x) * 6;
  const int16_t v[3] = {Fetch<int16_t>(a.tex_r, s), Fetch<int16_t>(a.tex_g, s), Fetch<int16_t>(a.tex_b, s)};
  for (int c = 0; c < 3; ++c) {
    St(a.out, o + 2 * c, uint8_t(uint16_t(v[c]) & 0xFF));
    St(a.out, o + 2 * c + 1, uint8_t(uint16_t(v[c]) >> 8));
  }
}

// Bottom-up 24-bit rows, rotated: w x h at 0 and 180 degrees, h x w at 90
// and 270 (rows unpadded; the download lays them out at the bitmap stride).
ZEN_HD inline void Body_cuda_krd_blockK_dib24_(const Args_cuda_krd_blockK_dib24_& a, const ThreadPos& p) {
  int32_t x, y;
  int64_t s;
  if (!PackPos(a, p, x, y, s)) return;
  const int64_t W = a.w, H = a.h;
  int64_t o;
  switch (a.angle) {
    case 90: o = (W - 1 - x) * H + (H - 1 - y); break;
    case 180: o = int64_t(y) * W + (W - 1 - x); break;
    case 270: o = int64_t(x) * H + y; break;
    default: o = (H - 1 - y) * W + x; break;
  }
  St(a.out, 3 * o, Dib8(Fetch<int16_t>(a.tex_b, s)));
  St(a.out, 3 * o + 1, Dib8(Fetch<int16_t>(a.tex_g, s)));
  St(a.out, 3 * o + 2, Dib8(Fetch<int16_t>(a.tex_r, s)));
}

ZEN_HD inline void Body_cuda_krd_copy_tmp_(const Args_cuda_krd_copy_tmp_& a, const ThreadPos& p) {
  const int32_t x = GlobalX(p), y = GlobalY(p);
  if (x >= a.pw || y >= a.ph) return;
  const int64_t i = int64_t(y) * a.pw + x;
  St(a.out, i, Fetch<int16_t>(a.tex_tmp, i));
}

}  // namespace zen::gpu

#include "gpulib/kernels/UnpackBodies.h"
