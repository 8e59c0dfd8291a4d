/*
 * Decodes hand-built stamp bytes into time, day and status, and checks the quarter test and the
 * period ranges against numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "object/FrameTimeStamp.h"

namespace {

TEST(FrameTimeStamp, Decoders) {
  std::vector<uint8_t> r(24, 0);
  r[8] = 0x12; r[9] = 0x34; r[10] = 0x56; r[11] = 0x78;
  r[12] = 0xBE; r[13] = 0xEF;
  // Quarter 3, day 100, hour 10.
  const uint16_t dh = uint16_t(3 << 14 | 100 << 5 | 10);
  r[20] = uint8_t(dh >> 8); r[21] = uint8_t(dh);
  r[23] = 0xA7;
  FrameTimeStamp t(r);
  // The word 0x12345678 splits from the top into 6, 6, 10 and 10 bits: 4, 35, 277 and 632.
  const auto m = t.GetMinSecMsUs();
  EXPECT_EQ(m.minute, 4); EXPECT_EQ(m.second, 35);
  EXPECT_EQ(m.millisecond, 277); EXPECT_EQ(m.microsecond, 632);
  EXPECT_EQ(t.GetDayHour().day, 100);
  EXPECT_EQ(t.GetDayHour().hour, 10);
  EXPECT_EQ(t.GetDayHour().quarter, 3);
  EXPECT_EQ(t.GetStatusWord(), 0xBEEF);
  EXPECT_EQ(t.GetStatusNumber(), 7);
  // A record shorter than the decoded fields reads zeros.
  FrameTimeStamp s(std::span<const uint8_t>(r.data(), 10));
  EXPECT_EQ(s.PrimaryWord(), 0u);
  EXPECT_EQ(s.GetStatusNumber(), 0);
}

TEST(FrameTimeStamp, CheckKindAndPeriods) {
  struct { int minute, quarter, want; } kinds[] = {{2, 0, 0}, {2, 3, -1}, {50, 3, 0}, {0, 4, -2}};
  for (auto k : kinds) EXPECT_EQ(FrameTimeStamp::CheckKind(k.minute, k.quarter), k.want);
  // At 500 frames per second a period lasts 1000000 / 500 = 2000 microseconds, and number 1 starts
  // at 0.
  EXPECT_EQ(FrameTimeStamp::GetPeriodRange(1, 999, 500), Range<uint64_t>(0, 2000));
  EXPECT_EQ(FrameTimeStamp::GetPeriodRange(2, 0, 500), Range<uint64_t>(2000, 4000));
  for (double rate : {0.0, -5.0, 2000000.0})
    EXPECT_EQ(FrameTimeStamp::GetPeriodRange(2, 0, rate), Range<uint64_t>(0, ~uint64_t(0)));
}

}  // namespace
