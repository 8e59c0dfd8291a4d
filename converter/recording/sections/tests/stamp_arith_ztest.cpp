/*
 * Checks stamp arithmetic by passing literal stamps to functions that move them by seconds, ticks,
 * frames or nanoseconds, or work out an exposure time, and comparing the result field by field.
 * The sub-millisecond word counts ticks of 1/840 ms, so one tick before midnight reads 999 ms and
 * 839 ticks. The exposure and history tests feed in ExposureInputs, whose in-use word, shutter
 * code and event flags decide which calculation applies.
 */
#include "sections/StampArith.h"

#include <gtest/gtest.h>

#include "record_builder.h"

namespace {

using sections_test::S;

// Comparing field by field makes a failure name the field that differs. The reserved field is left
// out and has to be checked separately.
void ExpectStamp(const PlayTimeStamp& a, const PlayTimeStamp& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.millisecond, b.millisecond);
  EXPECT_EQ(a.subMillisecond, b.subMillisecond);
}

TEST(StampArith, AddSecondsAcrossYearsAndLeapDays) {
  struct Case {
    PlayTimeStamp in;
    int64_t s;
    PlayTimeStamp out;
  } cases[] = {
      {S(2023, 12, 31, 23, 59, 59), 1, S(2024, 1, 1, 0, 0, 0)},
      {S(2024, 3, 1, 0, 0, 0), -1, S(2024, 2, 29, 23, 59, 59)},
      {S(2100, 2, 28, 12, 0, 0), 86400, S(2100, 2, 29, 12, 0, 0)},  // every fourth year
      {S(2100, 3, 1, 0, 0, 0), -86400 * 366, S(2099, 3, 1, 0, 0, 0)},
      {S(2008, 5, 6, 10, 0, 0), 86400LL * 365 * 40, S(2048, 4, 26, 10, 0, 0)},
  };
  // Every fourth year has a leap day, 2100 included, so 366 days back from 1 March 2100 is 1 March
  // 2099. In the last case 40 x 365 days ignore the ten leap days from 2012 to 2048 and land ten
  // days short of 6 May.
  for (const auto& c : cases) {
    PlayTimeStamp out;
    EXPECT_EQ(StampAddSeconds(out, c.in, c.s), 0);
    ExpectStamp(out, c.out);
    EXPECT_EQ(out.reserved, 255);
  }
  // An invalid stamp leaves the output alone.
  PlayTimeStamp out = S(1, 2, 3, 4, 5, 6);
  StampAddSeconds(out, S(2023, 2, 29, 0, 0, 0), 1);
  ExpectStamp(out, S(1, 2, 3, 4, 5, 6));
}

TEST(StampArith, TicksFramesAndNanoseconds) {
  PlayTimeStamp s = S(2024, 1, 1, 0, 0, 0, 0, 0);
  StampAddTicks(s, -1);
  ExpectStamp(s, S(2023, 12, 31, 23, 59, 59, 999, 839));
  StampAddTicks(s, 1);
  ExpectStamp(s, S(2024, 1, 1, 0, 0, 0, 0, 0));

  s = S(2024, 1, 1, 0, 0, 0);
  // A third of a second is 333 ms plus a third of a millisecond, 840 / 3 = 280 ticks.
  StampAddFramesAtRate(s, 1, 3);
  ExpectStamp(s, S(2024, 1, 1, 0, 0, 0, 333, 280));
  // A rate of 0 moves nothing; an invalid date zeroes the date part.
  StampAddFramesAtRate(s, 1, 0);
  ExpectStamp(s, S(2024, 1, 1, 0, 0, 0, 333, 280));
  PlayTimeStamp bad = S(0, 0, 0, 1, 2, 3, 10, 0);
  // Hour, minute and second are cleared with the date, yet the frame still counts: 10 ms plus 1 ms
  // is 11.
  StampAddFramesAtRate(bad, 1, 1000);
  ExpectStamp(bad, S(0, 0, 0, 0, 0, 0, 11, 0));

  PlayTimeStampEx x = PlayTimeStampEx::Overlay(S(2024, 1, 1, 0, 0, 0));
  StampAddNanoseconds(x, -1);
  EXPECT_EQ(x.year, 2023);
  EXPECT_EQ(x.second, 59);
  EXPECT_EQ(x.millisecond, 999);
  EXPECT_EQ(x.microsecond, 999);
  EXPECT_EQ(x.nanosecond, 999);
}

TEST(StampArith, CycleStamp) {
  StampBlockEntry e;
  e.start = S(2024, 1, 1, 0, 0, 0);
  PlayTimeStamp out;
  struct Case {
    uint16_t pos;
    int32_t length;
    bool on;
    int16_t ms;
  } cases[] = {{1, 4, true, 2}, {3, 4, true, 0}, {5, 4, true, 0}, {1, 1, true, 0},
               {1, 4, false, 0}};
  // One frame is 1 ms here. With the switch on, the expected values equal length - pos - 1, held
  // at 0 when negative: 4 - 1 - 1 = 2, but 4 - 5 - 1 gives 0.
  for (const auto& c : cases) {
    e.cyclePosition = c.pos;
    CycleStampAtRate(out, e, c.length, 1000, c.on);
    EXPECT_EQ(out.millisecond, c.ms) << c.pos << " " << c.length;
  }
}

