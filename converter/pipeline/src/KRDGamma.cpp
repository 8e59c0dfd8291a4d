// Built without fused multiply-add, as the library's own tables are, so both
// give the same entries.
#include <cmath>

#include "pipeline/Gamma.h"

namespace {
// trunc(x + 0.5) limited to lo..hi.
uint16_t Level(double x, double lo, double hi) {
  // Limiting after rounding keeps the result within lo..hi. The builders pass 0 or 1 as lo, so a
  // negative level cannot wrap in the cast.
  double v = std::trunc(x + 0.5);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return uint16_t(v);
}

// V is the rise of the straight toe over a full unit of x; P maps 0..1 onto 0..1, since h - g is 1
// for the power shapes.
struct Shape {
  double V;
  double exponent, h, g;
  bool linear;
  double P(double x) const { return linear ? x : h * std::pow(x, exponent) - g; }
};

Shape ShapeFor(int gammaType, double e) {
  // The odd last digits are the double results of 1.05 - 1 and 1.099 - 1.
  if (gammaType == 2) return {2 * e, 0.65, 1.05, 0.050000000000000044, false};
  if (gammaType == 3) return {std::trunc(4.5 * e), 0.45, 1.099, 0.09899999999999998, false};
  return {e, 1.0, 1.0, 0.0, true};
}
}  // namespace

// A depth other than 10 is treated as 12.
KRDGamma::KRDGamma(int d) : depth(d == 10 ? 10 : 12) {
  customUpper = depth == 12 ? 4000 : 1023;
  SetGammaParam(16, 511, 64, 940, 1.0f);
  SetKneeParam(2047, 1023, 1.0f);
  table.assign(depth == 12 ? 4096 : 1024, 0);
  Rebuild();
}

void KRDGamma::SetGammaType(int t) { gammaType = t; Rebuild(); }
void KRDGamma::SetKneeType(int t) { kneeType = t; Rebuild(); }
// Stored in 8 bits: -1 becomes 255, which builds as mode 0.
void KRDGamma::SetDRange(int m) { dRangeMode = uint8_t(m); Rebuild(); }
void KRDGamma::SetGainType(int t) { gainType = t; Rebuild(); }
void KRDGamma::SetLutType(int t) { lutType = t; Rebuild(); }

// lutType is looked at first: 7 and 9 have their own builders, and 9 ignores the range mode. Other
// values use the range curve when a mode is set and the gain curve otherwise.
bool KRDGamma::Rebuild() {
  table.assign(depth == 12 ? 4096 : 1024, 0);
  // Modes outside 1..3 have no tables of their own and build as mode 0.
  const int mode = (dRangeMode >= 1 && dRangeMode <= 3) ? dRangeMode : 0;
  if (lutType == 7 && mode != 0 && !out24)
    BuildExpansion(mode);
  else if (lutType == 7)
    BuildLinear();
  else if (lutType == 9)
    BuildCustom();
  else if (mode != 0)
    BuildDRangeKnee(mode);
  else
    BuildGain();
  return true;
}

void KRDGamma::BuildExpansion(int mode) {
  static const int kP10[3] = {430, 325, 285}, kP12[3] = {1724, 1304, 1143};
  static const double kR[3] = {2.44, 4.55, 9.09};
  const int L = depth == 12 ? 64 : 16;
  const int P = depth == 12 ? kP12[mode - 1] : kP10[mode - 1];
  const double R = kR[mode - 1];
  const int n = int(table.size());
  for (int k = 0; k < n; ++k) {
    const int i = k - L;
    // Below the break P the output follows the input; above it the slope is R. For 10 bits in mode
    // 1, i = 430 gives 558 and i = 1007 gives 577 * 2.44 + 558, cut to 1965.
    if (i < P)
      table[size_t(k)] = uint16_t(i + 128);
    else
      table[size_t(k)] = uint16_t(std::trunc(double(i - P) * R + double(P + 128)));
  }
}

void KRDGamma::BuildLinear() {
  const int n = int(table.size());
  for (int k = 0; k < n; ++k) {
    if (out24) {
      // Both depths reduce to 8 bits, with 0 and 255 kept out of the result.
      int v = depth == 12 ? k / 16 : k / 4;
      table[size_t(k)] = uint16_t(v < 1 ? 1 : (v > 254 ? 254 : v));
    } else {
      table[size_t(k)] = uint16_t(depth == 12 ? k + 128 : k + 112);
    }
  }
}

