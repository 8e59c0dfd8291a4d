/*
 * Tests FrameTime arithmetic, the dating of a FrameTimeRange and the T3FTime table against values
 * worked out by hand. Ftim builds a big-endian payload whose entries hold only minutes and smaller
 * units, so hours and dates in the results come from its header. A T3FTime is constructed over
 * that payload, gets its block ranges through SetBlocks, and needs FillDates before dated frame
 * times are read.
 */
#include "sections/FrameTime.h"
#include "sections/FTime.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sections/Play.h"
#include "zen/calendar/calendar.h"
#include "zen/calendar/testing.h"

namespace {

// Checks no range: month 13 builds as readily as a real date, which the failure tests need. A zero
// date stands for an offset or an undated time.
FrameTime T(int y, int mo, int d, int h, int mi, int s, int ms = 0, int us = 0) {
  FrameTime t;
  t.year = int16_t(y);
  t.month = uint8_t(mo);
  t.day = uint8_t(d);
  t.hour = uint32_t(h);
  t.minute = uint8_t(mi);
  t.second = uint8_t(s);
  t.millisecond = int16_t(ms);
  t.microsecond = int16_t(us);
  return t;
}

const FrameTime kSecond = FrameTime::Duration(1000000);

TEST(FrameTime, DurationAndText) {
  const FrameTime d = FrameTime::Duration(90000000);
  EXPECT_EQ(d, T(0, 0, 0, 0, 1, 30));
  EXPECT_EQ(d.Text(), "0000/00/00 00:01:30 000 000");
  // Long offsets keep their hours.
  EXPECT_EQ(FrameTime::Duration(3600000000ull * 300).hour, 300u);
}

TEST(FrameTime, Arithmetic) {
  EXPECT_EQ(FrameTime::Add(T(2008, 5, 6, 10, 30, 59, 999, 0), FrameTime::Duration(1000)),
            T(2008, 5, 6, 10, 31, 0, 0, 0));
  EXPECT_EQ(FrameTime::Subtract(T(2008, 5, 6, 10, 30, 0), kSecond), T(2008, 5, 6, 10, 29, 59));
  EXPECT_EQ(FrameTime::Subtract(T(2008, 5, 6, 0, 0, 0), kSecond), T(2008, 5, 5, 23, 59, 59));
  // The times lie 400 microseconds apart; half of that, 200, added to 999 800 reaches midnight
  // exactly, so the date must move too.
  EXPECT_EQ(FrameTime::Midpoint(T(2008, 5, 6, 23, 59, 59, 999, 800), T(2008, 5, 7, 0, 0, 0, 0, 200)),
            T(2008, 5, 7, 0, 0, 0, 0, 0));
  EXPECT_EQ(FrameTime::Midpoint(T(2008, 5, 6, 10, 59, 59, 0, 0), T(2008, 5, 6, 11, 0, 1, 0, 0)),
            T(2008, 5, 6, 11, 0, 0));
  // Five days and a bit, across a month end.
  EXPECT_EQ(FrameTime::Add(T(2008, 2, 27, 20, 0, 0), FrameTime::Duration(3600000000ull * 125)),
            T(2008, 3, 4, 1, 0, 0));
}

TEST(FrameTime, FailuresCarryTheirStatus) {
  // Gives the status of a DateError, or 0 when nothing is thrown. Exceptions of another type pass
  // through and fail the test.
  auto status = [](auto f) {
    try {
      f();
    } catch (const zen::DateError& e) {
      return e.status();
    }
    return 0;
  };
  EXPECT_EQ(status([] { FrameTime::Add(FrameTime(), kSecond); }), zen::DateError::kFail);
  EXPECT_EQ(status([] { FrameTime::Subtract(T(1899, 1, 1, 0, 0, 0), kSecond); }),
            zen::DateError::kFail);
  EXPECT_EQ(status([] { FrameTime::Midpoint(T(2008, 1, 1, 0, 0, 0), T(2008, 13, 1, 0, 0, 0)); }),
            zen::DateError::kFail);
  EXPECT_EQ(status([] { FrameTime::Add(T(3001, 1, 2, 0, 0, 0), kSecond); }),
            zen::DateError::kInvalidArg);
}

// In Berlin 26 October 2008 lasts 25 hours and 30 March 2008 lasts 23. Stepping a day as 86400
// elapsed seconds from midnight would land on 23:00 of 26 October or of 29 March, so the date
// would come out a day early.
TEST(FrameTime, DaysCarriedAcrossClockChanges) {
  zen::ScopedTz tz("Europe/Berlin");
  EXPECT_EQ(FrameTime::Add(T(2008, 10, 26, 23, 30, 0), FrameTime::Duration(3600000000ull)),
            T(2008, 10, 27, 0, 30, 0));
  EXPECT_EQ(FrameTime::Subtract(T(2008, 3, 31, 0, 30, 0), FrameTime::Duration(3600000000ull)),
            T(2008, 3, 30, 23, 30, 0));
  EXPECT_EQ(FrameTime::Midpoint(T(2008, 10, 26, 23, 0, 0), T(2008, 10, 27, 3, 0, 0)),
            T(2008, 10, 27, 1, 0, 0));
}

TEST(FrameTimeRange, SetDate) {
  FrameTimeRange r(T(0, 0, 0, 0, 59, 59), T(0, 0, 0, 0, 0, 0));
  // The end (00:00) is below the start (59:59), so the range crosses an hour. The reference
  // 11:00:00 fits the end, which puts the start in hour 10.
  r.SetDate(T(2008, 5, 6, 11, 0, 0));
  EXPECT_EQ(r.start, T(2008, 5, 6, 10, 59, 59));
  EXPECT_EQ(r.end, T(2008, 5, 6, 11, 0, 0));
  FrameTimeRange same(T(0, 0, 0, 0, 20, 30, 1), T(0, 0, 0, 0, 20, 30, 2));
  same.SetDate(T(2008, 5, 6, 10, 20, 30));
  EXPECT_EQ(same.start, T(2008, 5, 6, 10, 20, 30, 1));
  FrameTimeRange ahead(T(0, 0, 0, 0, 59, 59), T(0, 0, 0, 0, 0, 0));
  ahead.SetDate(T(2008, 12, 31, 23, 59, 59));
  EXPECT_EQ(ahead.end, T(2009, 1, 1, 0, 0, 0));
  FrameTimeRange undated(T(0, 0, 0, 0, 0, 1), T(0, 0, 0, 0, 0, 2));
  EXPECT_THROW(undated.SetDate(FrameTime()), zen::DateError);
}

// An FTIM payload: header with rate and trigger date, entries as given.
struct Entry {
  int smin, ssec, sms, sus, emin, esec, ems, eus;
};
// count is separate from entries so that a test can claim more records than are present. Bytes not
// written here stay zero, among them 72 to 79, the fallback times of frame 0.
std::vector<uint8_t> Ftim(uint32_t rate, const std::vector<Entry>& entries, uint32_t count,
                          int y = 2008, int mo = 5, int d = 6, int h = 10, int mi = 20,
                          int s = 30) {
  std::vector<uint8_t> p(80 + 12 * entries.size(), 0);
  auto be16 = [&](std::size_t o, uint32_t v) { p[o] = uint8_t(v >> 8), p[o + 1] = uint8_t(v); };
  auto be32 = [&](std::size_t o, uint32_t v) { be16(o, v >> 16), be16(o + 2, v & 0xFFFF); };
  be32(8, uint32_t(p.size()));
  be32(52, rate);
  be16(56, uint32_t(y));
  p[58] = uint8_t(mo), p[59] = uint8_t(d), p[61] = uint8_t(h), p[62] = uint8_t(mi),
  p[63] = uint8_t(s);
  be32(64, count);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::size_t o = 80 + 12 * i;
    // Carried bits set everywhere, to see them masked and kept.
    be16(o, 0xC0C0 | (e.smin << 8) | e.ssec);
    // Milliseconds and microseconds use the low ten bits (999 fits below 1024) and minutes and
    // seconds the low six of their bytes; the masks fill the bits above.
    be16(o + 2, 0xFC00 | e.sms);
    be16(o + 4, 0xFC00 | e.sus);
    be16(o + 6, 0xC0C0 | (e.emin << 8) | e.esec);
    be16(o + 8, 0xFC00 | e.ems);
    be16(o + 10, 0xFC00 | e.eus);
  }
  return p;
}