ExposureInputs Inputs(uint16_t inUse, int16_t code) {
  ExposureInputs in;
  in.entry.inUse = inUse;
  // The 100 start ticks tell a result that replaces the tick word (630) from one that adds to it
  // (730).
  in.entry.start = S(2024, 1, 1, 0, 0, 0, 10, 100);
  in.shutterCode = code;
  return in;
}

TEST(StampArith, ExposureVariants) {
  PlayTimeStamp out;
  // Variant A at 1000 fps, 1/2000 s, e = 0: 840 - 210 = 630 ticks.
  ExposureInputs in = Inputs(3, 2);
  ExposureStampAtRate(out, in, 1000, 0);
  ExpectStamp(out, S(2024, 1, 1, 0, 0, 0, 10, 630));
  StampRateArea area{1000, 0, 0};
  ExposureStamp(out, in, area);
  ExpectStamp(out, S(2024, 1, 1, 0, 0, 0, 10, 630));
  PlayTimeStampEx x;
  ExposureStampAtRateNs(x, in, 1000, 0);
  EXPECT_EQ(x.millisecond, 10);
  EXPECT_EQ(x.microsecond, 750);
  EXPECT_EQ(x.nanosecond, 0);

  // Untouched: other in-use words, codes past the table, rate 0.
  for (auto [inUse, code, rate] : {std::tuple{2, 2, 1000}, {6, 2, 1000}, {3, 9, 1000},
                                   {3, 2, 0}}) {
    ExposureInputs u = Inputs(uint16_t(inUse), int16_t(code));
    ExposureStampAtRate(out, u, rate, 0);
    ExpectStamp(out, u.entry.start);
    ExposureStampAtRateNs(x, u, rate, 0);
    EXPECT_EQ(x.microsecond, 100);  // the tick word as the stamp holds it
  }
  // Variant B (rate below 1000) is gated on event bit 1.
  in = Inputs(4, 1);
  ExposureStampAtRate(out, in, 500, 0);
  ExpectStamp(out, in.entry.start);
  in.entry.eventFlags = 2;
  ExposureStampAtRate(out, in, 500, 0);
  ExpectStamp(out, S(2024, 1, 1, 0, 0, 0, 10, 420));  // 840 - 840/2
  // Variant D (block mode 32, 500 fps): table B, even millisecond, open = 1680.
  in = Inputs(5, 0);
  // An odd millisecond shows the rounding down to 10. The net 840 ticks are exactly 1 ms, so the
  // result is 11 again, without the 100 start ticks.
  in.entry.start.millisecond = 11;
  ExposureStampAtRate(out, in, 500, 32);
  ExpectStamp(out, S(2024, 1, 1, 0, 0, 0, 11, 0));  // 10 + 1680 - 840 ticks
  // A given shutter with denominator 0 divides by nothing: start kept.
  in = Inputs(3, -1);
  in.shutterNumerator = 1;
  in.shutterDenominator = 0;
  ExposureStampAtRate(out, in, 1000, 0);
  ExpectStamp(out, in.entry.start);
}

TEST(StampArith, ShutterHistoryWalksTheRingModuloEight) {
  ExposureInputs in;
  auto put = [&](int i, uint16_t value, int32_t frame) {
    // Entries are 8 bytes each after a 4-byte head, so entry 7 starts at byte 60. Value and frame
    // are both little-endian.
    uint8_t* p = in.history.data() + 4 + 8 * i;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    for (int b = 0; b < 4; ++b) p[4 + b] = uint8_t(uint32_t(frame) >> (8 * b));
  };
  for (int i = 0; i < 8; ++i) put(i, uint16_t(100 + i), i < 6 ? 10 * (i + 2) : i - 6);
  in.history[0] = 9;  // count 9, next index 6: entries 6, 7, 0, 1, ...
  in.history[2] = 6;
  // At 1000 fps the target is 19 frames plus the base word.
  EXPECT_EQ(ShutterFromHistory(in, 1000), 107);  // 6:0 7:1 0:20>19 -> entry 7's value
  in.entry.historyBase = 10;                      // target 29: entry 0 (20) passes
  // Entry 1 holds frame 30, past the target of 29, so the value comes from entry 0 before it.
  EXPECT_EQ(ShutterFromHistory(in, 1000), 100);
  in.history[2] = 10;  // next index past the count
  EXPECT_EQ(ShutterFromHistory(in, 1000), 0);
}

TEST(StampArith, NanosecondsToScaled) {
  struct Case {
    int64_t v;
    int32_t m, c;
  } cases[] = {{999, 999, 9}, {1000, 100, 8}, {123456, 123, 6}, {9999999, 999, 5},
               {10000000, 999, 5}};
  for (const auto& c : cases) {
    int32_t m, code;
    // The pair reads as m x 10^-code seconds with m cut to three digits: 123456 ns becomes 123 x
    // 10^-6. At 10000000 ns the result stays at 999 and 5 instead of going on to code 4.
    NanosecondsToScaled(m, code, c.v);
    EXPECT_EQ(m, c.m) << c.v;
    EXPECT_EQ(code, c.c) << c.v;
  }
}

}  // namespace
