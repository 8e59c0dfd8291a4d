// Tone-table rules: one function gives entry k of the table that a handle's
// tone parameters select, so host and GPU build identical tables.
#pragma once

#include <math.h>
#include <stdint.h>

#include "krd/stages.hpp"

namespace krd {

// Computes single entries of a tone table from a ToneSpec and an index k, without storing a table
// or sharing state, so entries can be built in any order or in parallel. ToneEntry picks the curve
// function by kind. The curves that use pow work in double, join a toe, a main part and an upper
// part as the spec asks, add a rounding term, and hand the value to ToneValue, which truncates and
// limits it. Index k is expected to run from 0 to 1023 at depth 10 and to 4095 at depth 12.
enum ToneKind : int32_t {
  kToneGamma = 1,
  kToneWhiteGamma = 2,
  kToneType10 = 3,
  kToneComplementary = 4,
  kToneLinear = 5,
  kToneWhiteLinear = 6,
  kToneCustom = 7,
};

struct ToneSpec {
  int32_t kind;
  int32_t entries;      // 1024 or 4096
  int32_t depth12;      // 1 at depth 12
  int32_t out16;        // 1 for 16-bit output
  // Must not be 0, because Type10Entry divides by it when the knee is on.
  int32_t gainCode;     // 1, 2 or 4
  // Must stay within 1 to 3, because ComplementaryEntry uses it less one as an array index.
  int32_t gammaClass;   // 1, 2 or 3
  int32_t knee;         // 0 or 1
  int32_t dres;         // 0, 2, 3, 6
  int64_t customLo, customHi;  // custom curve levels after the equal-level rule
  double customExp;
};

// Gammas 1.0, 0.7 and 0.45, the values sdp_set_gamma stores, give classes 1, 2 and 3.
KRD_HD inline int32_t GammaClass(double gamma) { return gamma >= 1.0 ? 1 : gamma >= 0.65 ? 2 : 3; }
// Codes between the steps round down (3 gives 1) and larger ones stop at 2, so the result can
// index the three-entry tables.
KRD_HD inline int32_t GainIndex(int32_t g) { return g >= 4 ? 2 : g >= 2 ? 1 : 0; }

// Truncates v + add toward zero, then limits it to lo..hi.
KRD_HD inline int16_t ToneValue(double v, double lo, double hi) {
  // Only NaN differs from itself. It becomes lo, because converting NaN to an integer is
  // undefined.
  if (!(v == v)) v = lo;
  return (int16_t)(int64_t)ClampD(v, lo, hi);
}

KRD_HD inline int16_t GammaEntry(const ToneSpec& s, int32_t k) {
  const int32_t gi = GainIndex(s.gainCode);
  const double A = s.out16 ? 128 : 12;
  const double T = s.out16 ? (s.depth12 ? 3520 : 880) : 220;
  const double U = s.out16 ? (s.depth12 ? 3648 : 1008) : 232;
  const double lo = s.out16 ? 0 : 1;
  const double hi = s.out16 ? (s.depth12 ? 4000 : 1096) : 254;
  const int32_t N10[3] = {511, 255, 127}, N12[3] = {2047, 1023, 511};
  const int32_t L10[3] = {496, 752, 384}, L12[3] = {1984, 3008, 1536};
  const int32_t F2_10[3] = {24, 12, 6}, F2_12[3] = {96, 48, 24};
  const int32_t F3_10[3] = {10, 5, 3}, F3_12[3] = {40, 20, 12};
  const int32_t N = s.depth12 ? N12[gi] : N10[gi];
  // Length of the upper segment. At depth 10 and gain 1, the last entry k = 1023 has i = 1007, and
  // (1007 - 511) / 496 = 1 lands on hi. At gain 4 hi is reached halfway, at i = 511, and the clamp
  // holds it from there.
  const double L = s.depth12 ? L12[gi] : L10[gi];
  int32_t E = N + 1;
  // Without the knee this end lies past the last i, so the main curve runs on until the clamp
  // stops it.
  if (!s.knee) E = s.depth12 ? 4032 : 1008;
  int32_t F;
  double R, x, h, g;
  if (s.gammaClass == 1) {
    F = N + 1; R = T; x = 1; h = 1; g = 0;
  } else if (s.gammaClass == 2) {
    // The straight toe meets the power curve at F. For 8-bit output at depth 10 and gain 1, both
    // are about 20.6 above A at i = 24. The toe also takes negative i, for which pow would return
    // NaN.
    F = s.depth12 ? F2_12[gi] : F2_10[gi]; R = 2 * T; x = 0.65; h = 1.05; g = 0.05;
  } else {
    F = s.depth12 ? F3_12[gi] : F3_10[gi]; R = (double)(int64_t)(4.5 * T); x = 0.45; h = 1.099; g = 0.099;
  }
  const int32_t i = k - (s.depth12 ? 64 : 16);
  double v;
  if (i < F) v = A + R * i / N + 0.5;
  else if (i < E) v = (h * pow((double)i / N, x) - g) * T + A + 0.5;
  else v = U + (hi - U) * (i - N) / L + 0.5;
  return ToneValue(v, lo, hi);
}

// Gain and knee play no part here. Above N the curve climbs in two straight parts, with the slope
// growing by the factor S at K.
KRD_HD inline int16_t WhiteGammaEntry(const ToneSpec& s, int32_t k) {
  const double A = s.out16 ? 128 : 12;
  const double T = s.out16 ? (s.depth12 ? 2592 : 648) : 162;
  const double U = s.out16 ? (s.depth12 ? 2720 : 776) : 174;
  const double lo = s.out16 ? 0 : 1;
  const double hi = s.out16 ? (s.depth12 ? 4000 : 1096) : 254;
  const int32_t N = s.depth12 ? 1380 : 345;
  int32_t F;
  double R, x, h, g;
  if (s.gammaClass == 1) {
    F = N; R = T; x = 1; h = 1; g = 0;
  } else if (s.gammaClass == 2) {
    F = s.depth12 ? 64 : 24; R = 2 * T; x = 0.65; h = 1.05; g = 0.05;
  } else {
    F = s.depth12 ? 22 : 10; R = (double)(int64_t)(4.5 * T); x = 0.45; h = 1.099; g = 0.099;
  }
  int32_t K, S;
  double Q;
  const int32_t d = s.dres == 2 ? 0 : s.dres == 3 ? 1 : 2;
  const int32_t K10[3] = {512, 409, 372}, K12[3] = {2048, 1636, 1488};
  const int32_t Q10[3] = {1652, 3652, 7647}, Q12[3] = {6608, 14608, 30588};
  const int32_t S3[3] = {3, 6, 12};
  K = s.depth12 ? K12[d] : K10[d];
  // Q is the weighted length of both upper parts. At depth 10 with dres 2 it is (512 - 345) + 3 *
  // (1007 - 512) = 1652, so the last entry reaches hi. At depth 12 the last entries run slightly
  // past hi and are clamped.
  Q = s.depth12 ? Q12[d] : Q10[d];
  S = S3[d];
  const int32_t i = k - (s.depth12 ? 64 : 16);
  double v;
  if (i < F) v = A + R * i / N + 0.5;
  else if (i < N) v = (h * pow((double)i / N, x) - g) * T + A + 0.5;
  else if (i < K) v = U + (hi - U) * (i - N) / Q + 0.5;
  else v = U + (hi - U) * ((double)(K - N) + (double)S * (i - K)) / Q + 0.5;
  return ToneValue(v, lo, hi);
}

// Works on the 10-bit scale only and does not read depth12; sdp_set_depth refuses depth 12 for key
// 10, among others.
KRD_HD inline int16_t Type10Entry(const ToneSpec& s, int32_t k) {
  const double lo = s.out16 ? 0 : 1;
  const double hi = s.out16 ? 1096 : 254;
  double B0 = s.out16 ? 180 : 25;
  double C = s.out16 ? 624 : 156;
  const double D = s.out16 ? 804 : 181;
  const double G = s.gainCode;
  const int32_t i = k - 16;
  double v;
  if (s.gammaClass == 3) {
    B0 = s.out16 ? 128 : 12;
    C = D - B0;
    int32_t Z, H;
    double Uk, V;
    const int32_t gi = GainIndex(s.gainCode);
    if (gi == 0) {
      Z = 10; H = 684; Uk = s.out16 ? 916 : 209; V = (hi - Uk) / 319;
    } else if (gi == 1) {
      Z = 5; H = 250; Uk = D; V = (hi - D) / 753;
    } else {
      Z = 3; H = 125; Uk = D; V = (hi - D) / 375;
    }
    // Gamma class 3 ignores the knee flag. Its segments meet: at gain 2 and i = 250 the power term
    // is 1, giving B0 + C = D, where the upper line starts.
    if (i < Z) v = B0 + 4.5 * C * G * i / 500 + 0.5;
    else if (i < H) v = (1.099 * pow(G * i / 500, 0.45) - 0.099) * C + B0 + 0.5;
    else v = Uk + (i - H) * V + 0.5;
    return ToneValue(v, lo, hi);
  }
  // Dividing by the gain keeps G * H at 680, so one Uk fits all three gains. For class 1 in 8
  // bits, 25 + 156 * 680 / 500 is about 237. The value 1008 lies past the last i and switches the
  // upper line off.
  const int32_t H = s.knee ? 680 / s.gainCode : 1008;
  double Uk, V;
  if (s.gammaClass == 1) {
    Uk = s.out16 ? 1028 : 237; V = 0.0624 * G;
  } else {
    Uk = s.out16 ? 976 : 224; V = 0.0458 * G;
  }
  if (s.out16) V *= 4;
  if (i < 0) v = B0 + 2 * C * G * i / 500 + 0.5;
  else if (i < H) v = s.gammaClass == 1 ? B0 + C * G * i / 500 + 0.5 : C * pow(G * i / 500, 0.79) + B0 + 0.5;
  else v = Uk + (i - H) * V + 0.5;
  return ToneValue(v, lo, hi);
}

KRD_HD inline int16_t ComplementaryEntry(const ToneSpec& s, int32_t k) {
  const int32_t gi = GainIndex(s.gainCode);
  const int32_t BkT[3] = {512, 256, 128};
  const double cT[3] = {49.0 / 512, 49.0 / 512, 49.0 / 256};
  const double xT[3] = {1, 0.699, 0.449};
  const int32_t Bk = BkT[gi];
  const double c = cT[gi];
  const double x = xT[s.gammaClass - 1];
  // Below m a straight chord replaces the steep start of the power curve. At gain 4, m is 12,
  // under the cut-off of 16, so the chord is skipped and never divides by its negative length.
  const int32_t m = Bk / 10;
  const int32_t P = s.knee ? Bk : 1024;
  double v;
  if (k < 16) return 15;
  if (k < m) {
    const double r = 192 * pow((double)(m - 16) / (Bk - 16), x) / (m - 16);
    v = 15 + (k - 16) * r + 0.555;
  } else if (k < P) {
    v = 192 * pow((double)(k - 16) / (Bk - 16), x) + 15 + 0.555;
    if (v > 255) v = 255;
  } else {
    // Starts at 207 = 192 + 15, the value of the power curve at Bk, so the two parts join there.
    v = 207 + (k - Bk) * c + 0.555;
    if (v > 255) v = 255;
  }
  return ToneValue(v, -32768, 32767);
}

KRD_HD inline int16_t LinearEntry(const ToneSpec& s, int32_t k) {
  if (!s.depth12) {
    if (s.out16) return (int16_t)(k + 112);
    // The ends are held at 1 and 254, so 0 and 255 never appear; 1020 >> 2 would already be 255.
    return (int16_t)(k <= 3 ? 1 : k < 1020 ? k >> 2 : 254);
  }
  if (s.out16) return (int16_t)(k + 128);
  return (int16_t)(k <= 15 ? 1 : k < 4080 ? k >> 4 : 254);
}

KRD_HD inline int16_t WhiteLinearEntry(const ToneSpec& s, int32_t k) {
  const int32_t d = s.dres == 2 ? 0 : s.dres == 3 ? 1 : 2;
  const double slope[3] = {2.44, 4.55, 9.09};
  const int32_t P10[3] = {446, 341, 301}, B10[3] = {558, 453, 413};
  const int32_t P12[3] = {1788, 1368, 1207}, B12[3] = {1852, 1432, 1271};
  const int32_t P = s.depth12 ? P12[d] : P10[d];
  // Each base equals P plus the offset added below P, for example 446 + 112 = 558, so the steeper
  // line continues without a step.
  const int32_t base = s.depth12 ? B12[d] : B10[d];
  if (k < P) return (int16_t)(k + (s.depth12 ? 64 : 112));
  return ToneValue(slope[d] * (k - P) + base, -32768, 32767);
}

KRD_HD inline int16_t CustomEntry(const ToneSpec& s, int32_t k) {
  const double lo = s.out16 ? (s.depth12 ? 64 : 112) : 1;
  const double hi = s.out16 ? (s.depth12 ? 4159 : 1135) : 254;
  // Held in 64 bits so that b - a cannot overflow for levels that came from 32-bit settings.
  const int64_t a = s.customLo, b = s.customHi;
  double v;
  // Levels in reverse order give a falling curve. Equal levels take the second branch, where the
  // middle case is empty, so there is no division by zero and the curve is a step from hi to lo.
  if (a < b) {
    if (k < a) v = lo;
    else if (k < b) v = lo + (hi - lo) * pow((double)(k - a) / (double)(b - a), s.customExp) + 0.5;
    else v = hi;
  } else {
    if (k < b) v = hi;
    else if (k < a) v = hi - pow((double)(k - b) / (double)(a - b), s.customExp) * (hi - lo) + 0.5;
    else v = lo;
  }
  return ToneValue(v, lo, hi);
}

KRD_HD inline int16_t ToneEntry(const ToneSpec& s, int32_t k) {
  switch (s.kind) {
    case kToneGamma: return GammaEntry(s, k);
    case kToneWhiteGamma: return WhiteGammaEntry(s, k);
    case kToneType10: return Type10Entry(s, k);
    case kToneComplementary: return ComplementaryEntry(s, k);
    case kToneLinear: return LinearEntry(s, k);
    case kToneWhiteLinear: return WhiteLinearEntry(s, k);
    // Takes kToneCustom and also any kind without a case of its own.
    default: return CustomEntry(s, k);
  }
}

}  // namespace krd
