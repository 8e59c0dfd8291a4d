// Numerical routines on channels: the channel-frequency-class (CFC) filter,
// [1 2 1]/4 smoothing, derivative, trapezoid integral and combinations.
// Everything works in 32-bit floats on the sample arrays; the filter's inner
// arithmetic runs in extended precision.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "zen/channels/channel.h"

namespace zen {

// Outcome of a routine that may refuse its input; `message` says why.
struct MathsResult {
  bool ok = true;
  std::string message;
  static MathsResult refused(std::string m) { return {false, std::move(m)}; }
};

struct CfcCoefficients {
  long double wa, a0, a1, a2, b1, b2;
};
CfcCoefficients CfcCoefficientsFor(float rate, float cfc);

// Phaseless two-pole Butterworth over a reflected extension. Refuses (output
// untouched) a rate that is not positive and finite, a class <= 0, a design
// frequency at or past Nyquist, and non-finite input. N = 0 does nothing.
MathsResult CFCFilter(std::span<const float> y, std::span<float> out, float rate, float cfc);
// n passes of [1 2 1]/4; n <= 0 copies Y.
void SmoothChannel(std::span<const float> y, std::span<float> out, int passes);
// mode 0: CFC class k at 1 / SampleInterval; mode 1: k smoothing passes.
MathsResult FilterChannel(TABChannel& channel, int mode, float k);

// Forward differences at X[i]; the last pair repeats the last difference at
// X[N-1]. A zero time step gives the missing marker -1.0.
bool Derivative(std::span<const float> x, std::span<const float> y, std::span<float> outX, std::span<float> outY);
// OutY[0] = c, OutY[i] = OutY[i-1] + trapezoid(i-1, i).
bool Integrate(std::span<const float> x, std::span<const float> y, std::span<float> outX, float c,
               std::span<float> outY);

// Combinations on channel 1's time base. -1 when a channel is not on a time
// grid or has an unusable interval; samples outside another channel, or
// where a contributor is missing, become -1.0.
int SumChannels(const std::vector<const TABChannel*>& list, TABChannel& result);
int MeanChannels(const std::vector<const TABChannel*>& list, TABChannel& result);
int SubtractChannels(const TABChannel& c1, const TABChannel& c2, TABChannel& result);
int ResultantOf2(const TABChannel& c1, const TABChannel& c2, TABChannel& result);
int ResultantOf3(const TABChannel& c1, const TABChannel& c2, const TABChannel& c3, TABChannel& result);

}  // namespace zen