// Recording conditions with the given blocks, for SetBlocks.
class BlocksPlay : public BasePlay {
 public:
  explicit BlocksPlay(std::vector<std::pair<int32_t, int32_t>> b) : b_(std::move(b)) {}
  uint32_t GetTag() const override { return 0; }
  uint32_t GetSize() const override { return 0; }
  int32_t GetVersion() const override { return 0; }
  Range<int16_t> GetValidBlockRange() const override {
    return Range<int16_t>(0, int16_t(b_.size() - 1));
  }
  int32_t GetBlockBegin(int32_t i) const override { return b_[std::size_t(i)].first; }
  int32_t GetBlockEnd(int32_t i) const override { return b_[std::size_t(i)].second; }

 private:
  std::vector<std::pair<int32_t, int32_t>> b_;
};

// One block, frames -2 to 1 at 1000 fps; frame 0 runs 29.999800 - 30.000100.
const std::vector<Entry> kTable = {{20, 29, 997, 800, 20, 29, 998, 100},
                                   {20, 29, 998, 800, 20, 29, 999, 100},
                                   {20, 29, 999, 800, 20, 30, 0, 100},
                                   {20, 30, 0, 800, 20, 30, 1, 100}};

TEST(T3FTime, OneBlockTable) {
  auto p = Ftim(1000, kTable, 4);
  T3FTime t(p.data(), p.size());
  t.SetBlocks(BlocksPlay({{-2, 1}}));
  t.FillDates(0);
  // The trigger time is the middle of frame 0: 29.999800 to 30.000100 spans 300 microseconds, and
  // half of it gives 29.999950.
  EXPECT_EQ(t.GetTriggerTime(0), T(2008, 5, 6, 10, 20, 29, 999, 950));
  std::string s, m, e;
  t.GetFrameTimeTexts(0, 0, s, m, e);
  EXPECT_EQ(s, "2008/05/06 10:20:29 999 800");
  EXPECT_EQ(m, "2008/05/06 10:20:29 999 950");
  EXPECT_EQ(e, "2008/05/06 10:20:30 000 100");
  t.GetFrameTimeTexts(0, -2, s, m, e);
  EXPECT_EQ(s, "2008/05/06 10:20:29 997 800");
  // Frame 2 lies past the block. The strings still hold the previous texts, so this also shows
  // that a miss clears them.
  t.GetFrameTimeTexts(0, 2, s, m, e);
  EXPECT_EQ(s + m + e, "");
  FrameTime a, b, c;
  EXPECT_FALSE(t.GetFrameTimes(1, 0, a, b, c));
  // From the header when frame 0 is absent: a block starting at 1.
  T3FTime h(p.data(), 0);
  EXPECT_EQ(h.GetTriggerTime(0), FrameTime());  // zero header, nothing to date
}

