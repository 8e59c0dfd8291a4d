/*
 * Filters, smooths, differentiates, integrates and combines sampled channels. The CFC filter runs
 * a second-order recursion forward and then backward over the data extended on both sides, and
 * FilterChannel applies it or the smoothing to a whole channel. The channel combinations share
 * Combine, which takes the time axis of the first channel and looks up the others at each of its
 * times. Intermediate results are kept in long double and rounded to float on output.
 */
#include "zen/channels/maths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace zen {

namespace {

using Ext = long double;

// The reflected extension of 3N values: the data in the middle, and on both
// sides the data in reverse order with each value replaced by 2*Y[i] - Y[i+1].
std::vector<Ext> Extend(std::span<const float> y) {
  const std::size_t n = y.size();
  std::vector<Ext> a(3 * n);
  // For {1, 2, 4} the replaced values are 0, 0 and 4, as the last sample has no successor and
  // stands in for it. The result is 4, 0, 0, 1, 2, 4, 4, 0, 0.
  for (std::size_t i = 0; i < n; ++i) {
    const Ext v = y[i];
    const Ext w = (i + 1 < n) ? Ext(y[i + 1]) : v;
    a[n + i] = v;
    a[n - 1 - i] = 2 * v - w;
    a[3 * n - 1 - i] = 2 * v - w;
  }
  return a;
}

std::optional<std::size_t> FirstNonFinite(std::span<const float> y) {
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!std::isfinite(y[i])) return i;
  return std::nullopt;
}

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

// Second-order low-pass coefficients, with wa the tangent of half the corner angle per sample. The
// feedback terms b1 and b2 are meant to be added, not subtracted. a0 + a1 + a2 equals 1 - b1 - b2,
// so a constant signal passes unchanged. The caller must keep the corner below half the rate, or
// the tangent leaves its valid branch; CFCFilter checks that.
CfcCoefficients CfcCoefficientsFor(float rate, float cfc) {
  const Ext T = 1.0L / Ext(rate);
  const Ext wd = 6.283185307179586L * Ext(cfc) * 2.0775L;
  const Ext wa = std::sin(wd * T / 2) / std::cos(wd * T / 2);
  const Ext sq2 = std::sqrt(2.0L);
  const Ext D = 1 + sq2 * wa + wa * wa;
  CfcCoefficients c;
  c.wa = wa;
  c.a0 = wa * wa / D;
  c.a1 = 2 * c.a0;
  c.a2 = c.a0;
  c.b1 = -2 * (wa * wa - 1) / D;
  c.b2 = (-1 + sq2 * wa - wa * wa) / D;
  return c;
}

MathsResult CFCFilter(std::span<const float> y, std::span<float> out, float rate, float cfc) {
  const std::size_t n = y.size();
  if (out.size() < n) return MathsResult::refused("CFC filter: output array too short");
  if (n == 0) return {};
  // Written as a negated comparison so that NaN is refused as well.
  if (!(rate > 0) || !std::isfinite(rate))
    return MathsResult::refused("CFC filter: invalid sample rate " + Num(rate));
  if (!(cfc > 0) || !std::isfinite(cfc)) return MathsResult::refused("CFC filter: invalid class " + Num(cfc));
  // The corner frequency must stay below half the sample rate. Class 1000 has its corner at 2077.5
  // Hz and thus needs a rate above 4155 Hz.
  if (2.0775 * double(cfc) >= double(rate) / 2)
    return MathsResult::refused("CFC filter: class " + Num(cfc) + " is too high for a sample rate of " +
                                Num(rate) + " Hz");
  // One NaN or infinity would spread through the recursion into the samples after it, so the input
  // is refused as a whole.
  if (auto bad = FirstNonFinite(y))
    return MathsResult::refused("CFC filter: value is not a number at " + std::to_string(*bad));

  const CfcCoefficients k = CfcCoefficientsFor(rate, cfc);
  // The 3N extension is computed as the passes go rather than stored, and of
  // the forward pass only the part the backward pass reads back (from N on)
  // is kept: one work array of 2N values instead of three of 3N.
  const std::size_t m = 3 * n;
  // Gives position p of the extension that Extend would build, with y itself at N to 2N - 1. Both
  // formulas must stay the same if one is changed.
  auto A = [&](std::size_t p) -> Ext {
    if (p >= n && p < 2 * n) return y[p - n];
    const std::size_t i = p < n ? n - 1 - p : m - 1 - p;
    const Ext v = y[i];
    const Ext w = (i + 1 < n) ? Ext(y[i + 1]) : v;
    return 2 * v - w;
  };
  // The memory starts uninitialised. That works because the forward pass, together with the two
  // starting values, writes each position from N to 3N - 1 before the backward pass reads it.
  auto b = std::make_unique_for_overwrite<Ext[]>(2 * n);
  auto keep = [&](std::size_t p, Ext v) {
    if (p >= n) b[p - n] = v;
  };
  Ext x2 = A(0), x1 = A(1);
  keep(0, x2);
  keep(1, x1);
  Ext y1 = x1, y2 = x2;
  for (std::size_t i = 2; i < m; ++i) {
    const Ext x0 = A(i);
    const Ext bi = k.a0 * x0 + k.a1 * x1 + k.a2 * x2 + k.b1 * y1 + k.b2 * y2;
    // The unmodified value is stored for the backward pass; the flush to zero below 1e-7 applies
    // to what is fed back.
    keep(i, bi);
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = std::fabs(bi) < 1e-7L ? 0.0L : bi;
  }
  // Backward pass from two zeros at the far end; C[N + i] is the output.
  for (std::size_t i = 0; i < n; ++i) out[i] = 0.0f;
  Ext c1 = 0, c2 = 0;
  // The test looks at kk before the decrement, so the body runs from 3N - 3 down to N, and kk + 2
  // stays inside the stored part. With N = 4 that is 9 down to 4, and positions 7 to 4 go to the
  // output.
  for (std::size_t kk = m - 2; kk-- > n;) {
    const Ext ck = k.a0 * b[kk - n] + k.a1 * b[kk + 1 - n] + k.a2 * b[kk + 2 - n] + k.b1 * c1 + k.b2 * c2;
    c2 = c1;
    c1 = ck;
    if (kk < 2 * n) out[kk - n] = static_cast<float>(ck);
  }
  return {};
}