void KRDGamma::BuildCustom() {
  const double lo = out24 ? 1 : (depth == 12 ? 64 : 112);
  const double hi = out24 ? 254 : (depth == 12 ? 4159 : 1135);
  int a = customLower, z = customUpper;
  // Equal limits are moved one apart so the division below has a non-zero span: 100/100 becomes
  // 100/101, while 4095/4095 at 12 bits becomes 4094/4095.
  if (a == z) {
    if (a > (depth == 12 ? 4094 : 1022))
      a = z - 1;
    else
      z = a + 1;
  }
  const double g = double(customGamma);
  const int n = int(table.size());
  for (int k = 0; k < n; ++k) {
    double v;
    // A lower limit above the upper one gives a falling curve from hi to lo.
    if (a < z) {
      if (k < a) v = lo;
      else if (k < z) v = lo + std::trunc((hi - lo) * std::pow(double(k - a) / double(z - a), g) + 0.5);
      else v = hi;
    } else {
      if (k < z) v = hi;
      else if (k < a) v = hi - std::trunc(std::pow(double(k - z) / double(a - z), g) * (hi - lo) + 0.5);
      else v = lo;
    }
    table[size_t(k)] = uint16_t(v);
  }
}

void KRDGamma::BuildGain() {
  const bool d12 = depth == 12;
  const double b = out24 ? 12 : 128;
  const double e = out24 ? 220 : (d12 ? 3520 : 880);
  const double c = out24 ? 232 : (d12 ? 3648 : 1008);
  const double d = out24 ? 254 : (d12 ? 4000 : 1096);
  const double lo = out24 ? 1 : 0;
  // Gain types outside 1..3 use the middle column, the same as type 2.
  const int u = (gainType >= 1 && gainType <= 3) ? gainType - 1 : 1;
  static const int kS10[3] = {511, 255, 127}, kS12[3] = {2047, 1023, 511};
  static const int kH10[3] = {496, 752, 384}, kH12[3] = {1984, 3008, 1536};
  static const int kN2_10[3] = {24, 12, 6}, kN2_12[3] = {96, 48, 24};
  static const int kN3_10[3] = {10, 5, 3}, kN3_12[3] = {40, 20, 12};
  const int s = d12 ? kS12[u] : kS10[u];
  // H is the distance from s to the input that reaches d. For the first two columns that is the
  // last entry (at 10 bits 511 + 496 = 1007, entry 1023); for the third it is 127 + 384 = 511, and
  // Level holds d from there.
  const double H = d12 ? kH12[u] : kH10[u];
  int E = s + 1;
  // Taken before kneeType can move E. A linear gamma keeps this n, so its toe formula covers the
  // whole range up to s.
  int n = E;
  if (gammaType == 2) n = d12 ? kN2_12[u] : kN2_10[u];
  if (gammaType == 3) n = d12 ? kN3_12[u] : kN3_10[u];
  const int end = d12 ? 4032 : 1008;
  // Without the knee segment the curve formula runs on to the last entry and Level cuts it at d.
  if (kneeType == 1) E = end;
  const Shape sh = ShapeFor(gammaType, e);
  const int L = d12 ? 64 : 16;
  const int count = int(table.size());
  for (int k = 0; k < count; ++k) {
    // Negative for the first L entries; the toe line continues downward there until Level stops it
    // at lo.
    const int i = k - L;
    double x;
    if (i < n) x = b + sh.V * i / s;
    else if (i < E) x = b + e * sh.P(double(i) / s);
    else x = c + (d - c) * (i - s) / H;
    table[size_t(k)] = Level(x, lo, d);
  }
}

void KRDGamma::BuildDRangeKnee(int mode) {
  const bool d12 = depth == 12;
  const double b = out24 ? 12 : 128;
  const double e = out24 ? 162 : (d12 ? 2592 : 648);
  const double c = out24 ? 174 : (d12 ? 2720 : 776);
  const double d = out24 ? 254 : (d12 ? 4000 : 1096);
  const double lo = out24 ? 1 : 0;
  const int N = d12 ? 1380 : 345;
  static const int kB10[3] = {512, 409, 372}, kB12[3] = {2048, 1636, 1488};
  static const double kG10[3] = {1652, 3652, 7647}, kG12[3] = {6608, 14608, 30588};
  static const int kK[3] = {3, 6, 12};
  const int B = d12 ? kB12[mode - 1] : kB10[mode - 1];
  // G is the weighted input distance from N to the end point: at 10 bits in mode 1, 167 + 3 * 495
  // = 1652. At 12 bits the end point is i = 4028, after which Level holds d.
  const double G = d12 ? kG12[mode - 1] : kG10[mode - 1];
  const int K = kK[mode - 1];
  int n = N;
  if (gammaType == 2) n = d12 ? 64 : 24;
  if (gammaType == 3) n = d12 ? 22 : 10;
  const Shape sh = ShapeFor(gammaType, e);
  const int L = d12 ? 64 : 16;
  const int count = int(table.size());
  for (int k = 0; k < count; ++k) {
    const int i = k - L;
    double x;
    if (i < n) x = b + sh.V * i / N;
    else if (i < N) x = b + e * sh.P(double(i) / N);
    else if (i < B) x = c + (d - c) * (i - N) / G;
    else x = c + (d - c) * (double(B - N) + double(K) * (i - B)) / G;
    table[size_t(k)] = Level(x, lo, d);
  }
}