TEST(T3FTime, LaterBlocksAreNotDatedAndCountsAreBounded) {
  std::vector<Entry> two = kTable;
  auto p = Ftim(1000, two, 4);
  T3FTime t(p.data(), p.size());
  // Each block takes two entries in turn, so frame 1 of block 1 is entry 2 + (1 - 0) = 3.
  t.SetBlocks(BlocksPlay({{-1, 0}, {0, 1}}));
  t.FillDates(0);
  FrameTime a, b, c;
  EXPECT_TRUE(t.GetFrameTimes(0, 0, a, b, c));
  EXPECT_FALSE(t.GetFrameTimes(1, 0, a, b, c));
  EXPECT_EQ(t.FindIndex(1, 1), 3);
  // 32768 is the first count past a signed 16-bit value, and 65536 has zero low 16 bits; these and
  // 0 give an empty table.
  for (uint32_t count : {32768u, 65536u, 0u}) {
    auto q = Ftim(1000, kTable, count);
    T3FTime u(q.data(), q.size());
    EXPECT_TRUE(u.Entries().empty()) << count;
  }
  auto big = Ftim(1000, kTable, 1000);  // more than the payload holds
  T3FTime v(big.data(), big.size());
  EXPECT_EQ(v.Entries().size(), 4u);
  auto norate = Ftim(0, kTable, 4);
  T3FTime w(norate.data(), norate.size());
  w.SetBlocks(BlocksPlay({{-2, 1}}));
  w.FillDates(0);
  EXPECT_FALSE(w.GetFrameTimes(0, 0, a, b, c));
  EXPECT_THROW(w.SetBlocks(BlocksPlay({{3, 1}})), Range<int32_t>::illegal);
}

