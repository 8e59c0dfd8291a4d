/*
 * Checks the channel arithmetic against results that can be worked out by hand: the CFC filter,
 * smoothing, derivative, integral and combinations of channels. The array functions write into
 * buffers the caller has already sized, while the channel functions work on whole channels and
 * depend on the interval, first time and grid flag in the header. A value of -1 marks a missing
 * sample and has to come through a combination as missing. Refused input must leave the output as
 * it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "zen/channels/maths.h"

using namespace zen;

namespace {

// Makes an evenly timed channel from a function of the sample index. f is a plain function
// pointer, so the lambdas passed in cannot capture anything. A dt of 0 is allowed and gives a
// channel whose interval the maths must refuse.
TABChannel Grid(std::size_t n, double dt, double t0, float (*f)(std::size_t)) {
  std::vector<float> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(t0 + static_cast<long double>(i) * dt);
    y[i] = f(i);
  }
  TABChannel c = TABChannel::CreateFromSingle(x, y);
  c.Header.setSampleInterval(dt);
  c.Header.setTimeOfFirst(t0);
  c.Header.setSampleCount(static_cast<int32_t>(n));
  c.Header.setTimeGrid(1);
  c.Header.setXIsTime(-1);
  c.Header.setName("Acc");
  c.Header.setUnit("G");
  c.Header.setXUnit("s");
  return c;
}

}  // namespace

TEST(Cfc, CoefficientsForClass60At10kHz) {
  CfcCoefficients k = CfcCoefficientsFor(10000.0f, 60.0f);
  // The class gives a design frequency of 60 * 2.0775 = 124.65 Hz. At 10 kHz, pi * 124.65 / 10000
  // = 0.03916, and the tangent of that is wa.
  EXPECT_NEAR(double(k.wa), 0.0391799820, 1e-10);
  EXPECT_NEAR(double(k.a0), 0.00145236747, 1e-11);
  EXPECT_NEAR(double(k.b1), 1.88934322, 1e-8);
  EXPECT_NEAR(double(k.b2), -0.895152694, 1e-9);
  EXPECT_EQ(k.a1, 2 * k.a0);
}

TEST(Cfc, ConstantPassesUnchangedAwayFromTheFarEnd) {
  std::vector<float> y(4000, 2.5f), out(4000);
  ASSERT_TRUE(CFCFilter(y, out, 10000.0f, 60.0f).ok);
  // The last 1000 samples are left out, since the constant is expected only away from the far end.
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_NEAR(out[i], 2.5f, 1e-5) << i;
}

TEST(Cfc, SingleSampleAndRefusals) {
  std::vector<float> one{3.0f}, out1{99.0f};
  ASSERT_TRUE(CFCFilter(one, out1, 10000.0f, 60.0f).ok);
  EXPECT_TRUE(std::isfinite(out1[0]));

  std::vector<float> y{1, 2, 3}, out{7, 7, 7};
  // The last pair sits exactly on the limit: class 1000 has a design frequency of 2077.5 Hz, which
  // is half of 4155 Hz, and equality is refused too.
  struct Case {
    float rate, cfc;
  } refused[] = {{0.0f, 60.0f}, {-1.0f, 60.0f}, {NAN, 60.0f}, {10000.0f, 0.0f}, {10000.0f, -60.0f},
                 {1000.0f, 1000.0f}, {4155.0f, 1000.0f}};
  for (const Case& c : refused) {
    MathsResult r = CFCFilter(y, out, c.rate, c.cfc);
    EXPECT_FALSE(r.ok) << c.rate << " " << c.cfc;
    EXPECT_FALSE(r.message.empty());
    // The sevens show that the checks come before the first write to the output.
    EXPECT_EQ(out, (std::vector<float>{7, 7, 7}));
  }
  std::vector<float> withNan{1, NAN, 3};
  MathsResult r = CFCFilter(withNan, out, 10000.0f, 60.0f);
  EXPECT_FALSE(r.ok);
  // The message names the zero-based position of the bad sample.
  EXPECT_NE(r.message.find("at 1"), std::string::npos) << r.message;
  std::vector<float> none, noneOut;
  EXPECT_TRUE(CFCFilter(none, noneOut, 10000.0f, 60.0f).ok);
}

TEST(Cfc, FilterChannelRefusesABadIntervalAndLeavesTheChannel) {
  TABChannel c = Grid(10, 0.0, 0.0, [](std::size_t i) { return float(i); });
  const auto before = c.YValues;
  // The second argument picks the method: 0 is the CFC filter and 1 is smoothing, where the third
  // argument counts passes.
  EXPECT_FALSE(FilterChannel(c, 0, 60.0f).ok);
  EXPECT_EQ(c.YValues, before);
  // Smoothing needs no interval; with no passes the channel is unchanged.
  EXPECT_TRUE(FilterChannel(c, 1, 0.0f).ok);
  EXPECT_EQ(c.YValues, before);
}

TEST(Smooth, OnePassIsTheOneTwoOneKernel) {
  std::vector<float> y{0, 4, 0, 8, 0}, out(5);
  SmoothChannel(y, out, 1);
  EXPECT_FLOAT_EQ(out[1], 2.0f);  // (0 + 2*4 + 0) / 4
  EXPECT_FLOAT_EQ(out[2], 3.0f);  // (4 + 2*0 + 8) / 4
  SmoothChannel(y, out, 0);
  EXPECT_EQ(out, y);
}

TEST(Maths, DerivativeOfALineIsExactEverywhere) {
  // A step of 1/1024 is a power of two, so times and values are exact in single precision and the
  // slope can be compared with == at both ends as well.
  TABChannel c = Grid(1000, 1.0 / 1024, 0.0, [](std::size_t i) { return float(3.0 * double(i) / 1024); });
  std::vector<float> ox(1000), oy(1000);
  ASSERT_TRUE(Derivative(c.XValues, c.YValues, ox, oy));
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(oy[i], 3.0f) << i;
    ASSERT_EQ(ox[i], c.XValues[i]) << i;
  }
  // The slope at a sample looks forward to the next one: sample 0 has a step of 0, sample 1 gets
  // (3 - 2) / (1 - 0) = 1, and the last sample, with no successor, takes the slope of the final
  // step.
  std::vector<float> x{0, 0, 1}, y{1, 2, 3}, dx(3), dy(3);
  Derivative(x, y, dx, dy);
  EXPECT_EQ(dy[0], -1.0f);  // a zero time step is missing
  EXPECT_EQ(dy[1], 1.0f);
  EXPECT_EQ(dy[2], 1.0f);
}

TEST(Maths, IntegralStartsAtTheConstantAndCountsTheFirstTrapezoid) {
  std::vector<float> x{0, 1, 2, 3}, y{2, 2, 4, 4}, ox(4), oy(4);
  ASSERT_TRUE(Integrate(x, y, ox, 5.0f, oy));
  // Each output adds the trapezoid before it: 5, then 5 + 2 = 7, 7 + (2 + 4) / 2 = 10, and 10 + 4
  // = 14.
  EXPECT_EQ(oy, (std::vector<float>{5, 7, 10, 14}));
  EXPECT_EQ(ox, x);
}

TEST(Maths, CombinationsOnChannelOnesTimeBase) {
  TABChannel a = Grid(5, 0.1, 0.0, [](std::size_t i) { return float(i); });
  TABChannel b = Grid(5, 0.1, 0.0, [](std::size_t i) { return float(i); });
  TABChannel r;
  // Channel combinations return 0 for success and -1 for refusal. The same r is reused below, so
  // each call has to replace the previous result completely.
  ASSERT_EQ(MeanChannels({&a, &b}, r), 0);
  EXPECT_EQ(r.YValues, a.YValues);
  EXPECT_EQ(r.Header.name(), "Mean");
  EXPECT_EQ(r.Header.unit(), "G");
  EXPECT_EQ(r.Header.timeGrid(), 1);
  EXPECT_EQ(r.Header.xIsTime(), -1);

  // b shifted by two samples: the first two of a have no partner in b.
  TABChannel shifted = Grid(5, 0.1, 0.2, [](std::size_t i) { return float(10 * i); });
  // Pairs are matched by time: sample 2 of a meets sample 0 of the other, giving 2 + 0, 3 + 10 and
  // 4 + 20. Samples past the end of a are dropped.
  ASSERT_EQ(SumChannels({&a, &shifted}, r), 0);
  EXPECT_EQ(r.YValues, (std::vector<float>{-1, -1, 2, 13, 24}));
  ASSERT_EQ(SubtractChannels(a, shifted, r), 0);
  EXPECT_EQ(r.YValues, (std::vector<float>{-1, -1, 2, -7, -16}));
  EXPECT_EQ(r.Header.name(), "Subtraction");

  TABChannel three = Grid(5, 0.1, 0.0, [](std::size_t) { return 3.0f; });
  TABChannel four = Grid(5, 0.1, 0.0, [](std::size_t) { return 4.0f; });
  ASSERT_EQ(ResultantOf2(three, four, r), 0);
  EXPECT_EQ(r.YValues[4], 5.0f);
  TABChannel twelve = Grid(5, 0.1, 0.0, [](std::size_t) { return 12.0f; });
  ASSERT_EQ(ResultantOf3(three, four, twelve, r), 0);
  EXPECT_EQ(r.YValues[0], 13.0f);

  // A missing contributor gives a missing result.
  four.YValues[2] = -1.0f;
  ASSERT_EQ(ResultantOf2(three, four, r), 0);
  EXPECT_EQ(r.YValues[2], -1.0f);

  // A cleared grid flag is enough for refusal, even though the data equals that of a.
  TABChannel offGrid = a;
  offGrid.Header.setTimeGrid(0);
  TABChannel untouched;
  EXPECT_EQ(SumChannels({&a, &offGrid}, untouched), -1);
  EXPECT_TRUE(untouched.YValues.empty());
  TABChannel zeroInterval = Grid(5, 0.0, 0.0, [](std::size_t) { return 1.0f; });
  EXPECT_EQ(SubtractChannels(a, zeroInterval, untouched), -1);
  EXPECT_EQ(MeanChannels({}, untouched), -1);
}