void SmoothChannel(std::span<const float> y, std::span<float> out, int passes) {
  const std::size_t n = std::min(y.size(), out.size());
  if (passes <= 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = y[i];
    return;
  }
  if (n == 0) return;
  // The extension gives the first and last samples neighbours on both sides. The outermost values
  // of the extension stay fixed, and their influence moves inward by one position per pass.
  std::vector<Ext> s = Extend(y.first(n));
  const std::size_t m = 3 * n;
  std::vector<Ext> t(m);
  for (int p = 0; p < passes; ++p) {
    t[0] = s[0];
    t[m - 1] = s[m - 1];
    // Weights 1-2-1: 0, 4, 0 gives 2 in the middle. Reading s and writing t keeps values of the
    // current pass out of their neighbours' averages.
    for (std::size_t j = 1; j + 1 < m; ++j) t[j] = (2 * s[j] + s[j - 1] + s[j + 1]) / 4;
    s.swap(t);
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(s[n + i]);
}

// Mode 0 takes k as the filter class, mode 1 as the number of smoothing passes. Results are built
// in new vectors and moved in at the end, so a refusal leaves the channel as it was.
MathsResult FilterChannel(TABChannel& ch, int mode, float k) {
  if (mode != 0 && mode != 1) return MathsResult::refused("Unknown filter mode");
  const std::size_t n = ch.size();
  const double dt = ch.Header.sampleInterval();
  auto run = [&](const std::vector<float>& in, std::vector<float>& out) -> MathsResult {
    out.assign(n, 0.0f);
    if (mode == 1) {
      SmoothChannel(std::span<const float>(in.data(), n), out, static_cast<int>(k));
      return {};
    }
    if (!(dt > 0) || !std::isfinite(dt))
      return MathsResult::refused("CFC filter: invalid sampling interval " + Num(dt));
    return CFCFilter(std::span<const float>(in.data(), n), out, static_cast<float>(1.0 / dt), k);
  };
  std::vector<float> newY;
  if (MathsResult r = run(ch.YValues, newY); !r.ok) return r;
  // A time axis is kept as it is. Otherwise X is a measured signal too and gets the same filter,
  // and both results must succeed before either is stored.
  if (ch.Header.xIsTime() != 0) {
    ch.YValues = std::move(newY);
    ch.XValues.resize(n);
    return {};
  }
  std::vector<float> newX;
  if (MathsResult r = run(ch.XValues, newX); !r.ok) return r;
  ch.XValues = std::move(newX);
  ch.YValues = std::move(newY);
  return {};
}

bool Derivative(std::span<const float> x, std::span<const float> y, std::span<float> outX, std::span<float> outY) {
  const std::size_t n = std::min({x.size(), y.size(), outX.size(), outY.size()});
  if (n == 0) return true;
  float last = 0.0f;
  // Forward difference, stored at the left sample: x = 0, 1, 3 with y = 0, 2, 8 gives 2, 3. The
  // last sample has no successor and repeats the value before it, here 3. Two equal x values give
  // kMissing instead of a division by zero.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double dy = double(y[i + 1]) - double(y[i]);
    const double dx = double(x[i + 1]) - double(x[i]);
    outX[i] = x[i];
    last = (dx == 0) ? TABChannel::kMissing : static_cast<float>(Ext(dy) / Ext(dx));
    outY[i] = last;
  }
  outX[n - 1] = x[n - 1];
  outY[n - 1] = last;
  return true;
}

