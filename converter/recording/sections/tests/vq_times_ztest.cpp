// Vq timing model, frame-time arithmetic and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/FrameTimeStamp.h"
#include "sections/FrameInfo.h"
#include "sections/Fsz.h"
#include "sections/VqPlay.h"
#include "zen/calendar/calendar.h"
#include "zen/calendar/testing.h"

#include "record_builder.h"

namespace {

using sections_test::Rec;
using sections_test::S;

TEST(VqModel, CountConversions) {
  CFrameInfo base;
  CFrameInfoVq2 vq2;
  CFrameInfoVq6 vq6;
  EXPECT_EQ(base.TicksPerCount(160), 20);
  EXPECT_EQ(base.CountsToUs(100, 20), 40);
  EXPECT_EQ(base.UsToCounts(40, 20), 100);
  EXPECT_EQ(base.MinCounts(20), 7);
  EXPECT_EQ(base.MaxCounts(1000, 20), 2494);
  EXPECT_EQ(vq2.TicksPerCount(160), 29);
  EXPECT_EQ(vq2.CountsToUs(100, 29), 58);
  EXPECT_EQ(vq2.MinCounts(29), 2);
  EXPECT_EQ(vq2.MaxCounts(1000, 29), 1718);
  EXPECT_EQ(vq6.MinCountsModel(20, 0), 6);
  EXPECT_EQ(vq6.MinCountsModel(20, 1), 5);
  EXPECT_EQ(vq6.MaxCountsModel(1000, 20, 0), 3497);
  // Out-of-range results are the lowest value, not undefined.
  EXPECT_EQ(base.MaxCounts(0, 20), INT32_MAX - 1);  // the lowest value, less 2, wrapped
  EXPECT_EQ(TruncToInt64(std::nan("")), INT64_MIN);
}

TEST(VqModel, FramesAndEffectiveNumbers) {
  EXPECT_EQ(CFrameInfo::FramesToNs(-3, 2), -1500000000);
  EXPECT_EQ(CFrameInfo::FramesToNs(1, 3), 333333333);
  EXPECT_EQ(CFrameInfo::FramesToNs(5, 0), 0);
  // Invalid parameters give no exposure in every class.
  CFrameInfo base;
  base.SetOpenShutter(1000);
  CFrameInfoVq6 vq6;
  vq6.SetOpenShutter(1000);
  for (auto [fps, p1, p2] : {std::tuple{0u, 4, 16}, {1000u, 5, 16}, {1000u, 4, 15}}) {
    EXPECT_EQ(base.ExposureUs(10, fps, uint16_t(p1), uint16_t(p2), false), 0u);
    EXPECT_EQ(base.ExposureNs(10, fps, uint16_t(p1), uint16_t(p2), false), 0u);
    EXPECT_EQ(vq6.GapNs(10, fps, uint16_t(p1), uint16_t(p2), 1), 0u);
  }
}

TEST(VqModel, AddFramesToTimeAndRounding) {
  const PlayTimeStamp t = S(2008, 5, 6, 12, 0, 0);
  PlayTimeStamp a = VqPlay::AddFramesToTime(t, 3, 1, 1000);
  EXPECT_EQ(a, S(2008, 5, 6, 12, 0, 0, 333, 333));
  a = VqPlay::AddFramesToTime(t, 3, -1, 1000);
  EXPECT_EQ(a, S(2008, 5, 6, 11, 59, 59, 666, 667));
  EXPECT_EQ(VqPlay::AddFramesToTime(t, 0, 5, 1000), t);
  // 1970 is computed through 1971 and reported as 1970, in every zone.
  a = VqPlay::AddFramesToTime(S(1970, 1, 1, 0, 0, 0), 1, 1, 1000);
  EXPECT_EQ(a, S(1970, 1, 1, 0, 0, 1));
  PlayTimeStamp r = S(2008, 1, 6, 12, 0, 0);
  CFrameInfo::AddRounded(r, 499);
  EXPECT_EQ(r, S(2008, 1, 6, 12, 0, 0, 0, 0));
  CFrameInfo::AddRounded(r, 500);
  EXPECT_EQ(r, S(2008, 1, 6, 12, 0, 0, 0, 1));
}

TEST(VqModel, MovesRunOnTheStandardClock) {
  // In summer a move of nothing leaves the time where it was, and the clocks
  // going forward in the night do not make the model's seconds jump.
  zen::ScopedTz tz("Europe/Berlin");
  PlayTimeStamp r = S(2008, 7, 1, 12, 0, 0);
  CFrameInfo::AddRounded(r, 0);
  EXPECT_EQ(r, S(2008, 7, 1, 12, 0, 0));
  CFrameInfo::AddRounded(r, 1500);
  EXPECT_EQ(r, S(2008, 7, 1, 12, 0, 0, 0, 2));
  r = S(2008, 3, 30, 1, 59, 59, 999);
  int64_t leftover = 0;
  ASSERT_TRUE(CFrameInfo::AddNs(r, leftover, 2000000));
  EXPECT_EQ(r, S(2008, 3, 30, 2, 0, 0, 1));
  EXPECT_EQ(CFrameInfo::NsDifference(S(2008, 7, 1, 12, 0, 1), 0, S(2008, 7, 1, 11, 59, 59), 0),
            2000000000);
  r = S(2008, 10, 26, 23, 0, 0);
  ASSERT_TRUE(CFrameInfo::AddUs(r, -86400000000));
  EXPECT_EQ(r, S(2008, 10, 25, 23, 0, 0));
}

Rec VqRecord() {
  Rec r(VqPlay::kRecordSize);
  r.u8(169, 3).u8(168, 3);
  for (int i = 0; i < 3; ++i) {
    const std::size_t e = 180 + 68 * std::size_t(i);
    r.u16(e + 2, 1);
    for (std::size_t off : {4u, 12u, 20u}) r.u32(e + off, uint32_t(10 * i)).u32(e + off + 4, uint32_t(10 * i + 5));
    r.u16(e + 40, 2023).u8(e + 42, 1).u8(e + 43, 2).u8(e + 45, 3).u8(e + 46, 4).u8(e + 47, uint8_t(5 + i));
    r.u16(e + 48, 6).u16(e + 50, 7);
  }
  return r;
}

TEST(VqTexts, ListsAndSettings) {
  Rec r = VqRecord();
  VqPlay p(r.b.data(), r.b.size());
  EXPECT_EQ(p.TriggerTimeListText().substr(0, 33), "3/0 230102030405 006 007/1 230102");
  EXPECT_EQ(p.RecordedTimeText(nullptr, nullptr, 0, 0, 0, 0, 0), "2023/01/02 03:04:05 006 7");
  EXPECT_EQ(p.RecordedStampText(nullptr, nullptr, 0, 0, 0, 0, 0), "230102030405 006 007");
  EXPECT_EQ(p.EventInfoText(), "0/");
  r.u16(180 + 36, 1).u16(180 + 2 * 68 + 36, 1);
  VqPlay e(r.b.data(), r.b.size());
  EXPECT_EQ(e.EventFrameListText(), "20 ");
  EXPECT_EQ(e.EventInfoText().substr(0, 2), "1/");
  r.u16(160, 0x20).u8(1722, 5);
  EXPECT_EQ(VqPlay(r.b.data(), r.b.size()).CamHeadDrpPortText(), "5,6,7,8");
  r.u16(160, 0x30);
  EXPECT_EQ(VqPlay(r.b.data(), r.b.size()).CamHeadTypeText(), "");
  r.u32(1540, 2000).u16(1750, 3).u32(1780, 100).u8(1747, 0x20);
  EXPECT_EQ(VqPlay(r.b.data(), r.b.size()).VariableFrameRateText(), "2000pps,100,500pps");
  r.u8(1747, 0x04);
  EXPECT_EQ(VqPlay(r.b.data(), r.b.size()).CameraTimeTypeText(), "Trigger Reset");
  r.u8(1628, 1).u8(1720, 1);
  EXPECT_EQ(VqPlay(r.b.data(), r.b.size()).CameraTimeTypeText(), "IRIG/T-HUB Time");
}

TEST(VqTexts, ModelAndFrameTimes) {
  Rec r = VqRecord();
  r.u32(1540, 1000).u32(1600, 1000);
  VqPlay p(r.b.data(), r.b.size());
  Rec f(1792);
  // A reference time of zeros leaves the model time at the block start.
  Rec z(VqPlay::kRecordSize);
  z.u16(180 + 2, 1);
  VqPlay zero(z.b.data(), z.b.size());
  EXPECT_EQ(zero.ModelBlockStartTime(nullptr, 0), PlayTimeStamp{});
  // Frame times without the flag: the reference start moved by the frames.
  VqFsz fsz(r.b.data() + 1536, 256, false);
  ASSERT_EQ(fsz.GetFrameRate(), 1000u);
  int32_t n = 0, d = 0;
  const std::string t = p.FrameTimeStampText(0, 3, 0, nullptr, &fsz, 0, &n, &d, &p, nullptr);
  EXPECT_EQ(t.size(), 27u);
  EXPECT_EQ(p.FrameTimeStampText(16, 0, 0, nullptr, &fsz, 0, &n, &d, &p, nullptr),
            "__.__.__.______");
}

// Straddled pairs at 1000 fps with a 100 MHz timing record: exposure
// 5000 / A = 50 us, 30 ticks 300 ns, gap (0 / 4 + 1) x 0 + 110 counts = 1100 ns.
// The second exposure of a pair adds the straddling delay, the 12 low bits of
// the 16-bit word at 1784; the word after it is not part of the delay.
TEST(VqModel, StraddlingDelayIsTheWordAt1784) {
  Rec r(VqPlay::kRecordSize);
  r.u8(169, 1).u16(180 + 2, 1);
  r.u16(220, 2024).u8(222, 1).u8(223, 2).u8(225, 3).u8(226, 4).u8(227, 5);
  r.u32(1540, 1000).u8(1747, 0x10).u32(1760, 100000000).u32(1764, 5000);
  r.u16(1784, 0xF064).u16(1786, 0x0FFF);  // delay 100 counts (1000 ns); high bits not read
  VqPlay p(r.b.data(), r.b.size());
  ASSERT_TRUE(p.CheckModeFlags());
  // First of the pair: 300 + 25000 ns; second: 1000 + 550 + 300 + 50000 ns.
  EXPECT_EQ(p.ModelFrameTime(nullptr, 0, 0, p), S(2024, 1, 2, 3, 4, 5, 0, 25));
  EXPECT_EQ(p.ModelFrameTime(nullptr, 0, 1, p), S(2024, 1, 2, 3, 4, 5, 0, 52));
  EXPECT_EQ(p.ModelFrameTime(nullptr, 0, 3, p), S(2024, 1, 2, 3, 4, 5, 2, 52));
}

// The model computes only when entry 0's signed in-use word is at least 1
// (3 in trigger mode 4); otherwise its times are zero.
TEST(VqModel, InUseWordIsSigned) {
  const struct {
    uint16_t inUse;
    uint8_t method;
    bool computes;
  } cases[] = {{1, 0, true}, {0, 0, false}, {0xFFFF, 0, false}, {0x8003, 0, false},
               {0x7FFF, 0, true}, {2, 6, false}, {3, 6, true}, {0xFFFD, 6, false}};
  for (const auto& c : cases) {
    Rec r(VqPlay::kRecordSize);
    r.u8(169, 1).u8(167, c.method).u16(180 + 2, c.inUse);
    r.u16(220, 2024).u8(222, 1).u8(223, 2).u8(225, 3).u8(226, 4).u8(227, 5);
    VqPlay p(r.b.data(), r.b.size());
    EXPECT_EQ(p.ModelBlockStartTime(nullptr, 0) == PlayTimeStamp{}, !c.computes)
        << c.inUse << " method " << int(c.method);
  }
}

TEST(VqStamps, HeadTimeCarriesHubMilliseconds) {
  Rec r = VqRecord();
  r.u32(1532, 500000);  // hub time 500 ms
  VqPlay p(r.b.data(), r.b.size());
  std::vector<uint8_t> st(24, 0);
  // Start and primary words both at minute 4, second 5, ms 600, us 0.
  const uint32_t w = (4u << 26) | (5u << 20) | (600u << 10);
  for (int k : {4, 8})
    for (int i = 0; i < 4; ++i) st[std::size_t(k + i)] = uint8_t(w >> (24 - 8 * i));
  st[20] = 0, st[21] = uint8_t((2 << 5) | 3);  // day 2, hour 3
  const std::string h = p.HeadTimeText(st.data(), 0, 0);
  // Day and hour come from the hub time alone.
  EXPECT_EQ(h, "/0 230101000406 100 000 0..5");
  PlayTimeStamp y = S(1899, 1, 2, 3, 4, 5);
  const FrameTimeStamp fs(std::span<const uint8_t>(st.data(), st.size()));
  EXPECT_THROW(fs.GetMidDateTime(y), zen::DateError);
}

TEST(VqStamps, MidTimeAcrossTheHourAndOldYears) {
  std::vector<uint8_t> st(24, 0);
  auto word = [&](std::size_t o, uint32_t mi, uint32_t s, uint32_t ms) {
    const uint32_t w = (mi << 26) | (s << 20) | (ms << 10);
    for (int i = 0; i < 4; ++i) st[o + std::size_t(i)] = uint8_t(w >> (24 - 8 * i));
  };
  word(4, 59, 59, 999);
  word(8, 0, 0, 1);
  st[20] = 0, st[21] = uint8_t((1 << 5) | 6);  // day 1, hour 6: the primary word's hour
  const FrameTimeStamp fs(std::span<const uint8_t>(st.data(), st.size()));
  PlayTimeStamp t = S(2008, 1, 1, 0, 0, 0);
  ASSERT_EQ(fs.GetMidDateTime(t), 0);
  EXPECT_EQ(t, S(2008, 1, 1, 6, 0, 0, 0, 0));
  EXPECT_EQ(fs.GetFrameInterval(), 2000);
  // A block start before 1900: the head texts fail with E_FAIL.
  Rec r = VqRecord();
  r.u16(180 + 40, 1899);
  VqPlay old(r.b.data(), r.b.size());
  try {
    old.HeadTimeText(st.data(), 0, 0);
    ADD_FAILURE() << "no date error";
  } catch (const zen::DateError& e) {
    EXPECT_EQ(e.status(), zen::DateError::kFail);
  }
}

TEST(FrameTimeStamp, DateTimes) {
  std::vector<uint8_t> st(24, 0);
  auto word = [&](std::size_t o, int mi, int s) {
    const uint32_t w = (uint32_t(mi) << 26) | (uint32_t(s) << 20);
    for (int i = 0; i < 4; ++i) st[o + std::size_t(i)] = uint8_t(w >> (24 - 8 * i));
  };
  FrameTimeStamp ts(std::span<const uint8_t>(st.data(), st.size()));
  FrameTimeStamp::DateTime out;
  st[20] = 0, st[21] = uint8_t(1 << 5);
  ASSERT_TRUE(ts.GetDateTime(2008, out));
  EXPECT_EQ(out, (FrameTimeStamp::DateTime{2008, 1, 1, 0, 0, 0, 0, 0}));
  st[20] = 0xC0, st[21] = uint8_t((1 << 5) | 10);  // quarter code 3, day 1, hour 10
  word(8, 2, 0);
  ts.GetDateTime(2008, out);
  EXPECT_EQ(int(out.hour), 11);
  EXPECT_EQ(int(out.minute), 2);
  word(8, 50, 0);
  ts.GetDateTime(2008, out);
  EXPECT_EQ(int(out.hour), 10);
  EXPECT_EQ(int(out.minute), 50);
  st[20] = 0, st[21] = 0;  // day 0
  ts.GetDateTime(2008, out);
  EXPECT_EQ(int(out.month), 1);
  EXPECT_EQ(int(out.day), 1);
  st[14] = 0, st[15] = 0;
  ts.GetDateTime2(2008, out);
  EXPECT_EQ(out.year, 2007);
  EXPECT_EQ(int(out.day), 31);
  EXPECT_THROW(ts.GetDateTime(1899, out), zen::DateError);
  // 1970 is computed through 1971 and reported as 1970, in every zone.
  st[20] = 0, st[21] = uint8_t(1 << 5);
  word(8, 0, 0);
  ASSERT_TRUE(ts.GetDateTime(1970, out));
  EXPECT_EQ(out, (FrameTimeStamp::DateTime{1970, 1, 1, 0, 0, 0, 0, 0}));
}

}  // namespace