TEST(T3FTime, TriggerTimeFromTheHeaderWithoutFrameZero) {
  auto p = Ftim(1000, kTable, 4);
  // Start and end of frame 0 as milliseconds and microseconds: 999 800 and 0 100. The end is the
  // smaller, so the frame crosses a second and starts in second 29, one before the header's
  // 10:20:30.
  p[72] = 999 >> 8, p[73] = 999 & 0xFF, p[74] = 800 >> 8, p[75] = 800 & 0xFF;
  p[76] = 0, p[77] = 0, p[78] = 0, p[79] = 100;
  T3FTime t(p.data(), p.size());
  t.SetBlocks(BlocksPlay({{1, 4}}));
  EXPECT_EQ(t.GetTriggerTime(0), T(2008, 5, 6, 10, 20, 29, 999, 950));
}

TEST(T3FTime, TriggerOffsetAndInvalidHeader) {
  auto p = Ftim(1000, kTable, 4);
  T3FTime t(p.data(), p.size());
  t.SetBlocks(BlocksPlay({{-2, 1}}));
  // The offset is subtracted: -2 at 1000 fps moves 29.999950 forward by 2 ms to 30.001950. That is
  // frame 2, outside the table, so the rate has to supply it.
  t.SetTriggerOffset(-2);
  EXPECT_EQ(t.GetTriggerTime(0), T(2008, 5, 6, 10, 20, 30, 1, 950));
  auto bad = Ftim(1000, kTable, 4, 2008, 13);
  T3FTime u(bad.data(), bad.size());
  u.SetBlocks(BlocksPlay({{-2, 1}}));
  EXPECT_THROW(u.FillDates(0), zen::DateError);
}

TEST(T3FTime, CutRewritesEntriesAndKeepsCarriedBits) {
  auto p = Ftim(1000, kTable, 4);
  auto t = T3FTime::Cut(p, BlocksPlay({{-2, 1}}), 0, -1, 0, 0);
  ASSERT_EQ(p.size(), 80u + 24);
  auto be16 = [&](std::size_t o) { return uint16_t((p[o] << 8) | p[o + 1]); };
  EXPECT_EQ(be16(10), 80 + 24);                     // size low word
  EXPECT_EQ(be16(66), 2);                           // count
  EXPECT_EQ(be16(80), 0xC0C0 | (20 << 8) | 29);     // entry of frame -1
  EXPECT_EQ(be16(82), 0xFC00 | 998);
  EXPECT_EQ(be16(92 + 6), 0xC0C0 | (20 << 8) | 30);  // frame 0 ends at :30
  // These words were zero in the input: Cut fills them from the entry of frame 0, 999 800 to 0
  // 100.
  EXPECT_EQ(be16(72), 999);                          // trigger frame times stored
  EXPECT_EQ(be16(78), 100);
  EXPECT_EQ(t->Entries().size(), 2u);
}

}  // namespace