// Trapezoidal rule starting from the constant c. With c = 1, x = 0, 1, 3 and y = 2, 4, 4 the
// output is 1, 4, 12. outY must not share memory with y, since y[i - 1] is read after outY[i - 1]
// has been written.
bool Integrate(std::span<const float> x, std::span<const float> y, std::span<float> outX, float c,
               std::span<float> outY) {
  const std::size_t n = std::min({x.size(), y.size(), outX.size(), outY.size()});
  if (n == 0) return true;
  Ext s = c;
  outX[0] = x[0];
  outY[0] = c;
  for (std::size_t i = 1; i < n; ++i) {
    outX[i] = x[i];
    s += (Ext(y[i]) + Ext(y[i - 1])) / 2 * (Ext(x[i]) - Ext(x[i - 1]));
    outY[i] = static_cast<float>(s);
  }
  return true;
}

namespace {

// Looking up a sample by time divides by the interval and needs a known start, so both must be
// usable.
bool OnGrid(const TABChannel& c) {
  const double dt = c.Header.sampleInterval();
  return c.Header.timeGrid() != 0 && dt > 0 && std::isfinite(dt) && std::isfinite(c.Header.timeOfFirst());
}

// Sample of `c` at time x, or nullopt when outside its samples or missing.
std::optional<Ext> At(const TABChannel& c, float x) {
  auto j = NearestIndex(x, c.Header.timeOfFirst(), c.Header.sampleInterval());
  // The index can lie before the first or after the last sample, so both ends are checked before
  // the conversion to unsigned is used as a subscript.
  if (!j || *j < 0 || static_cast<std::size_t>(*j) >= c.size()) return std::nullopt;
  const float v = c.YValues[static_cast<std::size_t>(*j)];
  if (v == TABChannel::kMissing) return std::nullopt;
  return Ext(v);
}

enum class Op { Sum, Mean, Subtract, Resultant };

// Returns -1 with the result untouched for an empty list, a null pointer or a channel that is not
// on a time grid. A sample missing from one channel makes that output sample missing, not merely
// smaller.
int Combine(const std::vector<const TABChannel*>& list, TABChannel& result, Op op, const char* name) {
  if (list.empty()) return -1;
  for (const TABChannel* c : list)
    if (!c || !OnGrid(*c)) return -1;
  const TABChannel& c1 = *list[0];
  const std::size_t n = c1.size();
  std::vector<float> rx(n), ry(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = c1.XValues[i];
    rx[i] = x;
    const float y1 = c1.YValues[i];
    bool missing = (y1 == TABChannel::kMissing);
    Ext acc = (op == Op::Resultant) ? Ext(y1) * Ext(y1) : Ext(y1);
    for (std::size_t k = 1; k < list.size() && !missing; ++k) {
      auto v = At(*list[k], x);
      if (!v) {
        missing = true;
        break;
      }
      switch (op) {
        case Op::Sum:
        case Op::Mean: acc += *v; break;
        case Op::Subtract: acc -= *v; break;
        case Op::Resultant: acc += *v * *v; break;
      }
    }
    if (missing) {
      ry[i] = TABChannel::kMissing;
      continue;
    }
    // Mean and resultant are completed after the loop over the channels: 3 and 4 were gathered as
    // 9 + 16, whose root is 5.
    if (op == Op::Mean) acc /= Ext(list.size());
    if (op == Op::Resultant) acc = std::sqrt(acc);
    ry[i] = static_cast<float>(acc);
  }
  result.XValues = std::move(rx);
  result.YValues = std::move(ry);
  // These optional arrays would still hold values from before the new samples were stored, so they
  // are dropped.
  result.XDoubles.reset();
  result.YDoubles.reset();
  TISOChannelHeader& h = result.Header;
  h.setTimeOfFirst(c1.Header.timeOfFirst());
  h.setSampleInterval(c1.Header.sampleInterval());
  h.setSampleCount(c1.Header.sampleCount());
  h.setTimeGrid(1);
  h.setXIsTime(-1);
  h.setSampleStep(1);
  h.setUnit(c1.Header.unit());
  h.setXUnit(c1.Header.xUnit());
  h.setName(name);
  return 0;
}

}  // namespace

int SumChannels(const std::vector<const TABChannel*>& list, TABChannel& result) {
  return Combine(list, result, Op::Sum, "Summation");
}
int MeanChannels(const std::vector<const TABChannel*>& list, TABChannel& result) {
  return Combine(list, result, Op::Mean, "Mean");
}
int SubtractChannels(const TABChannel& c1, const TABChannel& c2, TABChannel& result) {
  return Combine({&c1, &c2}, result, Op::Subtract, "Subtraction");
}
int ResultantOf2(const TABChannel& c1, const TABChannel& c2, TABChannel& result) {
  return Combine({&c1, &c2}, result, Op::Resultant, "Resultant");
}
int ResultantOf3(const TABChannel& c1, const TABChannel& c2, const TABChannel& c3, TABChannel& result) {
  return Combine({&c1, &c2, &c3}, result, Op::Resultant, "Resultant");
}

}  // namespace zen
