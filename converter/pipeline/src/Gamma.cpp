/*
 * Builds lookup tables that turn an input sample into a 16-bit output code. The CGamma parameter
 * setters store end points and slopes without touching the table; Rebuild then checks them and
 * fills it, either as flat foot, straight toe, power curve and straight knee, or from fixed
 * constants for dRangeMode 1 to 3. The derived classes pick coefficients by type number and call
 * Rebuild themselves. Shift and Stretch re-index the finished table, so a later successful Rebuild
 * discards their effect.
 */
#include "pipeline/Gamma.h"

#include <algorithm>
#include <cmath>

// The curves are computed in long double with float roundings where the
// camera's own tables were; the bias before truncation is 0.555.
namespace {
using LD = long double;
constexpr LD kBias = 0.555L;
// With the bias added, a fraction of 0.445 or more rounds up: 64.45 becomes 65.005 and gives 65.
uint16_t Trunc16(LD v) { return uint16_t(int64_t(v)); }
}  // namespace

bool CGamma::SetGammaParam(uint16_t inMin, uint16_t inMax, uint16_t outMin, uint16_t outMax,
                           float coef) {
  // Refused parameters leave the previous set in force.
  if (!(outMin < outMax) || coef == 0) return false;
  gInMin = inMin;
  gInMax = inMax;
  gOutMin = outMin;
  gOutMax = outMax;
  gammaCoef = coef;
  kInMin = inMax;
  kOutMin = outMax;
  return true;
}

void CGamma::SetKneeParam(uint16_t inMax, uint16_t outMax, float coef) {
  kInMax = inMax;
  kOutMax = outMax;
  kneeCoef = coef;
}

void CGamma::GetGammaParam(uint16_t& inMax, uint16_t& outMin, uint16_t& outMax, float& coef) const {
  inMax = gInMax;
  outMin = gOutMin;
  outMax = gOutMax;
  coef = gammaCoef;
}

bool CGamma::Rebuild() {
  if (gammaCoef == 0 || gInMax == 0) return false;
  // A zero knee end falls back to the gamma end, which leaves the knee one entry to write, at
  // gInMax.
  if (kInMax == 0) kInMax = gInMax;
  if (kOutMax == 0) kOutMax = gOutMax;
  if (gInMax > kInMax || gOutMax > kOutMax) return false;
  // Modes outside 1..3 have no table of their own: they develop as mode 0.
  if (dRangeMode >= 1 && dRangeMode <= 3) {
    table.assign(2048, 0);
    BuildDRange();
  } else {
    table.assign(size_t(kInMax) + 1, 0);
    BuildGamma();
    BuildKnee();
  }
  return true;
}

void CGamma::BuildGamma() {
  const int inMin = gInMin, inMax = gInMax;
  // The straight toe runs up to a tenth of inMax: for 16..511 it covers 16..50, with the slope
  // that meets the power curve at 51.
  const int c = inMax / 10;
  const LD D = LD(inMax - inMin);
  const LD g = gammaCoef;
  const LD span = LD(gOutMax) - LD(gOutMin);
  for (int i = 0; i < inMin && i < int(table.size()); ++i) table[size_t(i)] = gOutMin;
  int toeEnd = inMin;
  if (c > inMin && D != 0) {
    const float s = float(std::pow(LD(c - inMin) / D, g) * span / LD(c - inMin));
    for (int i = inMin; i < c; ++i)
      table[size_t(i)] = Trunc16(LD(float(LD(i - inMin) * LD(s) + LD(gOutMin))) + kBias);
    toeEnd = c;
  }
  // Stops short of inMax; BuildKnee writes that entry, so it has to run afterwards.
  for (int i = std::max(toeEnd, inMin); i < inMax && i < int(table.size()); ++i) {
    const float p = float(std::pow(LD(i - inMin) / D, g));
    table[size_t(i)] = Trunc16(LD(float(LD(p) * span + LD(gOutMin))) + kBias);
  }
}

void CGamma::BuildKnee() {
  for (int i = gInMax; i <= kInMax && i < int(table.size()); ++i) {
    float x = float(LD(i - gInMax) * LD(kneeCoef) + LD(gOutMax) + kBias);
    // With gOutMax 940, kOutMax 1023 and slope 1 the limit is reached 83 entries past gInMax.
    if (x > float(kOutMax)) x = float(kOutMax);
    table[size_t(i)] = Trunc16(LD(x));
  }
}

