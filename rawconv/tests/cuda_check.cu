// Compile-only check: every element function of the development stages
// builds as device code, so the GPU pipeline can launch the same rules.
#include "krd/stages.hpp"
#include "krd/tone.hpp"

using namespace krd;

__global__ void EveryElementFunction(PlaneView a, PlaneView b, PlaneView c, PlaneView d, const int16_t* frame,
                                     int16_t* table, int32_t* out) {
  const int32_t y = 8 + threadIdx.y, x = 8 + threadIdx.x;
  const int32_t m[9] = {128, 0, 0, 0, 128, 0, 0, 0, 128};
  const int32_t e[12] = {0, 85, -170, 170, -42, 128, 128, -42, 170, -85, 85, 0};
  const int32_t off[3] = {-128, -128, -64};
  int32_t acc = MirrorIndex(x - 8, 16);
  acc += BorderedSample(frame, 16, 16, 8, 8, -16, y, x);
  SplitCell(d, a, b, c, d, 1, 0, 1, y & ~1, x & ~1);
  acc += GreenAtRedBlue(b, y, x) + Small3x3Shift(a, y, x) + Small3x3Div(a, y, x);
  acc += RatioInterpolate(300, 280, 320, 200, 220, 16, 16) + RatioInterpolateD(300, 280, 320, 200, 220, 16, 16);
  acc += GreenAtRedBlueAt(&At(b, y, x), b.pitch) + Small3x3ShiftAt(&At(a, y, x), a.pitch) + Sat16i(acc);
  acc += Small3x3DivAt(&At(a, y, x), a.pitch) + VerticalDetailAt32(&At(a, y, x), a.pitch, 256, 4);
  int32_t columns[11];
  for (int32_t t = 0; t < 11; ++t) columns[t] = WideSmoothColumn(&At(a, y, x - 5 + t), a.pitch);
  acc += WideSmoothFromColumns(columns + 5) + WideSmoothAt(&At(a, y, x), a.pitch);
  RedBlueAtGreen(a, b, c, 16, 16, y, x);
  acc += HorizontalPairMean(a, y, x) + GreenDefectValue(b, y, x) + ColourDefectValue(a, b, y, x);
  acc += MonoDefectValue(d, y, x) + ComplementaryRowValue(a, b, 32, 32, y, x) + VerticalPairMean(c, y, x);
  acc += ComplementarySample(a, b, c, d, y, x) + ComplementaryLuma(a, b, c, d, y, x);
  ColourMatrixAt(a, b, c, m, 2048, y, x);
  ComplementaryMatrixAt(a, b, c, d, e, off, 2048, y, x);
  acc += GainValue(500, 140) + (int32_t)HorizontalTap(2, 3) + (int32_t)Coring(5.5, 4) + (int32_t)CoringInt(7, 4);
  const int32_t taps64[11] = {0, 3, -2, -14, 4, 18, 4, -14, -2, 3, 0};
  acc += HorizontalDetailAt32(&At(a, y, x), taps64, 256, 4);
  acc += HorizontalDetail(a, 256, 2, 4, y, x) + VerticalDetail(a, 256, 4, y, x) + WideSmooth(a, y, x);
  acc += ToneLookup(table, 1024, 112, Get(a, y, x));
  ColourAdjust adj{{255, 127, -128, 250, 230, 232}, 9, 2, 130, 4, 100, 30};
  int32_t r = 100, g = 200, bl = 50;
  acc += AdjustColour(adj, r, g, bl) + r + g + bl;
  double hc, hs;
  HueRotation(30, hc, hs);
  acc += AdjustColourSteps(adj, true, true, true, true, true, hc, hs, r, g, bl) + r + g + bl;
  ToneSpec spec{};
  spec.entries = 1024;
  spec.gainCode = 2;
  spec.gammaClass = GammaClass(0.7);
  spec.knee = GainIndex(4) > 0;
  spec.dres = 2;
  spec.customLo = 0;
  spec.customHi = 1023;
  spec.customExp = 0.45;
  for (int32_t kind = kToneGamma; kind <= kToneCustom; ++kind) {
    spec.kind = kind;
    table[x] = ToneEntry(spec, x);
  }
  acc += GammaEntry(spec, x) + WhiteGammaEntry(spec, x) + Type10Entry(spec, x) + ComplementaryEntry(spec, x);
  acc += LinearEntry(spec, x) + WhiteLinearEntry(spec, x) + CustomEntry(spec, x) + ToneValue(1.5, 0, 10);
  out[y * 64 + x] = acc;
}