void CGamma::BuildDRange() {
  int B, K;
  LD S;
  switch (dRangeMode) {
    // S spreads the 80 output units from 174 to 254 over the weighted input steps, so B, K and S
    // must change together. Mode 1: (512 - 345) + 3 * (1007 - 512) = 1652.
    case 1: B = 512; K = 3; S = 80.0L / 1652.0L; break;
    case 2: B = 409; K = 6; S = 80.0L / 3652.0L; break;
    default: B = 372; K = 12; S = 80.0L / 7647.0L; break;
  }
  const int t = dRangeGammaType;
  for (int i = 0; i <= 1007; ++i) {
    const LD x = LD(i) / 345.0L;
    LD v;
    if (i < 345) {
      if (t == 2)
        v = i < 24 ? 162.0L * 2.0L * x + 12.0L
                   : 162.0L * (1.05L * std::pow(x, 0.65L) - 0.05L) + 12.0L;
      else if (t == 3)
        v = i < 10 ? 162.0L * 4.5L * x + 12.0L
                   : 162.0L * (1.099L * std::pow(x, 0.45L) - 0.099L) + 12.0L;
      else  // other gamma types use the linear form
        v = 162.0L * x + 12.0L;
    } else if (i < B) {
      v = LD(i - 345) * S + 174.0L;
    } else {
      v = (LD(i - B) * K + LD(B - 345)) * S + 174.0L;
    }
    table[size_t(i)] = Trunc16(LD(float(v)) * 4.06L + kBias);
  }
  for (size_t i = 1008; i < table.size(); ++i) table[i] = table[1007];
}

void CGamma::Shift(int offset) {
  const int64_t n = int64_t(table.size());
  if (n == 0 || offset == 0) return;
  // The copy is needed because a positive offset reads ahead and a negative one reads entries
  // already rewritten.
  std::vector<uint16_t> old = table;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t j = std::clamp<int64_t>(i + offset, 0, n - 1);
    table[size_t(i)] = old[size_t(j)];
  }
}

void CGamma::Stretch(int numerator, int denominator) {
  const int64_t n = int64_t(table.size());
  if (n == 0 || denominator == 0) return;
  auto at = [&](int64_t i) {
    int64_t q = i * int64_t(numerator);
    // floor division
    int64_t j = q / denominator;
    if ((q % denominator != 0) && ((q < 0) != (denominator < 0))) --j;
    return j;
  };
  auto step = [&](int64_t i) {
    const int64_t j = at(i);
    table[size_t(i)] = (j >= n || j < 0) ? table[size_t(j < 0 ? 0 : n - 1)] : table[size_t(j)];
  };
  // The table is rewritten in place, so the walk direction matters. At 1/2, entry 2047 reads 1023,
  // which a downward walk has not yet changed; ratios above 1 read ahead and go upward.
  if (numerator < denominator)
    for (int64_t i = n - 1; i >= 0; --i) step(i);
  else
    for (int64_t i = 0; i < n; ++i) step(i);
}

float T3QxGamma::CoefFor(int type) const {
  if (type == 2) return 0.85f;
  if (type == 3) return 0.7f;
  if (type == -1) return customCoef;
  return 1.0f;
}

void T3QxGamma::SetGammaType(int type) {
  gammaType = type;
  // A coefficient of 0 is refused here, and Rebuild then works from the earlier end points.
  SetGammaParam(16, 511, 64, OutMax(), CoefFor(type));
  SetDRangeGammaType(type);
  Rebuild();
}

void T3QxGamma::SetKneeType(int type) {
  kneeType = type;
  SetKneeParam(2047, 1023, KneeFor(type));
  Rebuild();
}

float JoGamma::CoefFor(int type) const {
  if (type == 2) return 0.7f;
  if (type == 3) return 0.45f;
  if (type == -1) return customCoef;
  return 1.0f;
}

float JoGamma::KneeFor(int type) const {
  switch (type) {
    case 1: return 1.5f;
    case 2: return 0.95f;
    case 3: return 0.375f;
    default: return 1.0f;
  }
}
